// The key daemon end to end on the simulated board: ADC readings and injected
// keys reach unix and TCP subscribers as 44-byte records, the 3D key flips the
// FPGA's split, the 8 shared subscriber slots, and a clean stop.
#include "keyboard_event.h"
#include "testkit.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static const char *const ADC0 = "/sys/bus/iio/devices/iio:device0/in_voltage0_raw";
static const char *const ADC1 = "/sys/bus/iio/devices/iio:device0/in_voltage1_raw";
static const char *const SPLIT = "/sys/bus/spi/devices/spi0.0/split_enable";
static const char *const MESSAGES = "/var/log/messages";

// Puts a level on an ADC channel file without a moment of empty content.
static void adc_set(const char *path, int level)
{
    std::string text = std::to_string(level) + "\n";
    int fd = open(path, O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), (ssize_t)text.size());
    ASSERT_EQ(ftruncate(fd, (off_t)text.size()), 0);
    close(fd);
}

static size_t file_size(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (size_t)st.st_size : 0;
}

// The next record as "KEY STATE TYPE" ("" on time-out); the whole record in *ev.
static std::string next_record(int fd, keyboard_event_t *ev = nullptr)
{
    keyboard_event_t e;
    if (tk_read_exact(fd, &e, sizeof e) != sizeof e)
        return "";
    if (ev)
        *ev = e;
    static const char *const states[] = {"RELEASED", "PRESSED", "HELD"};
    return std::string(e.key_name) + " " + (e.state >= 0 && e.state <= 2 ? states[e.state] : "?") + " " +
           (e.press_type == PRESS_LONG ? "LONG" : "SHORT");
}

// A shell command's exit code and its whole standard output.
static int sh(const std::string &cmd, std::string &out)
{
    out.clear();
    return tk_sh(cmd, &out);
}

// One command line on a TCP connection and its reply line.
static std::string command(int fd, const std::string &line)
{
    std::string text = line + "\n", reply;
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != (ssize_t)text.size())
        return "send failed";
    return tk_read_line(fd, reply) ? reply : "no reply";
}

static int tcp_subscribe(std::string *reply = nullptr)
{
    int fd = tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT);
    if (fd < 0)
        return -1;
    std::string r = command(fd, "SUBSCRIBE");
    if (reply)
        *reply = r;
    return fd;
}

// True when the peer has closed the connection (read returns end of stream).
static bool closed_by_peer(int fd)
{
    char c;
    return tk_read_exact(fd, &c, 1) == 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

class KeyDaemon : public ::testing::Test {
  protected:
    pid_t pid = -1;
    size_t log_from = 0;
    std::vector<int> fds;

    void SetUp() override
    {
        adc_set(ADC0, 0);
        adc_set(ADC1, 0);
        tk_write_file(SPLIT, "0\n");
    }

    void start(std::vector<std::string> argv = {"vq_keyboard"}, const std::string &ready =
                                                                     "Starting keyboard loop (dual ADC)...")
    {
        log_from = file_size(MESSAGES);
        pid = tk_start(argv, "/tmp/keyboard_test.out");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(ready.empty() || logged(ready)) << ready;
    }

    bool logged(const std::string &needle) { return tk_wait_text(MESSAGES, needle, TK_WAIT_MS, log_from); }

    int keep(int fd)
    {
        fds.push_back(fd);
        return fd;
    }

    int stop()
    {
        int status = tk_stop(pid);
        pid = -1;
        return tk_exit_code(status);
    }

    void TearDown() override
    {
        for (int fd : fds)
            close(fd);
        if (pid > 0) {
            EXPECT_EQ(stop(), 0);
        }
    }
};

TEST_F(KeyDaemon, PressesReachUnixAndTcpSubscribersInOrder)
{
    start({"vq_keyboard", "-l", "60000"});
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ux, 0);
    std::string reply;
    int tcp = keep(tcp_subscribe(&reply));
    ASSERT_EQ(reply, "OK SUBSCRIBED");

    // A key pressed through the ADC file, let go once its press was seen.
    adc_set(ADC0, 2040);
    keyboard_event_t ev;
    EXPECT_EQ(next_record(ux, &ev), "LEFT_UP PRESSED SHORT");
    EXPECT_EQ(ev.key_id, KEY_LEFT_UP);
    EXPECT_EQ(ev.adc, 2040);
    EXPECT_EQ(ev.duration, 0);
    EXPECT_GT(ev.event_time_sec, 0);
    adc_set(ADC0, 0);
    EXPECT_EQ(next_record(ux, &ev), "LEFT_UP RELEASED SHORT");
    EXPECT_EQ(ev.adc, 2040);
    EXPECT_EQ(next_record(tcp), "LEFT_UP PRESSED SHORT");
    EXPECT_EQ(next_record(tcp), "LEFT_UP RELEASED SHORT");

    // The board's buttons: REC on channel 1.
    EXPECT_EQ(tk_board("press REC 300"), "OK pressed REC");
    EXPECT_EQ(next_record(ux), "REC PRESSED SHORT");
    EXPECT_EQ(next_record(ux), "REC RELEASED SHORT");
    EXPECT_EQ(next_record(tcp), "REC PRESSED SHORT");
    EXPECT_EQ(next_record(tcp), "REC RELEASED SHORT");
    EXPECT_TRUE(logged("Key pressed: REC (CH1 ADC=90)"));

    // Identity with the process id, facility LOCAL0 (info: priority 134).
    std::string line = "vq_keyboard[" + std::to_string(pid) + "]: VQ Keyboard Application";
    std::string log = tk_read_file(MESSAGES);
    size_t at = log.find(line, log_from);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.compare(log.rfind('\n', at) + 1, 5, "<134>"), 0);
}

TEST_F(KeyDaemon, HeldKeyGivesHeldAndLongRelease)
{
    start();
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ux, 0);
    adc_set(ADC0, 5800);
    keyboard_event_t ev;
    EXPECT_EQ(next_record(ux), "OK PRESSED SHORT");
    EXPECT_EQ(next_record(ux, &ev), "OK HELD LONG");
    EXPECT_GE(ev.duration, 501);
    adc_set(ADC0, 0);
    EXPECT_EQ(next_record(ux, &ev), "OK RELEASED LONG");
    EXPECT_GE(ev.duration, 501);
    EXPECT_TRUE(logged("Key held (long press): OK (ADC=5800)"));
}

TEST_F(KeyDaemon, ShortThreeDSelectReleaseFlipsSplit)
{
    start();
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ux, 0);
    adc_set(ADC1, 5660);
    EXPECT_EQ(next_record(ux), "3D_SELECT PRESSED SHORT");
    adc_set(ADC1, 0);
    EXPECT_EQ(next_record(ux), "3D_SELECT RELEASED SHORT");
    EXPECT_EQ(tk_read_file(SPLIT), "1");
    EXPECT_TRUE(logged("[3D_HW] FPGA split 0 -> 1"));

    // A long press leaves it alone.
    adc_set(ADC1, 5660);
    EXPECT_EQ(next_record(ux), "3D_SELECT PRESSED SHORT");
    EXPECT_EQ(next_record(ux), "3D_SELECT HELD LONG");
    adc_set(ADC1, 0);
    EXPECT_EQ(next_record(ux), "3D_SELECT RELEASED LONG");
    EXPECT_EQ(tk_read_file(SPLIT), "1");

    // Any non-zero value flips to 0; an injected short press flips too.
    tk_write_file(SPLIT, "5\n");
    int cmd = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    EXPECT_EQ(command(cmd, "ACTION 3D SHORT"), "OK");
    EXPECT_EQ(tk_read_file(SPLIT), "0");
    EXPECT_EQ(next_record(ux), "3D_SELECT PRESSED SHORT");
    EXPECT_EQ(next_record(ux), "3D_SELECT RELEASED SHORT");

    // Unreadable split: a warning, and the event still reaches the subscriber.
    unlink(SPLIT);
    EXPECT_EQ(command(cmd, "EVENT 3dsel released short 80"), "OK");
    EXPECT_EQ(next_record(ux), "3D_SELECT RELEASED SHORT");
    EXPECT_TRUE(logged("[3D_HW] failed to read FPGA split_enable"));
    EXPECT_FALSE(tk_wait_path(SPLIT, true, 0));
    tk_write_file(SPLIT, "0\n");
}

TEST_F(KeyDaemon, InjectProtocolOverTcp)
{
    start();
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ux, 0);
    int cmd = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    ASSERT_GE(cmd, 0);
    const char *crlf = "ping\r\n";
    ASSERT_EQ(send(cmd, crlf, strlen(crlf), 0), (ssize_t)strlen(crlf));
    std::string line;
    ASSERT_TRUE(tk_read_line(cmd, line));
    EXPECT_EQ(line, "OK PONG");
    EXPECT_EQ(command(cmd, "  HELP  "), "OK ACTION <KEY> <SHORT|LONG> | EVENT <KEY> <PRESSED|HELD|RELEASED> "
                                        "<SHORT|LONG> [duration_ms] | SUBSCRIBE");

    // An over-long line: one error at its 256th character, its tail a line of its own.
    EXPECT_EQ(command(cmd, std::string(256, 'x') + std::string(40, 'y') + " ping"), "ERR command too long");
    EXPECT_TRUE(tk_read_line(cmd, line));
    EXPECT_EQ(line, "ERR unknown command");

    keyboard_event_t ev;
    EXPECT_EQ(command(cmd, "EVENT ok pressed short"), "OK");
    EXPECT_EQ(next_record(ux, &ev), "OK PRESSED SHORT");
    EXPECT_EQ(ev.adc, 5800);
    EXPECT_EQ(ev.duration, 0);
    EXPECT_EQ(command(cmd, "EVENT ok pressed short -5"), "ERR invalid duration");
    EXPECT_EQ(command(cmd, "EVENT ok DOWN short"), "ERR unknown state");
    EXPECT_EQ(command(cmd, "EVENT REC released long 1234"), "OK");
    EXPECT_EQ(next_record(ux, &ev), "REC RELEASED LONG");
    EXPECT_EQ(ev.adc, 90);
    EXPECT_EQ(ev.duration, 1234);

    EXPECT_EQ(command(cmd, "ACTION 3DSEL LONG"), "OK");
    EXPECT_EQ(next_record(ux, &ev), "3D_SELECT PRESSED SHORT");
    EXPECT_EQ(next_record(ux, &ev), "3D_SELECT HELD LONG");
    EXPECT_EQ(ev.duration, 501);
    EXPECT_EQ(next_record(ux, &ev), "3D_SELECT RELEASED LONG");
    EXPECT_EQ(ev.duration, 601);
    EXPECT_EQ(tk_read_file(SPLIT), "0\n");

    // After SUBSCRIBE the connection only carries records.
    EXPECT_EQ(command(cmd, "SUBSCRIBE"), "OK SUBSCRIBED");
    int other = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    EXPECT_EQ(command(other, "EVENT back pressed short"), "OK");
    EXPECT_EQ(next_record(cmd), "BACK PRESSED SHORT");
}

TEST_F(KeyDaemon, NegativeLongMinimumStillPlaysAWholeLongAction)
{
    start({"vq_keyboard", "-l", "-5"});
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ux, 0);
    int cmd = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    EXPECT_EQ(command(cmd, "ACTION BACK LONG"), "OK");
    keyboard_event_t ev;
    EXPECT_EQ(next_record(ux), "BACK PRESSED SHORT");
    EXPECT_EQ(next_record(ux, &ev), "BACK HELD LONG");
    EXPECT_EQ(ev.duration, 0);
    EXPECT_EQ(next_record(ux, &ev), "BACK RELEASED LONG");
    EXPECT_EQ(ev.duration, 100);
}

TEST_F(KeyDaemon, EightSlotsAreSharedAndANinthIsRefused)
{
    start();
    std::vector<int> subs;
    for (int i = 0; i < 4; i++) {
        subs.push_back(keep(tk_connect_unix(VQ_KEYBOARD_SOCK)));
        ASSERT_GE(subs.back(), 0);
    }
    int cmd = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    EXPECT_EQ(command(cmd, "EVENT ok pressed short"), "OK"); // takes the four unix clients in
    for (int fd : subs)
        EXPECT_EQ(next_record(fd), "OK PRESSED SHORT");
    for (int i = 0; i < 4; i++) {
        std::string reply;
        subs.push_back(keep(tcp_subscribe(&reply)));
        EXPECT_EQ(reply, "OK SUBSCRIBED");
    }

    std::string reply;
    int ninth_tcp = keep(tcp_subscribe(&reply));
    EXPECT_EQ(reply, "ERR subscribe failed");
    EXPECT_EQ(command(ninth_tcp, "PING"), "OK PONG");
    int ninth_unix = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ninth_unix, 0);
    EXPECT_TRUE(closed_by_peer(ninth_unix));
    EXPECT_TRUE(logged("[IPC-ACCEPT] rejected (max 8 reached)"));

    EXPECT_EQ(command(cmd, "EVENT rec released short 100"), "OK");
    for (int fd : subs)
        EXPECT_EQ(next_record(fd), "REC RELEASED SHORT");

    // A subscriber that went away frees its slot without waiting for a broadcast.
    close(subs[0]);
    fds.erase(std::find(fds.begin(), fds.end(), subs[0]));
    subs.erase(subs.begin());
    EXPECT_EQ(command(ninth_tcp, "SUBSCRIBE"), "OK SUBSCRIBED");
    subs.push_back(ninth_tcp);
    EXPECT_EQ(command(cmd, "EVENT left_up pressed short"), "OK");
    for (int fd : subs)
        EXPECT_EQ(next_record(fd), "LEFT_UP PRESSED SHORT");
}

TEST_F(KeyDaemon, SubscriberThatNeverReadsMissesRecordsAndStays)
{
    start();
    int idle = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    int reader = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(idle, 0);
    ASSERT_GE(reader, 0);
    int cmd = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    const int events = 2000;
    // One event at a time, so the reading subscriber never falls behind on a busy machine
    // (a subscriber that lags would miss records too, by the same rule).
    for (int i = 0; i < events; i++) {
        ASSERT_EQ(command(cmd, "EVENT ok pressed short " + std::to_string(i)), "OK");
        keyboard_event_t ev;
        ASSERT_EQ(next_record(reader, &ev), "OK PRESSED SHORT");
        ASSERT_EQ(ev.duration, i);
    }
    EXPECT_TRUE(logged("buffer full, skipped"));

    // The idle one kept its slot: whole records up to where its buffer was full, then new ones.
    int got = 0;
    keyboard_event_t ev;
    while (recv(idle, &ev, sizeof ev, MSG_DONTWAIT) == (ssize_t)sizeof ev) {
        EXPECT_EQ(ev.duration, got);
        got++;
    }
    EXPECT_GT(got, 0);
    EXPECT_LT(got, events);
    EXPECT_EQ(command(cmd, "EVENT rec released short 7"), "OK");
    EXPECT_EQ(next_record(idle), "REC RELEASED SHORT");
    EXPECT_EQ(tk_read_file(MESSAGES).find("send failed", log_from), std::string::npos);
}

TEST_F(KeyDaemon, GoneSubscriberIsFoundOnTheAcceptTick)
{
    start();
    // A subscriber that closes at once, and one that sent bytes before it closed.
    for (const std::string sent : {"", "hello\n"}) {
        size_t from = file_size(MESSAGES);
        int ux = tk_connect_unix(VQ_KEYBOARD_SOCK);
        ASSERT_GE(ux, 0);
        ASSERT_TRUE(tk_wait_text(MESSAGES, "[IPC-ACCEPT] client connected", TK_WAIT_MS, from)) << sent;
        ASSERT_EQ(write(ux, sent.data(), sent.size()), (ssize_t)sent.size());
        close(ux);
        EXPECT_TRUE(tk_wait_text(MESSAGES, "gone, slot freed", TK_WAIT_MS, from)) << sent;
    }
}

// nc and socat shut down their write side when their input ends and read on: such a
// subscriber keeps its slot; one that closes entirely is still freed.
TEST_F(KeyDaemon, HalfClosedSubscriberKeepsReceiving)
{
    const std::string out = "/tmp/keyboard_test.out";
    const struct {
        const char *program;
        std::string log; // where the server's lines go
        int level;       // a key on channel 0
        const char *key;
    } modes[] = {{"vq_keyboard", MESSAGES, 2040, "LEFT_UP"}, {"vq_keyboard_lite", out, 520, "3D_SELECT"}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.program);
        size_t from = file_size(m.log.c_str());
        start({m.program}, "");
        ASSERT_TRUE(tk_wait_text(m.log, "Starting keyboard loop", TK_WAIT_MS, from));
        int ux = tk_connect_unix(VQ_KEYBOARD_SOCK);
        ASSERT_GE(ux, 0);
        std::string reply;
        int tcp = tcp_subscribe(&reply);
        ASSERT_EQ(reply, "OK SUBSCRIBED");
        int cmd = tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT);
        EXPECT_EQ(command(cmd, "EVENT ok pressed short"), "OK"); // takes the unix client in
        EXPECT_EQ(next_record(ux), "OK PRESSED SHORT");
        EXPECT_EQ(next_record(tcp), "OK PRESSED SHORT");

        from = file_size(m.log.c_str());
        ASSERT_EQ(shutdown(ux, SHUT_WR), 0);
        ASSERT_EQ(shutdown(tcp, SHUT_WR), 0);
        sleep(3); // the accept thread checks its subscribers every second
        adc_set(ADC0, m.level);
        EXPECT_EQ(next_record(ux), std::string(m.key) + " PRESSED SHORT");
        adc_set(ADC0, 0);
        EXPECT_EQ(next_record(ux), std::string(m.key) + " RELEASED SHORT");
        EXPECT_EQ(next_record(tcp), std::string(m.key) + " PRESSED SHORT");
        EXPECT_EQ(next_record(tcp), std::string(m.key) + " RELEASED SHORT");
        EXPECT_EQ(tk_read_file(m.log).find("slot freed", from), std::string::npos);
        EXPECT_EQ(tk_read_file(m.log).find("send failed", from), std::string::npos);

        // Closed entirely: the unix peer is seen gone on the accept tick; a TCP peer's
        // close looks like a half-close until the reset that answers the next record.
        from = file_size(m.log.c_str());
        close(ux);
        EXPECT_TRUE(tk_wait_text(m.log, "gone, slot freed", TK_WAIT_MS, from));
        from = file_size(m.log.c_str());
        close(tcp);
        bool freed = false;
        for (int i = 0; i < 100 && !freed; i++) {
            EXPECT_EQ(command(cmd, "EVENT back pressed short"), "OK");
            std::string log = tk_read_file(m.log);
            freed = log.find("send failed", from) != std::string::npos ||
                    log.find("slot freed", from) != std::string::npos;
            if (!freed)
                usleep(100000);
        }
        EXPECT_TRUE(freed);

        // Clients that subscribe and close again with no key in between (the menu around
        // each playback) fill the table with closed TCP peers: a newcomer still gets a slot,
        // while a half-closed reader keeps its own, a TCP one placed before them as well as
        // a unix one placed after them, the newest of all.
        auto subscribe_and_close = [&](int n) {
            for (int i = 0; i < n; i++) {
                int sub = tcp_subscribe(&reply);
                EXPECT_EQ(reply, "OK SUBSCRIBED") << "subscriber " << i;
                close(sub);
            }
        };
        for (bool unix_reader : {false, true}) {
            SCOPED_TRACE(unix_reader ? "unix reader placed newest" : "TCP reader placed first");
            int half;
            if (unix_reader) {
                subscribe_and_close(12); // the table is full of closed TCP peers
                from = file_size(m.log.c_str());
                half = tk_connect_unix(VQ_KEYBOARD_SOCK);
                ASSERT_GE(half, 0);
                ASSERT_TRUE(tk_wait_text(m.log, "[IPC-ACCEPT] client connected", TK_WAIT_MS, from));
            } else {
                half = tcp_subscribe(&reply);
                ASSERT_EQ(reply, "OK SUBSCRIBED");
            }
            ASSERT_EQ(shutdown(half, SHUT_WR), 0);
            subscribe_and_close(12);
            EXPECT_EQ(command(cmd, "EVENT rec pressed short"), "OK");
            EXPECT_EQ(next_record(half), "REC PRESSED SHORT");
            close(half);
        }
        close(cmd);
        EXPECT_EQ(stop(), 0);
    }
}

TEST_F(KeyDaemon, SubscribeWithoutUnixServerIsRefused)
{
    // A folder at the socket path makes the unix server fail; the daemon runs on.
    ASSERT_EQ(mkdir(VQ_KEYBOARD_SOCK, 0755), 0);
    start();
    EXPECT_TRUE(logged("IPC server init failed, cross-process events disabled"));
    EXPECT_TRUE(logged("IPC server: disabled"));
    std::string reply;
    int fd = keep(tcp_subscribe(&reply));
    EXPECT_EQ(reply, "ERR IPC server not available");
    EXPECT_EQ(command(fd, "ACTION ok short"), "OK");
    EXPECT_EQ(stop(), 0);
    rmdir(VQ_KEYBOARD_SOCK);
}

TEST_F(KeyDaemon, SigtermStopsInjectServerThenUnixServer)
{
    start();
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    int sub = keep(tcp_subscribe());
    int cmd = keep(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT));
    EXPECT_EQ(command(cmd, "PING"), "OK PONG");
    // A long action is still being played when the stop comes.
    ASSERT_EQ(send(cmd, "ACTION OK LONG\n", 15, 0), 15);
    EXPECT_EQ(next_record(ux), "OK PRESSED SHORT");
    EXPECT_EQ(stop(), 0);
    EXPECT_FALSE(tk_wait_path(VQ_KEYBOARD_SOCK, true, 0));
    std::string log = tk_read_file(MESSAGES).substr(log_from);
    size_t inject_stop = log.find("Keyboard inject server stopped");
    size_t ipc_stop = log.find("Keyboard IPC server stopped");
    ASSERT_NE(inject_stop, std::string::npos);
    ASSERT_NE(ipc_stop, std::string::npos);
    EXPECT_LT(inject_stop, ipc_stop);
    EXPECT_NE(log.find("Received signal 15, exiting..."), std::string::npos);
    for (int fd : {ux, sub, cmd}) {
        keyboard_event_t ev;
        while (tk_read_exact(fd, &ev, sizeof ev, 2000) == sizeof ev) {
        }
        EXPECT_TRUE(closed_by_peer(fd));
    }
}

TEST_F(KeyDaemon, CommandLine)
{
    std::string out;
    EXPECT_EQ(sh("vq_keyboard -h", out), 0);
    EXPECT_EQ(out.rfind("Usage: vq_keyboard [options]\nOptions:\n  -h, --help ", 0), 0u) << out;
    EXPECT_NE(out.find("  vq_keyboard -s 400 -l 401            Custom press durations\n"), std::string::npos);

    log_from = file_size(MESSAGES);
    EXPECT_EQ(tk_sh("vq_keyboard --bogus"), 1);
    EXPECT_TRUE(logged("Unknown option. Use -h for help."));

    EXPECT_EQ(tk_sh("vq_keyboard -i -l 700"), 0);
    EXPECT_TRUE(logged("=== VQ Keyboard Information ==="));
    EXPECT_TRUE(logged("  Long press min: 700 ms"));
    EXPECT_TRUE(logged("  3D_SELECT     CH1  ADC range: 5620 ~ 5700"));
    EXPECT_FALSE(tk_wait_path(VQ_KEYBOARD_SOCK, true, 0));

    // Without the ADC: exit 1 and no information block.
    ASSERT_EQ(rename(ADC1, (std::string(ADC1) + ".saved").c_str()), 0);
    log_from = file_size(MESSAGES);
    EXPECT_EQ(tk_sh("vq_keyboard -i"), 1);
    EXPECT_TRUE(logged("Failed to initialize keyboard"));
    EXPECT_TRUE(logged("Failed to open ADC channel 1: " + std::string(ADC1)));
    EXPECT_EQ(tk_read_file(MESSAGES).find("=== VQ Keyboard Information", log_from), std::string::npos);
    ASSERT_EQ(rename((std::string(ADC1) + ".saved").c_str(), ADC1), 0);
}

TEST_F(KeyDaemon, InjectBindAndPortOptions)
{
    start({"vq_keyboard", "--inject-port", "22400", "--inject-bind", "0.0.0.0"});
    EXPECT_TRUE(logged("is not a loopback address"));
    EXPECT_TRUE(logged("Inject endpoint: 0.0.0.0:22400"));
    int cmd = keep(tk_connect_tcp(22400));
    EXPECT_EQ(command(cmd, "PING"), "OK PONG");
    EXPECT_EQ(stop(), 0);

    start({"vq_keyboard", "--inject-bind", "goggles"});
    EXPECT_TRUE(logged("inject: invalid bind address: goggles"));
    EXPECT_TRUE(logged("inject server init failed, remote injection disabled"));
    EXPECT_TRUE(logged("Inject server: disabled"));
    EXPECT_TRUE(tk_wait_path(VQ_KEYBOARD_SOCK));
    EXPECT_EQ(stop(), 0);

    start({"vq_keyboard", "--no-inject"});
    EXPECT_TRUE(logged("Inject server: disabled"));
    EXPECT_EQ(tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT, 200), -1);
}

TEST_F(KeyDaemon, LiteBuildReadsOneChannelAndPrints)
{
    const std::string out = "/tmp/keyboard_test.out";
    size_t out_from = file_size(out.c_str());
    start({"vq_keyboard_lite"}, "");
    ASSERT_TRUE(tk_wait_text(out, "Starting keyboard loop... Press Ctrl+C to exit.", TK_WAIT_MS, out_from));
    // A text's own line end is not doubled; the blank line of one ending in two is kept.
    EXPECT_TRUE(tk_wait_text(out, "receives events via IPC\nPress Ctrl+C to exit\n\n", TK_WAIT_MS, out_from));
    int ux = keep(tk_connect_unix(VQ_KEYBOARD_SOCK));
    ASSERT_GE(ux, 0);
    keyboard_event_t ev;
    adc_set(ADC0, 520);
    EXPECT_EQ(next_record(ux, &ev), "3D_SELECT PRESSED SHORT");
    EXPECT_EQ(ev.adc, 520);
    adc_set(ADC0, 0);
    EXPECT_EQ(next_record(ux), "3D_SELECT RELEASED SHORT");
    EXPECT_TRUE(tk_wait_text(out, "Key pressed: 3D_SELECT (ADC=520)\n", TK_WAIT_MS, out_from));
    EXPECT_TRUE(tk_wait_text(out, "KEY EVENT: Key=3D_SELECT(6), State=RELEASED, Type=SHORT, ADC=520", TK_WAIT_MS,
                             out_from));
    EXPECT_EQ(tk_read_file(SPLIT), "0\n");
    EXPECT_EQ(tk_read_file(MESSAGES).find("vq_keyboard", log_from), std::string::npos);
}

TEST_F(KeyDaemon, SockCmd)
{
    std::string out;
    EXPECT_EQ(sh("sock_cmd PING 2>&1", out), 1);
    EXPECT_NE(out.find("connect"), std::string::npos);
    EXPECT_EQ(sh("sock_cmd 2>&1", out), 1);
    EXPECT_EQ(out, "usage: sock_cmd <CMD>\n");

    start();
    EXPECT_EQ(sh("sock_cmd PING", out), 0);
    EXPECT_EQ(out, "OK PONG\n");
    EXPECT_EQ(sh("sock_cmd HELP", out), 0);
    EXPECT_EQ(out, "OK ACTION <KEY> <SHORT|LONG> | EVENT <KEY> <PRESSED|HELD|RELEAS");
    EXPECT_EQ(sh("sock_cmd 'ACTION OK LONG'", out), 0);
    EXPECT_EQ(out, "OK\n");
    EXPECT_EQ(stop(), 0);

    // A peer that never answers: sock_cmd gives up instead of hanging, and as the
    // connection was made its status is 0.
    pid_t mute = tk_start({"python3", "-c",
                           "import socket,time\n"
                           "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                           "s.bind(('127.0.0.1', 22345)); s.listen(1); c=s.accept(); time.sleep(600)"});
    ASSERT_GT(mute, 0);
    int probe = tk_connect_tcp(VQ_KEYBOARD_INJECT_PORT);
    ASSERT_GE(probe, 0);
    close(probe);
    pid_t cmd = tk_start({"sh", "-c", "sock_cmd PING 2>/tmp/sock_cmd.err"});
    int status = tk_wait_exit(cmd, 3 * TK_WAIT_MS);
    EXPECT_EQ(tk_exit_code(status), 0);
    EXPECT_NE(tk_read_file("/tmp/sock_cmd.err").find("no reply"), std::string::npos);
    tk_stop(mute, 9);
}
