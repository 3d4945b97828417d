// The head tracker end to end inside the board: htk_sim on /dev/ttyS3,
// vq_htk_daemon publishing /vq_htk_shm and serving /tmp/vq_htk.sock, htk_probe
// following calibrations; restarts, stops and misbehaving clients.
#include "htk_calib.h"
#include "testkit.h"
#include "vq_htk_shm.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define SHM_FILE "/dev/shm/vq_htk_shm"
#define MESSAGES "/var/log/messages"

typedef std::vector<uint8_t> bytes;

struct Htk : ::testing::Test {
    pid_t sim = -1, daemon = -1;
    size_t mark = 0; // syslog lines of this test start here

    void SetUp() override
    {
        mark = tk_read_file(MESSAGES).size();
        sim = tk_start({"htk_sim"}, "/var/log/htk_sim.out");
        ASSERT_GT(sim, 0);
        ASSERT_TRUE(tk_wait_path("/board/.frame/htk.sock"));
        ASSERT_TRUE(tk_wait_path("/dev/ttyS3"));
    }
    void TearDown() override
    {
        if (daemon > 0)
            tk_stop(daemon);
        tk_stop(sim);
        unlink("/board/.frame/htk.sock");
        shm_unlink(VQ_HTK_SHM_NAME);
    }
    void start_daemon()
    {
        size_t from = tk_read_file(MESSAGES).size();
        daemon = tk_start({"vq_htk_daemon"}, "/var/log/vq_htk_daemon.out");
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(tk_wait_text(MESSAGES, "running. shm=/vq_htk_shm sock=/tmp/vq_htk.sock", TK_WAIT_MS, from));
        ASSERT_TRUE(tk_wait_text(MESSAGES, "htk_daemon: socket server on /tmp/vq_htk.sock", TK_WAIT_MS, from));
    }
    bool logged(const std::string &needle, int timeout_ms = TK_WAIT_MS)
    {
        return tk_wait_text(MESSAGES, needle, timeout_ms, mark);
    }
    void board(const std::string &cmd) { ASSERT_EQ(tk_board("htk " + cmd).rfind("OK", 0), 0u) << cmd; }
    // Runs htk_probe to its end; returns its exit code, its output in out.
    int probe(const std::vector<std::string> &args, std::string *out = nullptr)
    {
        std::string file = "/tmp/probe.out";
        unlink(file.c_str());
        std::vector<std::string> argv = {"htk_probe"};
        argv.insert(argv.end(), args.begin(), args.end());
        int rc = tk_exit_code(tk_wait_exit(tk_start(argv, file), 3 * TK_WAIT_MS));
        if (out)
            *out = tk_read_file(file);
        return rc;
    }
};

// A copy of the record taken under its read lock.
static bool read_shm(vq_htk_shm_t *out)
{
    void *rec = shm_template_open(VQ_HTK_SHM_NAME, VQ_HTK_SHM_MAGIC, "test");
    if (!rec)
        return false;
    vq_htk_shm_t *s = (vq_htk_shm_t *)rec;
    shm_rwlock_rdlock(&s->lock);
    memcpy((void *)out, rec, sizeof *out);
    shm_rwlock_unlock(&s->lock);
    shm_template_unmap(rec);
    return true;
}

template <class Pred> static bool wait_shm(Pred ok, vq_htk_shm_t *s)
{
    for (int i = 0; i < TK_WAIT_MS / 20; i++) {
        if (read_shm(s) && ok(*s))
            return true;
        usleep(20000);
    }
    return false;
}

// Waits until the published status shows the module calibrating type.
static bool wait_module_type(uint8_t type)
{
    vq_htk_shm_t s;
    return wait_shm([type](const vq_htk_shm_t &r) { return r.status_valid && r.module_status[1] == type; }, &s);
}

static bytes file_bytes(const char *path, size_t off, size_t n)
{
    std::string text = tk_read_file(path);
    if (text.size() < off + n)
        return {};
    return bytes(text.begin() + (long)off, text.begin() + (long)(off + n));
}

// One command byte over the socket; the reply byte, -1 none, -2 no connection.
static int sock_command(uint8_t cmd)
{
    int fd = tk_connect_unix(VQ_HTK_SOCK_PATH);
    if (fd < 0)
        return -2;
    send(fd, &cmd, 1, MSG_NOSIGNAL);
    uint8_t reply;
    int rc = tk_read_exact(fd, &reply, 1) == 1 ? reply : -1;
    close(fd);
    return rc;
}

TEST_F(Htk, AnglesWithControlBytesReachSharedMemory)
{
    start_daemon();
    // Frame bytes 00 40, 11 13, 0D 13: CR, XON and XOFF must pass the line untouched.
    board("raw 0x4000 0x1311 0x130D");
    vq_htk_shm_t s;
    ASSERT_TRUE(wait_shm([](const vq_htk_shm_t &r) { return r.roll == 90.0f && r.status_valid; }, &s));
    EXPECT_FLOAT_EQ(s.pitch, 0x1311 * 180.0f / 32768.0f);
    EXPECT_FLOAT_EQ(s.yaw, 0x130D * 180.0f / 32768.0f);
    EXPECT_EQ(file_bytes(SHM_FILE, 0, 4), bytes({0x30, 0x4B, 0x54, 0x48}));
    EXPECT_EQ(file_bytes(SHM_FILE, 36, 12), bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(file_bytes(SHM_FILE, 60, 12), bytes({0x00, 0x00, 0xB4, 0x42, 0x40, 0x7F, 0xD6, 0x41, 0x40, 0x52, 0xD6, 0x41}));
    EXPECT_EQ(file_bytes(SHM_FILE, 72, 8), bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_GT(s.attitude_time, 0);

    board("raw -16384 0 0"); // a change is picked up while running
    ASSERT_TRUE(wait_shm([](const vq_htk_shm_t &r) { return r.roll == -90.0f; }, &s));
    EXPECT_EQ(file_bytes(SHM_FILE, 60, 4), bytes({0x00, 0x00, 0xB4, 0xC2}));
    std::string cmds = tk_board("htk cmds");
    EXPECT_NE(cmds.find("bad=0"), std::string::npos) << cmds;
}

TEST_F(Htk, GbcFramesAloneStandInForTheAttitude)
{
    board("status off");
    board("gbc on 45 -45 90 2 -1");
    start_daemon();
    vq_htk_shm_t s;
    ASSERT_TRUE(wait_shm([](const vq_htk_shm_t &r) { return r.gbc_valid == 1 && r.attitude_valid == 1; }, &s));
    EXPECT_EQ(s.status_valid, 0);
    EXPECT_EQ(s.gbc_mod, 2);
    EXPECT_EQ(s.gbc_sen, -1);
    EXPECT_EQ(file_bytes(SHM_FILE, 60, 12), bytes({0x00, 0x00, 0x34, 0x42, 0x00, 0x00, 0x34, 0xC2, 0x00, 0x00, 0xB4, 0x42}));
    EXPECT_EQ(file_bytes(SHM_FILE, 80, 28),
              bytes({0x02, 0xFF, 0, 0, 0x00, 0x00, 0x34, 0x42, 0x00, 0x00, 0x34, 0xC2, 0x00, 0x00, 0xB4, 0x42,
                     0xA5, 0x5A, 0xFA, 0x00, 0x20, 0x00, 0x0E, 0x40, 0x9C, 0xB5, 0, 0}));
}

TEST_F(Htk, ProbeFollowsEachCalibrationToItsResult)
{
    start_daemon();
    board("raw 100 200 300");
    struct {
        const char *word;
        const char *module; // how the simulated module answers
        const char *result; // the probe's last line
        const char *daemon; // the daemon's line on the outcome
        const char *sent;   // first commands the module received (one per pass until taken)
    } cases[] = {
        {"acce", "calib success 60,100,100,20,100 3", "*** CALIBRATION SUCCESS (error=3%) ***", "calib success", "1"},
        {"gyro", "calib fail 10,40 9", "*** CALIBRATION FAILED (error=9%) ***", "calib failed (err=9%)", "2"},
        {"magn", "calib success 80,100,30,100 1", "*** CALIBRATION SUCCESS (error=1%) ***", "calib success", "3"},
        {"magn", "calib fail 30,100,20 5", "*** CALIBRATION FAILED (error=5%) ***", "calib failed (err=5%)", "3"},
        {"acce", "calib reject", "*** CALIBRATION FAILED (error=0%) ***", "calib rejected", "1"},
        // The module still echoes the rejection until it sees the retry.
        {"acce", "calib success", "*** CALIBRATION SUCCESS (error=0%) ***", "calib ack (ctyp=1)", "1"},
        {"gyro", "busy 1 3", "*** CALIBRATION SUCCESS (error=0%) ***", "module idle, sending calib cmd", "5,5,5,"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.module);
        mark = tk_read_file(MESSAGES).size();
        board("clear");
        std::string module = c.module;
        if (module.rfind("busy", 0) == 0) {
            board(module);
            board("calib success");
            ASSERT_TRUE(wait_module_type(1)); // the daemon has seen the module busy
        } else {
            board(module);
        }
        ASSERT_EQ(probe({"-c", c.word}), 0);
        EXPECT_TRUE(logged(std::string("Calibration command '") + c.word + "' sent to daemon, monitoring..."));
        EXPECT_TRUE(logged(c.result));
        EXPECT_TRUE(logged(c.daemon));
        EXPECT_TRUE(logged("Done."));
        std::string cmds = tk_board("htk cmds");
        EXPECT_NE(cmds.find(std::string("cmds=") + c.sent), std::string::npos) << cmds;
        EXPECT_NE(cmds.find("bad=0"), std::string::npos) << cmds;
    }
    // A new command ends the held result at once: its client never reads the old one.
    board("calib never");
    ASSERT_EQ(sock_command(1), 0);
    vq_htk_shm_t s;
    ASSERT_TRUE(read_shm(&s));
    EXPECT_NE(s.calib_state, HTK_CALIB_SUCCESS);

    // Guidance seen on the way (each progress value lasts 500 ms at the module).
    EXPECT_TRUE(tk_wait_text(MESSAGES, "[CAL] >>> Face calibrated (100%) <<<"));
    EXPECT_TRUE(tk_wait_text(MESSAGES, "[CAL] Current face done. Hold still on new face..."));
    EXPECT_TRUE(tk_wait_text(MESSAGES, "[CAL] >>> Stage 1 complete (horizontal rotation) <<<"));
    EXPECT_TRUE(tk_wait_text(MESSAGES, "[CAL] Stage 2 progress=100%, waiting for result..."));
}

TEST_F(Htk, ModuleThatNeverGoesIdleFailsAfterQuitAttempts)
{
    start_daemon();
    board("busy 2 0");
    ASSERT_TRUE(wait_module_type(2));
    ASSERT_EQ(probe({"-c", "acce"}), 0);
    EXPECT_TRUE(logged("quit timeout"));
    EXPECT_TRUE(logged("*** CALIBRATION FAILED (error=0%) ***"));
    std::string cmds = tk_board("htk cmds");
    std::string sent = cmds.substr(cmds.find("cmds=") + 5);
    EXPECT_EQ(sent.find_first_not_of("5,"), std::string::npos) << "only quits, never acce: " << cmds;
}

TEST_F(Htk, ZeroAndQuitGoStraightToTheModule)
{
    start_daemon();
    board("raw 0 0 0");
    for (const char *word : {"zero", "quit"}) {
        mark = tk_read_file(MESSAGES).size();
        pid_t p = tk_start({"htk_probe", "-c", word});
        ASSERT_TRUE(logged(std::string("sent cmd=0x0") + (word[0] == 'z' ? "4" : "5")));
        // No result ends them: the probe monitors until stopped.
        ASSERT_TRUE(logged("[CAL] state=IDLE"));
        EXPECT_EQ(tk_exit_code(tk_stop(p, SIGTERM)), 0);
        EXPECT_TRUE(logged("Done."));
    }
    std::string cmds = tk_board("htk cmds");
    EXPECT_NE(cmds.find("cmds=4,5"), std::string::npos) << cmds;
}

TEST_F(Htk, SocketAnswersOneByteAndSurvivesBadClients)
{
    start_daemon();
    // A client that connects and says nothing is dropped; the next is served.
    int silent = tk_connect_unix(VQ_HTK_SOCK_PATH);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(sock_command(9), 1); // not a command: refused, never sent
    EXPECT_EQ(sock_command(0xFF), 1);
    EXPECT_EQ(sock_command(0), -1); // no reply, connection closed
    close(silent);
    EXPECT_TRUE(logged("htk_daemon: sock cmd=0x09 reply=1"));
    EXPECT_EQ(sock_command(4), 0);
    EXPECT_TRUE(logged("sent cmd=0x04"));
    std::string cmds = tk_board("htk cmds");
    EXPECT_EQ(cmds.substr(cmds.find("cmds=")), "cmds=4") << cmds;
}

TEST_F(Htk, DeadReaderDoesNotHangTheDaemon)
{
    start_daemon();
    board("raw 0x4000 0 0");
    pid_t reader = fork();
    if (reader == 0) {
        void *rec = shm_template_open(VQ_HTK_SHM_NAME, VQ_HTK_SHM_MAGIC, "reader");
        if (rec)
            shm_rwlock_rdlock(shm_template_lock(rec));
        _exit(rec ? 0 : 1); // dies holding the read lock
    }
    int status;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    ASSERT_EQ(tk_exit_code(status), 0);
    EXPECT_TRUE(logged("shm write lock timed out"));
    // The dead reader's hold is taken over: new values reach the record again.
    EXPECT_TRUE(logged("shm read lock held by 1 dead reader(s), taken over"));
    board("raw -16384 0 0");
    vq_htk_shm_t s;
    EXPECT_TRUE(wait_shm([](const vq_htk_shm_t &r) { return r.roll == -90.0f; }, &s));
    int32_t stamp = s.attitude_time;
    EXPECT_TRUE(wait_shm([stamp](const vq_htk_shm_t &r) { return r.attitude_time > stamp; }, &s));
    EXPECT_EQ(sock_command(4), 0); // the loop still runs
    EXPECT_TRUE(logged("sent cmd=0x04"));
    EXPECT_EQ(tk_exit_code(tk_stop(daemon, SIGTERM)), 0);
    daemon = -1;
    EXPECT_TRUE(logged("done."));
}

TEST_F(Htk, ProbeStopsWhileTheRecordStaysLocked)
{
    // A writer that never lets go (it died mid-update): the probe waits for the
    // lock but still ends on SIGTERM.
    void *rec = shm_template_create(VQ_HTK_SHM_NAME, VQ_HTK_SHM_MAGIC, "test");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(shm_rwlock_wrlock(shm_template_lock(rec)), 0);
    pid_t p = tk_start({"htk_probe"}, "/tmp/probe.out");
    ASSERT_GT(p, 0);
    ASSERT_TRUE(logged("HTK Debug: connected to daemon via shm"));
    EXPECT_EQ(tk_exit_code(tk_stop(p, SIGTERM)), 0);
    EXPECT_TRUE(logged("Done."));
    shm_template_unmap(rec);
}

TEST_F(Htk, RestartOverLeftoversAndCleanStop)
{
    board("silent on");
    // A leftover segment of another size and kind, and a stale socket path.
    ASSERT_EQ(tk_write_file(SHM_FILE, std::string(200, '\x5A')), 0);
    ASSERT_EQ(tk_write_file(VQ_HTK_SOCK_PATH, "stale"), 0);
    std::string out;
    EXPECT_EQ(probe({}, &out), 1);
    EXPECT_NE(out.find("vq_htk_shm_open: invalid magic\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot open shm. Is vq_htk_daemon running?"), std::string::npos) << out;

    start_daemon();
    struct stat st;
    ASSERT_EQ(stat(SHM_FILE, &st), 0);
    EXPECT_EQ(st.st_size, 108);
    bytes want(108, 0);
    want[0] = 0x30, want[1] = 0x4B, want[2] = 0x54, want[3] = 0x48;
    EXPECT_EQ(file_bytes(SHM_FILE, 0, 108), want);

    // A crash leaves both behind; the next start takes them over.
    EXPECT_EQ(tk_exit_code(tk_stop(daemon, SIGKILL)), 128 + SIGKILL);
    daemon = -1;
    EXPECT_EQ(probe({"-c", "acce"}, &out), 1);
    EXPECT_NE(out.find("connect to daemon: "), std::string::npos) << out;
    EXPECT_TRUE(logged("Daemon rejected command (reply=-1). Busy or not running?"));
    start_daemon();
    EXPECT_EQ(sock_command(4), 0);

    // Without frames the probe only waits for data (every 50th cycle, 5 s).
    mark = tk_read_file(MESSAGES).size();
    pid_t p = tk_start({"htk_probe"});
    EXPECT_TRUE(logged("HTK Debug: connected to daemon via shm"));
    EXPECT_TRUE(logged("[HTK] Waiting for data..."));
    EXPECT_EQ(tk_exit_code(tk_stop(p, SIGINT)), 0);
    EXPECT_FALSE(logged("[HTK] cmd=", 0));

    EXPECT_EQ(tk_exit_code(tk_stop(daemon, SIGTERM)), 0);
    daemon = -1;
    EXPECT_TRUE(logged("stopping..."));
    EXPECT_TRUE(logged("htk: stopped"));
    EXPECT_TRUE(logged("done."));
    EXPECT_FALSE(tk_wait_path(VQ_HTK_SOCK_PATH, true, 0));
    EXPECT_FALSE(tk_wait_path(SHM_FILE, true, 0));
}

TEST_F(Htk, CommandLinesAndStartFailures)
{
    struct {
        std::vector<std::string> argv;
        int code;
        const char *out;
    } cases[] = {
        {{"vq_htk_daemon", "-h"}, 0, "Usage: vq_htk_daemon [-d device]\n"},
        {{"vq_htk_daemon", "-x"}, 1, "Usage: vq_htk_daemon [-d device]\n"},
        {{"vq_htk_daemon", "-d", "/dev/ttyNONE"}, 1, ""},
        {{"htk_probe", "-h"}, 0, "HTK Debug Tool (shm/socket client, requires vq_htk_daemon)\nUsage: htk_probe [options]\n"},
        {{"htk_probe", "-q"}, 1, "  -c <cmd>  Calibration: acce/gyro/magn/zero/quit\n"},
        {{"htk_probe"}, 1, "vq_htk_shm_open: shm_open: No such file or directory"},
    };
    for (auto &c : cases) {
        unlink("/tmp/cmd.out");
        int rc = tk_exit_code(tk_wait_exit(tk_start(c.argv, "/tmp/cmd.out")));
        std::string out = tk_read_file("/tmp/cmd.out");
        EXPECT_EQ(rc, c.code) << c.argv.back();
        EXPECT_NE(out.find(c.out), std::string::npos) << c.argv.back() << ": " << out;
    }
    EXPECT_TRUE(logged("htk_uart_init: open: No such file or directory"));
    EXPECT_TRUE(logged("failed to start HTK thread"));
    EXPECT_FALSE(tk_wait_path(SHM_FILE, true, 0)); // nothing made before the line is open

    // A segment cut short (its creator died before sizing it) is refused, not read.
    ASSERT_EQ(tk_write_file(SHM_FILE, ""), 0);
    std::string out;
    EXPECT_EQ(probe({}, &out), 1);
    EXPECT_NE(out.find("vq_htk_shm_open: invalid magic\n"), std::string::npos) << out;

    start_daemon();
    EXPECT_EQ(probe({"-c", "ACCE"}, &out), 1);
    EXPECT_TRUE(logged("Unknown command: ACCE (valid: acce/gyro/magn/zero/quit)"));
}

TEST_F(Htk, SharedMemoryAndSocketFailures)
{
    // A directory in the segment's place: no shared memory, exit 1, line closed again.
    ASSERT_EQ(mkdir(SHM_FILE, 0755), 0);
    unlink("/tmp/cmd.out");
    int rc = tk_exit_code(tk_wait_exit(tk_start({"vq_htk_daemon"}, "/tmp/cmd.out")));
    EXPECT_EQ(rc, 1);
    EXPECT_NE(tk_read_file("/tmp/cmd.out").find("vq_htk_shm_create: shm_open: "), std::string::npos);
    EXPECT_TRUE(logged("failed to create shm"));
    EXPECT_TRUE(logged("htk: stopped"));
    ASSERT_EQ(rmdir(SHM_FILE), 0);

    // A directory in the socket's place: the daemon runs on without commands.
    ASSERT_EQ(mkdir(VQ_HTK_SOCK_PATH, 0755), 0);
    ASSERT_EQ(tk_write_file(std::string(VQ_HTK_SOCK_PATH) + "/keep", "x"), 0);
    daemon = tk_start({"vq_htk_daemon"}, "/tmp/cmd.out");
    EXPECT_TRUE(logged("socket server failed"));
    EXPECT_TRUE(logged("running. shm=/vq_htk_shm sock=/tmp/vq_htk.sock"));
    EXPECT_NE(tk_read_file("/tmp/cmd.out").find("htk_daemon: bind: "), std::string::npos);
    board("raw 0x4000 0 0");
    vq_htk_shm_t s;
    EXPECT_TRUE(wait_shm([](const vq_htk_shm_t &r) { return r.roll == 90.0f; }, &s));
    EXPECT_EQ(tk_exit_code(tk_stop(daemon, SIGTERM)), 0);
    daemon = -1;
    EXPECT_TRUE(tk_wait_path(std::string(VQ_HTK_SOCK_PATH) + "/keep", true, 0)); // not ours to remove
    tk_sh("rm -rf " VQ_HTK_SOCK_PATH);
}
