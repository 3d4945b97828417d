// The station-test program's start-up and modes in the board, built with stand-ins for
// its commands and items: options and exit codes, the device take-over, the link on the
// gadget serial port, the bench-menu fallback, a second instance taking over and the
// signals that end the serial and screen modes.
#include "stn_test_link.h"
#include "testkit.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#ifndef STN_PROGRAM
#define STN_PROGRAM "StationTest"
#endif

// Runs the program with args (and input on standard input); its output goes to out.
static int run(const std::string &args, std::string *out, const std::string &input = "")
{
    std::string cmd = "printf '" + input + "' | " STN_PROGRAM " " + args + " >/tmp/stn.out 2>/tmp/stn.err";
    int rc = tk_sh(cmd);
    if (out)
        *out = tk_read_file("/tmp/stn.out") + tk_read_file("/tmp/stn.err");
    return rc;
}

TEST(StnProgram, HelpAndBadOptions)
{
    struct {
        const char *args;
        int rc;
        const char *message;
    } cases[] = {
        {"-h", 0, ""},
        {"--help", 0, ""},
        {"--bogus", 1, ""},
        {"-x", 1, ""},
        {"-d", 1, ""},
        {"-b fast", 1, "[STN][E] bad baud rate: fast\n"},
        {"-b 9600baud", 1, "[STN][E] bad baud rate: 9600baud\n"},
        {"-r nine", 1, "[STN][E] bad item number: nine\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.args, nullptr), c.rc) << c.args;
        EXPECT_EQ(tk_read_file("/tmp/stn.err"), std::string(c.message) + stn_test_usage(STN_PROGRAM)) << c.args;
        EXPECT_EQ(tk_read_file("/tmp/stn.out"), "") << c.args;
    }
}

TEST(StnProgram, ListTakesTheDeviceOverFirst)
{
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/video_input", "0\n"), 0);
    ASSERT_EQ(tk_write_file("/sys/bus/spi/devices/spi0.0/osd_out1_enable", "1\n"), 0);
    ASSERT_EQ(tk_sh("cp /bin/sleep /tmp/visor_menu_app"), 0);
    pid_t menu = tk_start({"/tmp/visor_menu_app", "600"});
    ASSERT_GT(menu, 0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(menu) + "/comm", "visor_menu_app"));

    std::string out;
    ASSERT_EQ(run("-l", &out), 0) << out;
    // The list comes last on standard output; names are padded to 20 bytes.
    const std::string list = "Registered items: 3\n"
                             "  0x03  时钟测试          (Clock)\n"
                             "  0x09  按键测试          (Keys)\n"
                             "  0x16  图传测试          (FPV Link)\n";
    std::string listed = tk_read_file("/tmp/stn.out");
    ASSERT_GE(listed.size(), list.size()) << out;
    EXPECT_EQ(listed.substr(listed.size() - list.size()), list) << out;
    EXPECT_NE(out.find("[STN][W] killed visor_menu_app pid=" + std::to_string(menu) + "\n"), std::string::npos) << out;
    EXPECT_NE(tk_wait_exit(menu), -1);
    EXPECT_EQ(tk_read_file("/sys/bus/spi/devices/spi0.0/video_input"), "1");
    EXPECT_EQ(tk_read_file("/sys/bus/spi/devices/spi0.0/osd_out1_enable"), "0");
    EXPECT_EQ(tk_read_file("/sys/bus/i2c/devices/i2c-3/3-0030/hw_reset"), "1");

    // The start-up lines in their order, the mode chosen last.
    const char *steps[] = {
        "[STN][I] StationTest starting >>>>>>>>>>>>> (pid=",
        "[STN][W] pixel_shifter not running or kill failed\n",
        "[STN][W] vq_rgbled_cli preset purple failed rc=1\n",
        "[STN][W] vq_rgbled_cli effect static failed rc=1\n",
        "[STN][I] osd_out1_enable -> 0\n",
        "[STN][I] video_input -> 1 (SoC)\n",
        "[STN][I] fpga hw_reset pulsed\n",
        "[STN][I] fake: storage_init\n",
        "[STN][W] storage_init failed (non-fatal)\n",
        "[STN][I] fake: calib_dump\n",
        "[STN][I] registered 3 test items\n",
    };
    std::string err = tk_read_file("/tmp/stn.err"), std_out = tk_read_file("/tmp/stn.out");
    size_t at_out = 0, at_err = 0;
    for (const char *s : steps) {
        std::string &text = s[6] == 'I' ? std_out : err;
        size_t &at = s[6] == 'I' ? at_out : at_err;
        size_t found = text.find(s, at);
        EXPECT_NE(found, std::string::npos) << s << "\n" << out;
        if (found != std::string::npos)
            at = found;
    }
}

TEST(StnProgram, RunOneItem)
{
    struct {
        const char *args;
        int rc;
        const char *line;
    } cases[] = {
        {"-r 0x09", 0, "[STN][I] >>> [0x09] 按键测试 (Keys) [MANUAL]\n"},
        {"-r 9", 0, "[STN][I] >>> [0x09]"},
        {"-r 011", 0, "[STN][I] >>> [0x09]"},
        {"--run=0x109", 0, "[STN][I] >>> [0x09]"},
        {"--run 0x03", 2, "[STN][I] <<< [0x03] FAIL ("},
        {"-r 0x55", 1, "[STN][E] no such ft=0x55\n"},
        {"-r 0x09 -u", 0, "[STN][I] >>> [0x09]"},
        {"-c -r 0x03", 2, "[STN][I] >>> [0x03]"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(run(c.args, &out), c.rc) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("Registered items"), std::string::npos) << c.args;
    }
    // What the item left running is waited for and ends with the program.
    std::string out;
    EXPECT_EQ(run("-r 0x09", &out), 0);
    EXPECT_LT(out.find("[STN][I] <<< [0x09]"), out.find("[STN][I] fake: test_cmd_finish_run\n")) << out;
    EXPECT_NE(out.find("[STN][I] fake: test_cmd_finish_run\n"), std::string::npos) << out;
    EXPECT_EQ(run("-l -r 0x03", &out), 0);
    EXPECT_NE(out.find("Registered items: 3\n"), std::string::npos);
    EXPECT_EQ(out.find(">>> [0x03]"), std::string::npos) << out;
}

TEST(StnProgram, BenchMenu)
{
    std::string out;
    EXPECT_EQ(run("-c", &out, "2\\nq\\n"), 0) << out;
    EXPECT_NE(out.find("===== StationTest CLI ====="), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][I] >>> [0x09]"), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][I] fake: test_cmd_stop_all\n"), std::string::npos) << out;

    // A port that cannot be opened falls back to the menu and ends with 1.
    EXPECT_EQ(run("-d /dev/ttyNONE", &out, "q\\n"), 1) << out;
    EXPECT_NE(out.find("[STN][E] serial_open(/dev/ttyNONE): No such file or directory\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][E] cannot open /dev/ttyNONE @ 115200 — falling back to CLI\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  q) quit\n> "), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][I] fake: test_cmd_stop_all\n"), std::string::npos) << out;
}

TEST(StnProgram, SerialLinkUntilSigterm)
{
    pid_t stn = -1;
    int pc = stn_test_start_linked({STN_PROGRAM, "-b", "200000"}, "/tmp/link.out", &stn);
    ASSERT_GE(pc, 0);
    EXPECT_TRUE(tk_wait_text("/tmp/link.out", "[STN][I] serial_open: /dev/ttyGS0 @ 200000 (fd="));

    // FT frame for item 0x09: its reply byte 'K' gets the PASS status in front.
    stn_test_send(pc, {0xAA, 0x55, 0x00, 0x05, 0x01, 0x09, 0x03, 0x71, 0x57});
    EXPECT_EQ(stn_test_receive(pc, 11), (bytes_t{0xAA, 0x55, 0x00, 0x07, 0x01, 0x09, 0x83, 0x00, 0x4B, 0xD3, 0x8F}));
    // Info frames: a no-reply request, then one that the stand-in answers.
    stn_test_send(pc, {0xFF, 0xAA, 0x02, 0x21, 0x30, 0x00, 0xAA, 0xFF});
    stn_test_send(pc, {0xFF, 0xAA, 0x01, 0x24, 0x45, 0x00, 0xAA, 0xFF});
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x45, 0x01, 0x24, 0xAA, 0xFF}));
    EXPECT_TRUE(tk_wait_text("/tmp/link.out", "[STN][W] lvgl_thread: running\n"));

    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
    std::string out = tk_read_file("/tmp/link.out");
    EXPECT_NE(out.find("[STN][W] fake: stn_hal_deinit\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][W] lvgl_thread: exited\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][I] exit rc=0\n"), std::string::npos) << out;
    EXPECT_LT(out.find("[STN][I] fake: test_cmd_stop_all\n"), out.find("[STN][I] exit rc=0\n")) << out;
    close(pc);
}

// A rate outside the table, zero and negative ones too, opens the line at 115200 and the
// log shows the rate asked for.
TEST(StnProgram, RatesOutsideTheTableOpenAt115200)
{
    for (const char *rate : {"0", "-1", "-115200", "1234"}) {
        SCOPED_TRACE(rate);
        pid_t stn = -1;
        int pc = stn_test_start_linked({STN_PROGRAM, "-b", rate}, "/tmp/rate.out", &stn);
        ASSERT_GE(pc, 0) << tk_read_file("/tmp/rate.out");
        std::string out = tk_read_file("/tmp/rate.out");
        EXPECT_NE(out.find(std::string("[STN][I] serial_open: /dev/ttyGS0 @ ") + rate + " (fd="), std::string::npos)
            << out;
        struct termios t;
        ASSERT_EQ(tcgetattr(pc, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), (speed_t)B115200);
        EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
        close(pc);
        unlink("/tmp/rate.out");
    }
}

// A PC that sends requests and never reads the answers: once the line takes no more
// answers the program stops reading; a stop still ends it as a stop does.
TEST(StnProgram, StopEndsTheLinkWhileThePcReadsNoAnswers)
{
    pid_t stn = -1;
    int pc = stn_test_start_linked({STN_PROGRAM}, "/tmp/deaf.out", &stn);
    ASSERT_GE(pc, 0);
    ASSERT_EQ(fcntl(pc, F_SETFL, fcntl(pc, F_GETFL) | O_NONBLOCK), 0);
    const uint8_t request[] = {0xFF, 0xAA, 0x01, 0x20, 0x01, 0x00, 0xAA, 0xFF}; // answered with 9 bytes
    std::string chunk;
    for (int i = 0; i < 256; i++)
        chunk.append((const char *)request, sizeof request);
    bool stalled = false;
    for (size_t sent = 0; !stalled && sent < 64u << 20;) {
        ssize_t n = write(pc, chunk.data(), chunk.size());
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        ASSERT_EQ(errno, EAGAIN);
        struct pollfd p = {pc, POLLOUT, 0};
        stalled = poll(&p, 1, 1000) == 0; // the program has stopped taking requests
    }
    ASSERT_TRUE(stalled);
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
    std::string out = tk_read_file("/tmp/deaf.out");
    EXPECT_NE(out.find("[STN][I] exit rc=0\n"), std::string::npos) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    close(pc);
    unlink("/tmp/deaf.out");
}

TEST(StnProgram, SecondInstanceTakesOver)
{
    pid_t first = -1;
    int pc = stn_test_start_linked({STN_PROGRAM}, "/tmp/first.out", &first);
    ASSERT_GE(pc, 0);
    std::string out;
    EXPECT_EQ(run("-l", &out), 0) << out;
    EXPECT_NE(out.find("[STN][W] killed running StationTest pid=" + std::to_string(first) + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("killed running StationTest pid=" + std::to_string(first) + "\n") ,
              out.rfind("killed running StationTest pid="))
        << "only the first instance is stopped\n" << out;
    EXPECT_NE(tk_wait_exit(first), -1);
    close(pc);

    // A bench menu that waits for a line ends by its way out on the take-over's SIGTERM.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    pid_t menu = fork();
    if (menu == 0) {
        dup2(input[0], 0);
        int log = open("/tmp/menu.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execlp(STN_PROGRAM, STN_PROGRAM, "-c", (char *)nullptr);
        _exit(127);
    }
    close(input[0]);
    ASSERT_TRUE(tk_wait_text("/tmp/menu.out", "  q) quit\n> "));
    EXPECT_EQ(run("-l", &out), 0) << out;
    EXPECT_NE(out.find("[STN][W] killed running StationTest pid=" + std::to_string(menu) + "\n"), std::string::npos)
        << out;
    // The rest note is put back once the instance is stopped (both lines on standard error).
    size_t restored = out.find("[STN][W] fake: stn_items_restore\n");
    EXPECT_NE(restored, std::string::npos) << out;
    EXPECT_LT(out.find("killed running StationTest pid=" + std::to_string(menu)), restored) << out;
    EXPECT_EQ(tk_exit_code(tk_wait_exit(menu)), 0) << tk_read_file("/tmp/menu.out");
    EXPECT_NE(tk_read_file("/tmp/menu.out").find("[STN][I] fake: test_cmd_stop_all\n"), std::string::npos);
    close(input[1]);
}

// Started from a terminal (the operator's shell), the program still finds the menu and
// an instance that run without one, as the board's ps lists every process.
TEST(StnProgram, TakeOverFromATerminalFindsEveryInstance)
{
    pid_t first = -1;
    int pc = stn_test_start_linked({STN_PROGRAM}, "/tmp/on_tty.out", &first);
    ASSERT_GE(pc, 0);
    ASSERT_EQ(tk_sh("cp /bin/sleep /tmp/visor_menu_app"), 0);
    pid_t menu = tk_start({"/tmp/visor_menu_app", "600"});
    ASSERT_GT(menu, 0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(menu) + "/comm", "visor_menu_app"));

    // ps lists both, in the board's columns, to a caller on a terminal.
    std::string listed;
    ASSERT_EQ(tk_sh("script -qec ps /dev/null | tr -d '\\r'", &listed), 0);
    EXPECT_EQ(listed.rfind("  PID USER       VSZ STAT COMMAND\n", 0), 0u) << listed;
    // Each line: PID, USER, VSZ (kB; a sanitizer build's larger sizes in a unit), STAT
    // and the whole command line.
    for (pid_t pid : {menu, first}) {
        std::string status = tk_read_file("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("VmSize:");
        EXPECT_NE(at, std::string::npos) << status;
        if (at == std::string::npos)
            continue;
        char head[32], vsz[16];
        snprintf(head, sizeof head, "\n%5d %-8s ", (int)pid, "root");
        snprintf(vsz, sizeof vsz, "%5ld", atol(status.c_str() + at + 7));
        std::string tail = std::string(" S    ") + (pid == menu ? "/tmp/visor_menu_app 600\n" : STN_PROGRAM "\n");
        size_t line = listed.find(head);
        ASSERT_NE(line, std::string::npos) << head << "\n" << listed;
        std::string shown = listed.substr(line + strlen(head), 5);
        if (strlen(vsz) == 5) {
            EXPECT_EQ(shown, vsz) << listed;
        } else {
            EXPECT_EQ(shown.find_first_of("mgt"), 4u) << shown;
        }
        EXPECT_EQ(listed.compare(line + strlen(head) + 5, tail.size(), tail), 0) << listed;
    }

    std::string out;
    EXPECT_EQ(tk_sh("script -qec '" STN_PROGRAM " -l' /dev/null", &out), 0) << out;
    EXPECT_NE(out.find("[STN][W] killed running StationTest pid=" + std::to_string(first)), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][W] killed visor_menu_app pid=" + std::to_string(menu)), std::string::npos) << out;
    for (pid_t pid : {first, menu})
        if (tk_wait_exit(pid) == -1) {
            ADD_FAILURE() << pid << " still runs";
            tk_stop(pid, SIGKILL);
        }
    close(pc);
}

// The board's ps: one line per process, also for a command line with a newline in it
// (shown as '?'), and a zombie's state is plain "Z".
TEST(StnProgram, BoardPsListsEveryProcessOnALineOfItsOwn)
{
    pid_t odd = tk_start({"/bin/sh", "-c", "sleep 600", "two\nlines"});
    ASSERT_GT(odd, 0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(odd) + "/cmdline", "two"));
    pid_t zombie = fork();
    if (zombie == 0)
        _exit(0);
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(zombie) + "/status", "State:\tZ"));
    std::string listed;
    ASSERT_EQ(tk_sh("ps", &listed), 0);
    char head[32];
    snprintf(head, sizeof head, "\n%5d ", (int)odd);
    size_t at = listed.find(head);
    ASSERT_NE(at, std::string::npos) << listed;
    std::string line = listed.substr(at + 1, listed.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.substr(line.size() - 31), " /bin/sh -c sleep 600 two?lines") << line;
    snprintf(head, sizeof head, "\n%5d ", (int)zombie);
    at = listed.find(head);
    ASSERT_NE(at, std::string::npos) << listed;
    line = listed.substr(at + 1, listed.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.substr(20), " Z    [" + std::string(program_invocation_short_name).substr(0, 15) + "]") << line;
    waitpid(zombie, nullptr, 0);
    tk_stop(odd, SIGKILL);
}

TEST(StnProgram, TakeOverSparesProcessesMerelyNamedLikeItsTargets)
{
    // ps lists them, and grep finds the names in theirs; only /proc/PID/comm tells.
    std::vector<pid_t> bystanders;
    for (const char *name : {"StationTest_logger", "visor_menu_app_tail", "my_StationTest"}) {
        ASSERT_EQ(tk_sh(std::string("cp /bin/sleep /tmp/") + name), 0);
        pid_t pid = tk_start({std::string("/tmp/") + name, "600"});
        ASSERT_GT(pid, 0);
        bystanders.push_back(pid);
    }
    ASSERT_TRUE(tk_wait_text("/proc/" + std::to_string(bystanders[0]) + "/comm", "StationTest_log"));
    std::string out;
    ASSERT_EQ(run("-l", &out), 0) << out;
    for (pid_t pid : bystanders) {
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << pid << " was stopped\n" << out;
        EXPECT_EQ(out.find("pid=" + std::to_string(pid) + "\n"), std::string::npos) << out;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST(StnProgram, SignalEndsScreensOnlyMode)
{
    pid_t stn = tk_start({STN_PROGRAM, "-u"}, "/tmp/ui.out");
    ASSERT_GT(stn, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/ui.out", "[STN][W] fake: stn_ui_build_main\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGINT)), 0);
    std::string out = tk_read_file("/tmp/ui.out");
    EXPECT_NE(out.find("[STN][W] fake: stn_hal_deinit\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][I] fake: test_cmd_stop_all\n"), std::string::npos) << out;
}

TEST(StnProgram, SignalDuringStartUpStillEndsCleanly)
{
    // The stop arrives before the screens exist: it must not be lost when they start.
    std::string slave;
    int pc = tk_pty_open(slave, "/dev/ttyGS0");
    ASSERT_GE(pc, 0);
    const std::vector<std::string> modes[] = {{STN_PROGRAM}, {STN_PROGRAM, "-u"}};
    for (const auto &argv : modes) {
        tk_sh("rm -f /tmp/early.out");
        pid_t stn = tk_start(argv, "/tmp/early.out");
        ASSERT_GT(stn, 0);
        ASSERT_TRUE(tk_wait_text("/tmp/early.out", "StationTest starting"));
        EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << argv.size() << "\n" << tk_read_file("/tmp/early.out");
    }
    close(pc);
}
