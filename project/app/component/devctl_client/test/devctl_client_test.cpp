// devctl_cli and its wrappers against a fake daemon on /tmp/vq_devctl.sock: the bytes
// each wrapper sends, payload decoding, failed results, short, silent and closed replies.
#include "devctl_client.h"
#include "fake_server.h"
#include "testkit.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

static const char *LOG = "/var/log/messages";

class DevctlClient : public ::testing::Test {
protected:
    fake_server_t srv;
    size_t log_mark = 0;

    void SetUp() override
    {
        ASSERT_EQ(fake_server_start(&srv, DEVCTL_SOCK_PATH, DEVCTL_REQUEST_SIZE), 0);
        log_mark = tk_read_file(LOG).size();
        answer(0, "OK", 0);
    }
    void TearDown() override { fake_server_stop(&srv); }

    // Canned reply: result, a text at msg (after first_byte when one is given).
    void answer(int32_t result, const char *text, int first_byte = -1, int mode = FAKE_REPLY_FULL,
                size_t short_len = 0)
    {
        devctl_response_t r;
        memset(&r, 0, sizeof r);
        r.result = result;
        char *at = r.msg;
        if (first_byte >= 0)
            *at++ = static_cast<char>(first_byte);
        strcpy(at, text);
        fake_server_set_reply(&srv, &r, sizeof r, mode, short_len);
    }
    void answer_payload(const void *payload, size_t n)
    {
        devctl_response_t r;
        memset(&r, 0, sizeof r);
        memcpy(r.msg, payload, n);
        fake_server_set_reply(&srv, &r, sizeof r);
    }
    bool logged(const std::string &needle) { return tk_wait_text(LOG, needle, TK_WAIT_MS, log_mark); }
};

TEST_F(DevctlClient, EachWrapperSendsItsEventAndArgument)
{
    const struct {
        std::function<int()> call;
        uint32_t event;
        int32_t param;
    } cases[] = {
        {[] { return devctl_set_channel(7); }, 1, 7},
        {[] { return devctl_set_auto_channel(-3); }, 2, -3},
        {[] { return devctl_set_power(2); }, 3, 2},
        {[] { return devctl_set_brightness(55); }, 4, 55},
        {[] { return devctl_set_3d_mode(1); }, 5, 1},
        {[] { return devctl_set_osd_latency(0); }, 6, 0},
        {[] { return devctl_set_osd_distance(1); }, 7, 1},
        {[] { return devctl_set_duration(4); }, 8, 4},
        {[] { return devctl_format_sdcard(nullptr); }, 9, 0},
        {[] { return devctl_reset_settings(nullptr); }, 10, 0},
        {[] { return devctl_get_version(nullptr, nullptr); }, 11, 0},
        {[] { return devctl_get_device_id(nullptr, nullptr); }, 12, 0},
        {[] { return devctl_get_signal_levels(nullptr, nullptr); }, 13, 0},
        {[] { return devctl_get_channel_mode(nullptr); }, 14, 0},
        {[] { return devctl_get_tx_power(nullptr); }, 15, 0},
        {[] { return devctl_query_osd(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }, 16, 0},
        {[] { return devctl_set_out_enable(1, 1); }, 17, 1},
        {[] { return devctl_set_out_enable(3, 0); }, 19, 0},
        {[] { return devctl_set_osd_out_enable(1, 0); }, 20, 0},
        {[] { return devctl_set_osd_out_enable(3, 1); }, 22, 1},
        {[] { return devctl_set_video_input(1); }, 23, 1},
        {[] { return devctl_esp_bind(); }, 24, 0},
        {[] { return devctl_esp_get_status(nullptr); }, 25, 0},
        {[] { return devctl_esp_set_power(5); }, 26, 1},
        {[] { return devctl_esp_set_power(0); }, 26, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), 0) << c.event;
        ASSERT_TRUE(fake_server_wait_served(&srv, ++n, TK_WAIT_MS));
        std::string raw = fake_server_requests(&srv).back();
        ASSERT_EQ(raw.size(), 88u) << c.event;
        devctl_request_t expected;
        devctl_request_fill(&expected, c.event, c.param);
        EXPECT_EQ(0, memcmp(raw.data(), &expected, 88)) << c.event;
    }
    const uint8_t set_channel_7[12] = {0x43, 0x44, 0x51, 0x56, 1, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(0, memcmp(fake_server_requests(&srv)[0].data(), set_channel_7, 12));
}

TEST_F(DevctlClient, OutputIndexOutsideOneToThreeSendsNothing)
{
    EXPECT_EQ(devctl_set_out_enable(0, 1), -1);
    EXPECT_EQ(devctl_set_out_enable(4, 1), -1);
    EXPECT_EQ(devctl_set_osd_out_enable(4, 1), -1);
    EXPECT_EQ(devctl_set_osd_out_enable(-1, 1), -1);
    EXPECT_EQ(fake_server_connections(&srv), 0);
}

TEST_F(DevctlClient, PayloadsAreDecodedAndStringsTerminated)
{
    const uint8_t osd[11] = {0x10, 0x27, 0, 0, 0x2C, 0x01, 12, 1, 3, (uint8_t)-5, 41};
    answer_payload(osd, sizeof osd);
    uint32_t bitrate = 0;
    uint16_t distance = 0;
    uint8_t channel = 0, link = 0;
    int8_t level = 0, air = 0, ground = 0;
    ASSERT_EQ(devctl_query_osd(&bitrate, &distance, &channel, &link, &level, &air, &ground), 0);
    EXPECT_EQ(bitrate, 10000u);
    EXPECT_EQ(distance, 300u);
    EXPECT_EQ(channel, 12u);
    EXPECT_EQ(link, 1u);
    EXPECT_EQ(level, 3);
    EXPECT_EQ(air, -5);
    EXPECT_EQ(ground, 41);

    const char version[22] = {3, 4, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'g', 'n', 'd'};
    answer_payload(version, sizeof version);
    uint8_t air_fw = 0, ground_fw = 0;
    char air_product[11], ground_product[11];
    memset(air_product, 'x', sizeof air_product);
    ASSERT_EQ(devctl_get_version_full(&air_fw, &ground_fw, air_product, ground_product), 0);
    EXPECT_EQ(air_fw, 3u);
    EXPECT_EQ(ground_fw, 4u);
    EXPECT_STREQ(air_product, "ABCDEFGHIJ");
    EXPECT_STREQ(ground_product, "gnd");

    char ids[32];
    memcpy(ids, "0123456789ABCDEFground-id", 25);
    memset(ids + 25, 0, 7);
    answer_payload(ids, sizeof ids);
    char air_id[17], ground_id[17];
    memset(air_id, 'x', sizeof air_id);
    ASSERT_EQ(devctl_get_device_id(air_id, ground_id), 0);
    EXPECT_STREQ(air_id, "0123456789ABCDEF");
    EXPECT_STREQ(ground_id, "ground-id");

    uint8_t levels[38];
    for (int i = 0; i < 38; i++)
        levels[i] = static_cast<uint8_t>(100 + i);
    answer_payload(levels, sizeof levels);
    uint8_t air_levels[19], ground_levels[19];
    ASSERT_EQ(devctl_get_signal_levels(air_levels, ground_levels), 0);
    EXPECT_EQ(0, memcmp(air_levels, levels, 19));
    EXPECT_EQ(0, memcmp(ground_levels, levels + 19, 19));

    answer(0, "MODE Manual", 1);
    uint8_t mode = 9;
    ASSERT_EQ(devctl_get_channel_mode(&mode), 0);
    EXPECT_EQ(mode, 1u);
    answer(0, "ESP_STATUS", 3);
    uint8_t led_mode = 0;
    ASSERT_EQ(devctl_esp_get_status(&led_mode), 0);
    EXPECT_EQ(led_mode, 3u);
}

TEST_F(DevctlClient, FailedResultIsCopiedAndLeavesOutValuesAlone)
{
    answer(-1, "GET_CHANNEL_MODE FAIL", 1);
    devctl_response_t reply;
    memset(&reply, 0, sizeof reply);
    EXPECT_EQ(devctl_cli(DEVCTL_EVT_GET_CHANNEL_MODE, 0, &reply), -1);
    EXPECT_EQ(reply.result, -1);
    EXPECT_STREQ(reply.msg + 1, "GET_CHANNEL_MODE FAIL");
    uint8_t mode = 77;
    EXPECT_EQ(devctl_get_channel_mode(&mode), -1);
    EXPECT_EQ(mode, 77u);

    answer(-1, "FORMAT_SDCARD FAIL");
    EXPECT_EQ(devctl_format_sdcard(&reply), -1);
    EXPECT_STREQ(reply.msg, "FORMAT_SDCARD FAIL");
    EXPECT_TRUE(logged("devctl_cli: event=9 param=0 -> result=-1 msg=FORMAT_SDCARD FAIL"));
}

TEST_F(DevctlClient, IncompleteRepliesFailAndLeaveTheRecordUntouched)
{
    const struct {
        int mode;
        size_t short_len;
        const char *log;
    } cases[] = {
        {FAKE_REPLY_SHORT, 67, "devctl_cli: recv failed: got 67 expected 68 (Success)"},
        {FAKE_REPLY_CLOSE, 0, "devctl_cli: recv failed: got 0 expected 68 (Success)"},
        {FAKE_REPLY_SILENT, 0, "devctl_cli: recv failed: got -1 expected 68 (Resource temporarily unavailable)"},
    };
    for (const auto &c : cases) {
        answer(0, "SET_CHANNEL 3 OK", -1, c.mode, c.short_len);
        devctl_response_t reply;
        memset(&reply, 0x5A, sizeof reply);
        EXPECT_EQ(devctl_cli(DEVCTL_EVT_SET_CHANNEL, 3, &reply), -1) << c.log;
        EXPECT_EQ(reply.result, 0x5A5A5A5A) << c.log;
        EXPECT_TRUE(logged(c.log)) << c.log;
    }
}

TEST_F(DevctlClient, AbsentDaemonFailsAfterOneAttempt)
{
    fake_server_stop(&srv);
    EXPECT_EQ(devctl_set_channel(1), -1);
    EXPECT_TRUE(logged("devctl_cli: connect to /tmp/vq_devctl.sock failed: No such file or directory"));
}
