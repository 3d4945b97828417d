// Station-link dispatcher over a pseudo-terminal opened with serial_open: routing of
// info frames (reply descriptor -1 for TYPE 0x02), FT frames run through the test
// manager with their reply status rules, resynchronisation over bad bytes, frames split
// over reads, and the two ways the dispatcher ends. The command handlers are fakes.
#include "stn_link.h"
#include "stn_parts.h"
#include "test_mgr.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs dispatcher_run on a second thread at the slave end of a pseudo-terminal, while the test
// thread plays the PC at the master end. Fake handlers and the registered items note what they
// were given in the shared record seen, under its lock, and the replies travel back over the
// terminal. A test therefore sends, waits for a call or a reply, and looks at seen afterwards. The
// StnSerial tests use the serial functions directly, without a dispatcher.
typedef std::vector<uint8_t> bytes;

// An upper limit for waits that return as soon as their condition holds, so a passing test does
// not spend it.
#define WAIT_MS 15000

// The frame is held by value because the tests look at it after the handler has returned.
struct call_t {
    std::string handler;
    int fd;
    info_frame_t frame;
};

// Written by the dispatcher's thread and read by the test's, so access goes through lock. changed
// is signalled for handler calls, not for FT items; tests of those wait for the reply instead.
static struct {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<call_t> calls;
    // What the last FT item run saw.
    const uint8_t *payload;
    // SetUp clears calls but not these fields, so a test has to run an FT item before it reads
    // them.
    uint32_t payload_len;
    uint8_t op;
    int fd;
} seen;

// Each fake handler records its call and answers with a one-byte control reply carrying
// the handler's number, so the test sees which handler answered and whether it replied.
static void fake_handler(const char *name, uint8_t id, int fd, const info_frame_t *f)
{
    {
        // The lock is released before the reply is written, so a slow line does not hold up a test
        // reading seen.
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.calls.push_back({name, fd, *f});
    }
    uint8_t out[INFO_REPLY_BUF];
    int n = proto_frame_build(f->cmd, f->subcmd, &id, 1, out, sizeof out);
    // For a request without reply fd is -1, and serial_write_all then returns 0 without sending,
    // so the handler needs no case of its own.
    serial_write_all(fd, out, (size_t)n);
    // A notice given before the test starts waiting is not lost, because wait_calls checks the
    // number of calls before it sleeps.
    seen.changed.notify_all();
}

// The second argument becomes the reply's data byte: a request that reached info_cmd ends in 01 01
// AA FF, one that reached the optical handler in 01 03 AA FF.
void info_cmd(int fd, const info_frame_t *f) { fake_handler("info", 1, fd, f); }
void ctrl_cmd_dispatch(int fd, const info_frame_t *f) { fake_handler("ctrl", 2, fd, f); }
void optical_cmd_dispatch(int fd, const info_frame_t *f) { fake_handler("optical", 3, fd, f); }
void test_cmd_dispatch(int fd, const info_frame_t *f) { fake_handler("test", 4, fd, f); }

// Item 0x31: the first payload byte picks its outcome and reply bytes.
static int outcome_run(const test_item_t *, test_ctx_t *ctx)
{
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.payload = ctx->payload;
        seen.payload_len = ctx->payload_len;
        seen.op = ctx->op;
        seen.fd = ctx->fd;
    }
    // An empty payload counts as code 0, the plain PASS row, and payload is not dereferenced.
    int code = ctx->payload_len ? ctx->payload[0] : 0;
    // Rows 0 to 8 answer the first nine cases of FtReplyStatusRules in order. Row 5 reports PASS
    // but returns -1, which shows that the return code outweighs the result.
    static const struct {
        int result, rc;
        bytes resp;
    } table[] = {
        {PASS, 0, {}},           {SKIP, 0, {}},          {UNTEST, 0, {}},
        {FAIL, 0, {}},           {ERROR, 0, {}},         {PASS, -1, {}},
        {PASS, 0, {0x41, 0x42}}, {FAIL, 0, {0x07}},      {PASS, 0, {0x03, 0x09}},
    };
    const auto &t = table[code % 9];
    test_set_result(ctx, t.result, "m", "d");
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (!t.resp.empty())
        memcpy(ctx->resp, t.resp.data(), t.resp.size());
    ctx->resp_len = (uint32_t)t.resp.size();
    return t.rc;
}

static const test_item_t outcome_item = {0x31, "结果", "Outcome", 0, outcome_run};
static const test_item_t keys_item = {0x09, "按键测试", "Keys", 0, outcome_run};

class StnDispatcher : public ::testing::Test {
protected:
    int master = -1;
    int port = -1;
    // The dispatcher's thread reads this member through a pointer, so the fixture must not go away
    // before that thread has ended; TearDown waits for it.
    volatile sig_atomic_t running = 1;
    std::future<int> done;

    static void SetUpTestSuite()
    {
        test_mgr_register(&outcome_item);
        test_mgr_register(&keys_item);
    }

    void SetUp() override
    {
        int slave = -1;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // Raw mode turns off echo and newline translation, so frame bytes cross the terminal
        // unchanged and requests do not come back as replies.
        struct termios t;
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        port = serial_open(name, 115200);
        // Closed only after serial_open has its own descriptor, so the slave end stays open
        // throughout and port is the one left holding it.
        close(slave);
        ASSERT_GE(port, 0);
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.calls.clear();
        done = std::async(std::launch::async, [this] { return dispatcher_run(port, &running); });
    }

    void TearDown() override
    {
        running = 0;
        // The future is invalid when SetUp stopped early or when the test already took the result
        // with get(), which works only once.
        if (done.valid()) {
            EXPECT_EQ(done.wait_for(std::chrono::milliseconds(WAIT_MS)), std::future_status::ready);
            done.get();
        }
        // Closed after the dispatcher has ended, since its thread reads from this descriptor until
        // then.
        serial_close(port);
        if (master >= 0)
            close(master);
    }

    void send(const bytes &b) { ASSERT_EQ(write(master, b.data(), b.size()), (ssize_t)b.size()); }

    // Waits until the dispatcher has read everything sent so far.
    void wait_consumed()
    {
        // Looks at the port's input queue every 10 ms, 1500 times, which makes 15 s. An empty
        // queue shows that the bytes were read, not that a handler has finished with them.
        for (int i = 0; i < WAIT_MS / 10; i++) {
            int queued = 0;
            ioctl(port, FIONREAD, &queued);
            if (queued == 0)
                return;
            usleep(10000);
        }
        FAIL() << "the dispatcher did not read";
    }

    // Waits for at least n calls since SetUp, not n new ones; false means the time ran out.
    bool wait_calls(size_t n)
    {
        std::unique_lock<std::mutex> hold(seen.lock);
        return seen.changed.wait_for(hold, std::chrono::milliseconds(WAIT_MS), [n] { return seen.calls.size() >= n; });
    }

    std::vector<call_t> calls()
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        return seen.calls;
    }

    // Collects n bytes over as many reads as they take. On a timeout or error it returns the
    // shorter part, so the caller's comparison fails and shows what did arrive.
    bytes receive(size_t n)
    {
        bytes b(n);
        size_t got = 0;
        while (got < n) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, WAIT_MS) <= 0)
                break;
            ssize_t r = read(master, b.data() + got, n - got);
            if (r <= 0)
                break;
            got += (size_t)r;
        }
        b.resize(got);
        return b;
    }

    // True when nothing more arrives once a later marker request has been answered.
    void expect_marker_next()
    {
        // Replies keep their order, so an unexpected earlier one would fill these nine bytes and
        // break the comparison. The marker itself adds one call to seen.calls, which later counts
        // include.
        send({0xFF, 0xAA, 0x01, 0x20, 0x7F, 0x00, 0xAA, 0xFF});
        EXPECT_EQ(receive(9), (bytes{0xFF, 0xAA, 0x03, 0x20, 0x7F, 0x01, 0x01, 0xAA, 0xFF}));
    }
};

TEST_F(StnDispatcher, RoutesEachCommandToItsHandler)
{
    // Commands 0x23, 0x29 and 0x2A carry two bytes after the module and 0x28 carries three, with
    // no length byte. 0x25 and 0x99 have no handler of their own and fall to info.
    struct {
        uint8_t cmd;
        const char *handler;
        bytes frame;
    } routes[] = {
        {0x20, "info", {0xFF, 0xAA, 0x01, 0x20, 0x10, 0x00, 0xAA, 0xFF}},
        {0x21, "ctrl", {0xFF, 0xAA, 0x01, 0x21, 0x30, 0x01, 0x05, 0xAA, 0xFF}},
        {0x22, "ctrl", {0xFF, 0xAA, 0x01, 0x22, 0x30, 0x00, 0xAA, 0xFF}},
        {0x26, "ctrl", {0xFF, 0xAA, 0x01, 0x26, 0x00, 0x00, 0xAA, 0xFF}},
        {0x23, "optical", {0xFF, 0xAA, 0x01, 0x23, 0x4C, 0x00, 0x05, 0xAA, 0xFF}},
        {0x28, "optical", {0xFF, 0xAA, 0x01, 0x28, 0x4C, 0x03, 0x14, 0x01, 0xAA, 0xFF}},
        {0x29, "optical", {0xFF, 0xAA, 0x01, 0x29, 0x52, 0x04, 0x80, 0xAA, 0xFF}},
        {0x2A, "optical", {0xFF, 0xAA, 0x01, 0x2A, 0x42, 0x06, 0x00, 0xAA, 0xFF}},
        {0x24, "test", {0xFF, 0xAA, 0x01, 0x24, 0x5C, 0x01, 0xAA, 0xFF}},
        {0x25, "info", {0xFF, 0xAA, 0x01, 0x25, 0x00, 0x00, 0xAA, 0xFF}},
        {0x99, "info", {0xFF, 0xAA, 0x01, 0x99, 0x00, 0x00, 0xAA, 0xFF}},
    };
    size_t n = 0;
    for (const auto &r : routes) {
        send(r.frame);
        ASSERT_TRUE(wait_calls(++n)) << std::hex << (int)r.cmd;
        call_t c = calls().back();
        EXPECT_EQ(c.handler, r.handler) << std::hex << (int)r.cmd;
        EXPECT_EQ(c.fd, port);
        EXPECT_EQ(c.frame.cmd, r.cmd);
        // Takes the fake's reply off the line so that replies do not pile up over the routes.
        receive(9);
    }
}

TEST_F(StnDispatcher, NoReplyTypeGivesTheHandlerNoDescriptor)
{
    send({0xFF, 0xAA, 0x02, 0x21, 0x30, 0x01, 0x05, 0xAA, 0xFF});
    ASSERT_TRUE(wait_calls(1));
    EXPECT_EQ(calls()[0].fd, -1);
    EXPECT_EQ(calls()[0].frame.data[0], 0x05);
    // Only the marker's reply arrives: the first request sent nothing.
    expect_marker_next();
}

TEST_F(StnDispatcher, FtReplyStatusRules)
{
    // The length field counts the bytes after it, CRC included: 00 06 stands before 10 31 03 00 38
    // A1. The reply repeats the first two of these, sets bit 7 of OP (03 becomes 83) and puts a
    // status next. Reply bytes 41 42 get status 00 in front and the length grows to 8, while 03 09
    // goes out unchanged because 03 already passes as a status.
    struct {
        const char *what;
        bytes request, reply;
    } cases[] = {
        {"PASS, no reply bytes", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x00, 0x38, 0xA1},
         {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x83, 0x00, 0x23, 0x39}},
        {"SKIP", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x01, 0x28, 0x80},
         {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x83, 0x05, 0x73, 0x9C}},
        {"UNTEST", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x02, 0x18, 0xE3},
         {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x83, 0x02, 0x03, 0x7B}},
        {"FAIL", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x03, 0x08, 0xC2},
         {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x83, 0x01, 0x33, 0x18}},
        {"ERROR", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x04, 0x78, 0x25},
         {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x83, 0x01, 0x33, 0x18}},
        {"could not run", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x05, 0x68, 0x04},
         {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x83, 0x01, 0x33, 0x18}},
        {"text reply gets a status", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x06, 0x58, 0x67},
         {0xAA, 0x55, 0x00, 0x08, 0x10, 0x31, 0x83, 0x00, 0x41, 0x42, 0xA2, 0xB4}},
        {"failed reply above 5", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x07, 0x48, 0x46},
         {0xAA, 0x55, 0x00, 0x07, 0x10, 0x31, 0x83, 0x01, 0x07, 0x6E, 0xD7}},
        {"reply with its own status", {0xAA, 0x55, 0x00, 0x06, 0x10, 0x31, 0x03, 0x08, 0xB9, 0xA9},
         {0xAA, 0x55, 0x00, 0x07, 0x10, 0x31, 0x83, 0x03, 0x09, 0xE9, 0x7B}},
        {"unknown FT", {0xAA, 0x55, 0x00, 0x05, 0x22, 0x55, 0x02, 0xF5, 0x32},
         {0xAA, 0x55, 0x00, 0x06, 0x22, 0x55, 0x82, 0x05, 0xC6, 0x87}},
    };
    for (const auto &c : cases) {
        send(c.request);
        EXPECT_EQ(receive(c.reply.size()), c.reply) << c.what;
    }
    std::lock_guard<std::mutex> hold(seen.lock);
    // The last request has OP 2 but names an unregistered item, so no item ran for it and the 3 of
    // the case before is still there.
    EXPECT_EQ(seen.op, 3);
    EXPECT_EQ(seen.fd, port);
}

TEST_F(StnDispatcher, EmptyFtPayloadIsNull)
{
    send({0xAA, 0x55, 0x00, 0x05, 0x01, 0x09, 0x03, 0x71, 0x57});
    EXPECT_EQ(receive(10), (bytes{0xAA, 0x55, 0x00, 0x06, 0x01, 0x09, 0x83, 0x00, 0x22, 0x2E}));
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.payload, nullptr);
    EXPECT_EQ(seen.payload_len, 0u);
}

TEST_F(StnDispatcher, FrameSplitOverReadsIsHandledOnce)
{
    // The pieces are 3, 5 and 3 bytes long: the first ends inside the length field, the second
    // between the two payload bytes. Waiting in between keeps the dispatcher from getting them in
    // one read.
    bytes ft = {0xAA, 0x55, 0x00, 0x07, 0x07, 0x31, 0x01, 0x01, 0x02, 0x08, 0xC6};
    send(bytes(ft.begin(), ft.begin() + 3));
    wait_consumed();
    send(bytes(ft.begin() + 3, ft.begin() + 8));
    wait_consumed();
    send(bytes(ft.begin() + 8, ft.end()));
    // Item result SKIP (payload byte 1) and OP 1 echoed with bit 7.
    EXPECT_EQ(receive(10), (bytes{0xAA, 0x55, 0x00, 0x06, 0x07, 0x31, 0x81, 0x05, 0x5F, 0x74}));
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        EXPECT_EQ(seen.payload_len, 2u);
        EXPECT_EQ(seen.op, 1);
    }
    bytes info = {0xFF, 0xAA, 0x01, 0x20, 0x10, 0x02, 0x41, 0x42, 0xAA, 0xFF};
    // Seven bytes end after the first of two data bytes, so no handler may be called yet.
    send(bytes(info.begin(), info.begin() + 7));
    wait_consumed();
    EXPECT_TRUE(calls().empty());
    send(bytes(info.begin() + 7, info.end()));
    ASSERT_TRUE(wait_calls(1));
    EXPECT_EQ(calls()[0].frame.len, 2);
    EXPECT_EQ(calls()[0].frame.data[1], 0x42);
    receive(9);
    expect_marker_next();
    // One call for the split frame and one for the marker.
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(StnDispatcher, BadBytesAreSkippedUpToTheNextFrame)
{
    // After two stray bytes comes an FT header announcing 0xFF7E, or 65406, bytes. Waiting for
    // that many would block the good frame behind it.
    bytes line = {0x00, 0x13, 0xAA, 0x55, 0xFF, 0x7E};
    // An FT frame with a broken CRC, then a good one.
    bytes bad_crc = {0xAA, 0x55, 0x00, 0x05, 0x01, 0x09, 0x03, 0x71, 0x58};
    line.insert(line.end(), bad_crc.begin(), bad_crc.end());
    bytes good = {0xAA, 0x55, 0x00, 0x05, 0x01, 0x09, 0x03, 0x71, 0x57};
    line.insert(line.end(), good.begin(), good.end());
    // A malformed info frame (bad end) whose rest is shorter than 9 bytes waits for more.
    bytes malformed = {0xFF, 0xAA, 0x01, 0x20, 0x10, 0x00, 0x00, 0x00};
    line.insert(line.end(), malformed.begin(), malformed.end());
    send(line);
    // A reply to the frame with the broken CRC would still be on the line after this one and would
    // fail the marker check below.
    EXPECT_EQ(receive(10), (bytes{0xAA, 0x55, 0x00, 0x06, 0x01, 0x09, 0x83, 0x00, 0x22, 0x2E}));
    wait_consumed();
    EXPECT_TRUE(calls().empty());
    // The marker supplies the bytes the malformed frame was waiting for. That frame is then
    // dropped, and the marker is found behind it and becomes the only call.
    expect_marker_next();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].frame.subcmd, 0x7F);
}

TEST_F(StnDispatcher, OversizedInfoFrameIsRefusedAndReceptionGoesOn)
{
    // 0x81 announces 129 data bytes, so the full frame would take 6 + 129 + 2 = 137. With 136 sent
    // it is still incomplete when the marker follows.
    bytes big = {0xFF, 0xAA, 0x01, 0x20, 0x10, 0x81};
    big.resize(136, 0x00);
    send(big);
    wait_consumed();
    EXPECT_TRUE(calls().empty());
    expect_marker_next();
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(StnDispatcher, FullBufferOfNoiseThenAFrame)
{
    bytes noise(STN_RX_BUF, 0x00);
    // The values run from 0x00 to 0x4F, so neither 0xAA nor 0xFF occurs and no frame can seem to
    // start in the noise. The marker gets through only if the full buffer is emptied.
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = (uint8_t)(i % 0x50);
    send(noise);
    wait_consumed();
    expect_marker_next();
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(StnDispatcher, ClearedRunFlagEndsWithZero)
{
    running = 0;
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(WAIT_MS)), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
}

TEST_F(StnDispatcher, ReadErrorEndsWithMinusOne)
{
    // Closing the master hangs up the line, which makes the dispatcher's read fail. The -1 keeps
    // TearDown from closing the descriptor a second time.
    close(master);
    master = -1;
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(WAIT_MS)), std::future_status::ready);
    EXPECT_EQ(done.get(), -1);
}

TEST(StnSerial, OpenSetsRawModeAndTableRates)
{
    // The last two rates are not in the table and fall back to 115200.
    struct {
        int baud;
        speed_t speed;
    } rates[] = {{9600, B9600}, {115200, B115200}, {921600, B921600}, {200000, B115200}, {0, B115200}};
    for (const auto &r : rates) {
        int master, slave;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        int fd = serial_open(name, r.baud);
        ASSERT_GE(fd, 0);
        struct termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), r.speed) << r.baud;
        EXPECT_EQ(cfgetispeed(&t), r.speed) << r.baud;
        // With ISIG on, a 0x03 byte inside a frame would count as the interrupt character; with
        // ICANON on, bytes would be held until a line end.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 1);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
        serial_close(fd);
        close(slave);
        close(master);
    }
    EXPECT_EQ(serial_open("/nonexistent/ttyGS9", 115200), -1);
}

TEST(StnSerial, ReadAndWriteEdges)
{
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    int fd = serial_open(name, 115200);
    ASSERT_GE(fd, 0);
    uint8_t buf[8];
    // No data within the timeout gives 0, which keeps it apart from the -1 of an error or a bad
    // argument.
    EXPECT_EQ(serial_read(fd, buf, sizeof buf, 0), 0);
    EXPECT_EQ(serial_read(-1, buf, sizeof buf, 0), -1);
    EXPECT_EQ(serial_read(fd, nullptr, sizeof buf, 0), -1);
    EXPECT_EQ(serial_read(fd, buf, 0, 0), -1);
    EXPECT_EQ(serial_write_all(-1, "x", 1), 0);

    // More than a pty's buffer: the writer waits for room while the reader drains.
    bytes big(64 * 1024);
    // The values repeat only after 256 bytes, so lost or swapped bytes show up in the comparison.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (uint8_t)(i * 7);
    struct termios t;
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    // Writes on a second thread, because a single thread would wait for room that only its own
    // later reads could make.
    std::future<int> writer = std::async(std::launch::async, [&] { return serial_write_all(fd, big.data(), big.size()); });
    bytes got;
    while (got.size() < big.size()) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, WAIT_MS) <= 0)
            break;
        uint8_t chunk[4096];
        ssize_t r = read(master, chunk, sizeof chunk);
        if (r <= 0)
            break;
        got.insert(got.end(), chunk, chunk + r);
    }
    EXPECT_EQ(writer.get(), 0);
    EXPECT_EQ(got, big);
    serial_close(fd);
    close(slave);
    close(master);
}

// A line that takes no more bytes (the PC reads nothing): the write gives up once the
// watched run flag is cleared, and by itself once nothing moved for a few seconds.
TEST(StnSerial, AWriteTheLineDoesNotTakeEndsOnAStopOrAStall)
{
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "stall");
        int master, slave;
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        int fd = serial_open(name, 115200);
        ASSERT_GE(fd, 0);
        // Static because the serial code is handed its address and the writer thread reads it. It
        // is set to 1 again each round, as the stop round leaves it at 0.
        static volatile sig_atomic_t run = 1;
        run = 1;
        serial_watch_run_flag(&run);
        bytes big(1 << 20, 0x55);
        // Capture starts before the writer does, so its message cannot slip past.
        testing::internal::CaptureStderr();
        std::future<int> writer = std::async(std::launch::async, [&] { return serial_write_all(fd, big.data(), big.size()); });
        if (stop) {
            // The line fills and the writer waits; the stop ends that wait.
            usleep(300000);
            run = 0;
        }
        // 15 s leaves ample time for the 3000 ms stall limit to end the write first.
        bool ended = writer.wait_for(std::chrono::milliseconds(WAIT_MS)) == std::future_status::ready;
        EXPECT_TRUE(ended);
        if (!ended)
            close(master); // a hung-up line ends the write
        EXPECT_EQ(writer.get(), -1);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(stop ? "[STN][E] serial_write_all: stopped, " : "[STN][E] serial_write_all: the line took no bytes for 3000 ms, "),
                  std::string::npos)
            << log;
        // Unhooks the flag so that later writes are not governed by this test's run.
        serial_watch_run_flag(nullptr);
        serial_close(fd);
        close(slave);
        if (ended)
            close(master);
    }
}
