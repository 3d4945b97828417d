// Request handling on the LED state: every operation's reply code, text and payload,
// range errors that change nothing, and the menu settings read at start.
#include "rgbled.h"

#include <cstring>
#include <gtest/gtest.h>

static rgbled_response_t ask(uint32_t op, int32_t param, uint8_t speed = 0, uint8_t brightness = 0,
                             uint32_t magic = RGBLED_MAGIC)
{
    rgbled_request_t req{};
    req.magic = magic;
    req.event_type = op;
    req.param = param;
    req.speed = speed;
    req.brightness = brightness;
    rgbled_response_t resp;
    memset(&resp, 0x5A, sizeof resp);
    rgbled_handle_request(req, resp);
    return resp;
}

static std::string bytes(const rgbled_response_t &r, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::to_string((uint8_t)r.data[i]) + (i + 1 < n ? "," : "");
    return s;
}

TEST(RgbledRequests, EveryOperationInTurn)
{
    rgbled_state_init();
    struct {
        uint32_t op;
        int32_t param;
        uint8_t speed, brightness;
        uint32_t magic;
        int result;
        const char *text;     // reply text, or null for a payload
        uint32_t query;       // then asked: GET_FILL or GET_FILL_EFFECT (0: none)
        const char *payload;  // that query's payload bytes
    } steps[] = {
        {3, 0, 0, 0, RGBLED_MAGIC, 0, nullptr, 3, "0,0,50,1"},
        {7, 0, 0, 0, RGBLED_MAGIC, 0, nullptr, 7, "3,0,0"},
        {1, 2, 0, 0, 0x4C525156, -22, "bad magic", 3, "0,0,50,1"},
        {1, 6, 0, 0, RGBLED_MAGIC, -22, "bad preset", 3, "0,0,50,1"},
        {1, -1, 0, 0, RGBLED_MAGIC, -22, "bad preset", 3, "0,0,50,1"},
        {1, 2, 0, 0, RGBLED_MAGIC, 0, "purple", 3, "25,0,50,0"},
        {1, 4, 0, 0, RGBLED_MAGIC, 0, "pink", 3, "50,10,25,0"},
        {1, 0, 0, 0, RGBLED_MAGIC, 0, "default", 3, "0,0,50,1"},
        {1, 5, 0, 0, RGBLED_MAGIC, 0, "silver", 7, "3,0,0"}, // a colour leaves the effect
        {2, 0xFF8000, 0, 0, RGBLED_MAGIC, 0, "rgb", 3, "255,128,0,0"},
        {6, 7, 1, 1, RGBLED_MAGIC, -22, "bad effect", 7, "3,0,0"},
        {6, 4, 9, 7, RGBLED_MAGIC, 0, "effect", 7, "4,9,7"},
        {6, 0, 0, 0, RGBLED_MAGIC, 0, "effect", 3, "255,128,0,0"}, // an effect leaves the colour
        {4, 0, 0, 0, RGBLED_MAGIC, 0, "reset", 7, "3,0,0"},
        {5, 0, 0, 0, RGBLED_MAGIC, 0, "pong", 3, "0,0,50,1"},
        {8, 0, 0, 0, RGBLED_MAGIC, -95, "unknown event", 0, nullptr},
        {0, 0, 0, 0, RGBLED_MAGIC, -95, "unknown event", 0, nullptr},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE("op " + std::to_string(s.op) + " param " + std::to_string(s.param));
        rgbled_response_t r = ask(s.op, s.param, s.speed, s.brightness, s.magic);
        EXPECT_EQ(r.result, s.result);
        if (s.text) {
            EXPECT_STREQ(r.data, s.text);
            for (size_t i = strlen(s.text); i < sizeof r.data; i++)
                ASSERT_EQ(r.data[i], 0) << i; // the rest of the reply is zero
        }
        if (s.query) {
            rgbled_response_t q = ask(s.query, 0);
            EXPECT_EQ(q.result, 0);
            EXPECT_EQ(bytes(q, s.query == 3 ? 4 : 3), s.payload);
            for (size_t i = s.query == 3 ? 4 : 3; i < sizeof q.data; i++)
                ASSERT_EQ(q.data[i], 0) << i;
        }
    }
}

TEST(RgbledRequests, MenuSettingsAtStart)
{
    struct {
        const char *text;
        int fill[3];
        int is_default, effect;
    } cases[] = {
        {"{\n  \"led_color\": 1,\n  \"led_effect\": 0,\n  \"led_enabled\": true\n}", {0, 50, 0}, 0, 5},
        {"{\"led_color\":0,\"led_effect\":3}", {50, 10, 25}, 0, 0},
        {"{\"led_color\": 6, \"led_effect\": 4}", {0, 0, 50}, 1, 3},
        {"{\"led_color\": -1, \"led_effect\": \"x\"}", {0, 0, 50}, 1, 3},
        {"{\"led_color\": 4, \"led_effect\": 2, \"led_enabled\": false}", {0, 0, 0}, 0, 0},
        {"{\"led_enabled\":\t0}", {0, 0, 0}, 0, 0},
        {"{\"channel\": 3}", {0, 0, 50}, 1, 3},
    };
    for (const auto &c : cases) {
        rgbled_state_init();
        rgbled_apply_menu_config(c.text);
        rgbled_state_t s = rgbled_state_copy();
        EXPECT_EQ(s.fill[0] * 10000 + s.fill[1] * 100 + s.fill[2], c.fill[0] * 10000 + c.fill[1] * 100 + c.fill[2])
            << c.text;
        EXPECT_EQ(s.is_default, c.is_default) << c.text;
        EXPECT_EQ(s.effect, c.effect) << c.text;
    }
    int v = 0;
    EXPECT_EQ(json_get_int("\"a\" :\t-12,", "a", &v), 0);
    EXPECT_EQ(v, -12);
    EXPECT_EQ(json_get_int("\"a\": x", "a", &v), -1);
    EXPECT_EQ(json_get_int("\"b\": 1", "a", &v), -1);
}
