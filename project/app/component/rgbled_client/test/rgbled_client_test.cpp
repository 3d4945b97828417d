// rgbled_cli and the operations against a fake daemon on /tmp/vq_rgbled.sock: request
// bytes, range errors, payloads, incomplete replies and the connect retries.
#include "fake_server.h"
#include "rgbled_client.h"
#include "testkit.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static const char *LOG = "/var/log/messages";

class RgbledClient : public ::testing::Test {
protected:
    fake_server_t srv;
    size_t log_mark = 0;

    void SetUp() override
    {
        ASSERT_EQ(fake_server_start(&srv, RGBLED_SOCK_PATH, RGBLED_REQUEST_SIZE), 0);
        log_mark = tk_read_file(LOG).size();
        answer(0, "ok");
    }
    void TearDown() override
    {
        fake_server_stop(&srv);
        unlink(RGBLED_SOCK_PATH);
    }
    void answer(int32_t result, const char *data, size_t n = 0, int mode = FAKE_REPLY_FULL, size_t short_len = 0)
    {
        rgbled_response_t r;
        memset(&r, 0, sizeof r);
        r.result = result;
        memcpy(r.data, data, n ? n : strlen(data));
        fake_server_set_reply(&srv, &r, sizeof r, mode, short_len);
    }
    bool logged(const std::string &needle) { return tk_wait_text(LOG, needle, TK_WAIT_MS, log_mark); }
};

TEST_F(RgbledClient, EachOperationSendsItsRequest)
{
    const struct {
        std::function<int()> call;
        uint32_t op;
        int32_t param;
        uint8_t speed, brightness;
    } cases[] = {
        {[] { return rgbled_set_fill_preset(5); }, 1, 5, 0, 0},
        {[] { return rgbled_set_fill_rgb(255, 128, 0); }, 2, 0x00FF8000, 0, 0},
        {[] { return rgbled_get_fill(nullptr, nullptr, nullptr, nullptr); }, 3, 0, 0, 0},
        {[] { return rgbled_reset(); }, 4, 0, 0, 0},
        {[] { return rgbled_ping(); }, 5, 0, 0, 0},
        {[] { return rgbled_set_fill_effect(3, 0, 0); }, 6, 3, 0, 0},
        {[] { return rgbled_set_fill_effect(6, 9, 250); }, 6, 6, 9, 250},
        {[] { return rgbled_get_fill_effect(nullptr, nullptr, nullptr); }, 7, 0, 0, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), 0) << c.op;
        ASSERT_TRUE(fake_server_wait_served(&srv, ++n, TK_WAIT_MS));
        std::string raw = fake_server_requests(&srv).back();
        ASSERT_EQ(raw.size(), 32u) << c.op;
        rgbled_request_t expected;
        rgbled_request_fill(&expected, c.op, c.param);
        expected.speed = c.speed;
        expected.brightness = c.brightness;
        EXPECT_EQ(0, memcmp(raw.data(), &expected, 32)) << c.op << " " << c.param;
    }
}

TEST_F(RgbledClient, OutOfRangeArgumentsGiveEinvalWithoutARequest)
{
    EXPECT_EQ(rgbled_set_fill_preset(6), -22);
    EXPECT_EQ(rgbled_set_fill_preset(static_cast<unsigned>(-1)), -22);
    EXPECT_EQ(rgbled_set_fill_effect(7, 0, 0), -22);
    EXPECT_EQ(fake_server_connections(&srv), 0);
}

TEST_F(RgbledClient, QueriesDecodeTheirPayloadOnlyOnSuccess)
{
    answer(0, "\x0A\x14\x1E\x01", 4);
    uint8_t r = 0, g = 0, b = 0, is_default = 0;
    ASSERT_EQ(rgbled_get_fill(&r, &g, &b, &is_default), 0);
    EXPECT_EQ(r, 10u);
    EXPECT_EQ(g, 20u);
    EXPECT_EQ(b, 30u);
    EXPECT_EQ(is_default, 1u);

    answer(0, "\x05\x08\xC8", 3);
    int32_t effect = -1;
    uint8_t speed = 0, brightness = 0;
    ASSERT_EQ(rgbled_get_fill_effect(&effect, &speed, &brightness), 0);
    EXPECT_EQ(effect, 5);
    EXPECT_EQ(speed, 8u);
    EXPECT_EQ(brightness, 200u);

    answer(-95, "unknown event");
    effect = 42;
    rgbled_response_t reply;
    EXPECT_EQ(rgbled_get_fill_effect(&effect, nullptr, nullptr), -95);
    EXPECT_EQ(effect, 42);
    EXPECT_EQ(rgbled_cli_request(RGBLED_OP_GET_FILL_EFFECT, 0, &reply), -95);
    EXPECT_STREQ(reply.data, "unknown event");
    EXPECT_TRUE(logged("rgbled_cli: event=7 param=0 -> result=-95"));
}

TEST_F(RgbledClient, IncompleteRepliesFailWithoutRetry)
{
    const struct {
        int mode;
        size_t short_len;
        const char *log;
    } cases[] = {
        {FAKE_REPLY_SHORT, 35, "rgbled_cli: recv failed: got 35 want 36 (Success)"},
        {FAKE_REPLY_SILENT, 0, "rgbled_cli: recv failed: got -1 want 36 (Resource temporarily unavailable)"},
    };
    int served = 0;
    for (const auto &c : cases) {
        answer(0, "ok", 0, c.mode, c.short_len);
        rgbled_response_t reply;
        memset(&reply, 0x5A, sizeof reply);
        EXPECT_EQ(rgbled_cli_request(RGBLED_OP_PING_DAEMON, 0, &reply), -1) << c.log;
        EXPECT_EQ(reply.result, 0x5A5A5A5A) << c.log;
        EXPECT_TRUE(logged(c.log)) << c.log;
        ASSERT_TRUE(fake_server_wait_served(&srv, ++served, TK_WAIT_MS));
        EXPECT_EQ(fake_server_connections(&srv), served) << c.log;
    }
}

TEST_F(RgbledClient, ConnectRetriesOnlyWhileTheDaemonIsRestarting)
{
    fake_server_stop(&srv);
    EXPECT_EQ(rgbled_ping(), -1);
    EXPECT_TRUE(logged("rgbled_cli: connect /tmp/vq_rgbled.sock failed after 4 attempts: No such file or "
                       "directory (daemon stalled or down?)"));

    // Bound but not listening: refused, and retried.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, RGBLED_SOCK_PATH);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(rgbled_ping(), -1);
    EXPECT_TRUE(logged("failed after 4 attempts: Connection refused"));
    close(fd);
    unlink(RGBLED_SOCK_PATH);

    // Any other error stops at the first attempt.
    ASSERT_EQ(symlink(RGBLED_SOCK_PATH, RGBLED_SOCK_PATH), 0);
    EXPECT_EQ(rgbled_ping(), -1);
    EXPECT_TRUE(logged("failed after 1 attempts: Too many levels of symbolic links"));
}
