// The menu's LED functions against a fake LED daemon: the colour table, the effect map,
// the fall-backs for bad indexes and the order and results of apply and off.
#include "devctl_client.h"
#include "fake_server.h"
#include "rgbled_client.h"
#include "testkit.h"

#include <cstring>
#include <gtest/gtest.h>

static const char *LOG = "/var/log/messages";

class DevctlLed : public ::testing::Test {
protected:
    fake_server_t srv;
    size_t log_mark = 0;
    int served = 0;

    void SetUp() override
    {
        ASSERT_EQ(fake_server_start(&srv, RGBLED_SOCK_PATH, RGBLED_REQUEST_SIZE), 0);
        log_mark = tk_read_file(LOG).size();
        rgbled_response_t ok;
        memset(&ok, 0, sizeof ok);
        fake_server_set_reply(&srv, &ok, sizeof ok);
    }
    void TearDown() override { fake_server_stop(&srv); }

    void queue_result(int32_t result)
    {
        rgbled_response_t r;
        memset(&r, 0, sizeof r);
        r.result = result;
        fake_server_queue_reply(&srv, &r, sizeof r);
    }
    // The request of the next served connection.
    rgbled_request_t next_request()
    {
        rgbled_request_t req;
        memset(&req, 0, sizeof req);
        EXPECT_TRUE(fake_server_wait_served(&srv, ++served, TK_WAIT_MS));
        std::string raw = fake_server_requests(&srv).at(served - 1);
        memcpy(&req, raw.data(), std::min(raw.size(), sizeof req));
        return req;
    }
    bool logged(const std::string &needle) { return tk_wait_text(LOG, needle, TK_WAIT_MS, log_mark); }
};

TEST_F(DevctlLed, ColourIndexesSendTheirTableRow)
{
    const struct {
        int index;
        int32_t rgb;
    } cases[] = {
        {0, 0x320A19}, {1, 0x003200}, {2, 0x000032}, {3, 0x190032}, {4, 0x323200}, {5, 0x282828},
        {9, 0x282828}, {-1, 0x282828},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(devctl_led_set_color_index(c.index), 0);
        rgbled_request_t req = next_request();
        EXPECT_EQ(req.event_type, (uint32_t)RGBLED_OP_SET_FILL_RGB) << c.index;
        EXPECT_EQ(req.param, c.rgb) << c.index;
    }
    EXPECT_TRUE(logged("devctl_cli: led color_index 9 out of range, falling back to silver"));
    EXPECT_TRUE(logged("devctl_cli: led color_index -1 out of range, falling back to silver"));
}

TEST_F(DevctlLed, EffectIndexesSendTheMappedEffect)
{
    const struct {
        int index;
        int32_t effect;
    } cases[] = {{0, 5}, {1, 1}, {2, 3}, {3, 0}, {7, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(devctl_led_set_effect_index(c.index), 0);
        rgbled_request_t req = next_request();
        EXPECT_EQ(req.event_type, (uint32_t)RGBLED_OP_SET_FILL_EFFECT) << c.index;
        EXPECT_EQ(req.param, c.effect) << c.index;
        EXPECT_EQ(req.speed, 0u);
        EXPECT_EQ(req.brightness, 0u);
    }
    EXPECT_TRUE(logged("devctl_cli: led effect_index 7 out of range, falling back to STATIC"));
}

TEST_F(DevctlLed, ApplyAndOffSendBothAndReportTheFirstFailure)
{
    const struct {
        bool off;
        int32_t first, second, expected;
    } cases[] = {
        {false, 0, 0, 0}, {false, -95, 0, -95}, {false, 0, -22, -22}, {false, -95, -22, -95},
        {true, 0, 0, 0},  {true, -22, 0, -22},  {true, 0, -95, -95},
    };
    for (const auto &c : cases) {
        queue_result(c.first);
        queue_result(c.second);
        EXPECT_EQ(c.off ? devctl_led_off() : devctl_led_apply(1, 2), c.expected);
        rgbled_request_t a = next_request();
        rgbled_request_t b = next_request();
        if (c.off) {
            EXPECT_EQ(a.event_type, (uint32_t)RGBLED_OP_SET_FILL_EFFECT);
            EXPECT_EQ(a.param, 0);
            EXPECT_EQ(b.event_type, (uint32_t)RGBLED_OP_SET_FILL_RGB);
            EXPECT_EQ(b.param, 0);
        } else {
            EXPECT_EQ(a.event_type, (uint32_t)RGBLED_OP_SET_FILL_RGB);
            EXPECT_EQ(a.param, 0x003200);
            EXPECT_EQ(b.event_type, (uint32_t)RGBLED_OP_SET_FILL_EFFECT);
            EXPECT_EQ(b.param, 3);
        }
    }
}
