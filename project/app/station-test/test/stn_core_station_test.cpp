// The real StationTest program in the board: its command line and exit codes with the
// real item table, the link on the gadget serial port (/dev/ttyGS0), the bench-menu
// fallback, a second instance taking over, and SIGTERM ending the serial mode.
#include "stn_test_link.h"
#include "testkit.h"

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

// Runs the program from the search path with args and input; stdout and stderr apart.
static int run(const std::string &args, std::string *out, std::string *err, const std::string &input = "")
{
    int rc = tk_sh("printf '" + input + "' | StationTest " + args + " >/tmp/stn.out 2>/tmp/stn.err");
    *out = tk_read_file("/tmp/stn.out");
    *err = tk_read_file("/tmp/stn.err");
    return rc;
}

TEST(StationTest, CommandLine)
{
    std::string out, err;
    EXPECT_EQ(run("-h", &out, &err), 0);
    EXPECT_EQ(err, stn_test_usage("StationTest"));
    EXPECT_EQ(run("--no-such-option", &out, &err), 1);
    EXPECT_EQ(err, stn_test_usage("StationTest"));
    EXPECT_EQ(out, "");

    EXPECT_EQ(run("-l", &out, &err), 0) << err;
    size_t list = out.find("Registered items: 26\n");
    ASSERT_NE(list, std::string::npos) << out;
    EXPECT_NE(out.find("  0x01  ", list), std::string::npos) << out;
    EXPECT_NE(out.find("(MIPI Src Link)\n", list), std::string::npos) << out;
    EXPECT_NE(out.find("[STN][I] registered 26 test items\n"), std::string::npos) << out;
}

TEST(StationTest, RunOneItemByNumber)
{
    // The Clock item's check needs the PC's time: without a payload it fails at once.
    struct {
        const char *value;
        int rc;
    } cases[] = {{"3", 2}, {"0x03", 2}, {"03", 2}, {"0x103", 2}, {"0x55", 1}};
    for (const auto &c : cases) {
        std::string out, err;
        EXPECT_EQ(run(std::string("-r ") + c.value, &out, &err), c.rc) << c.value << "\n" << out << err;
        if (c.rc == 2)
            EXPECT_NE(out.find("[STN][I] <<< [0x03] FAIL ("), std::string::npos) << c.value << "\n" << out;
        else
            EXPECT_NE(err.find("[STN][E] no such ft=0x55\n"), std::string::npos) << err;
    }
}

TEST(StationTest, FallsBackToTheBenchMenu)
{
    std::string out, err;
    EXPECT_EQ(run("-d /dev/ttyNONE", &out, &err, "q\\n"), 1);
    EXPECT_NE(err.find("[STN][E] cannot open /dev/ttyNONE @ 115200 — falling back to CLI\n"), std::string::npos)
        << err;
    EXPECT_NE(out.find("===== StationTest CLI =====\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 26) [0x1A] "), std::string::npos) << out;
}

TEST(StationTest, LinkOnTheGadgetPortUntilSigterm)
{
    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/link.out", &stn);
    ASSERT_GE(pc, 0);

    // An FT frame for an FT no item has: the one-byte reply 0x05.
    const bytes_t unknown_ft = {0xAA, 0x55, 0x00, 0x05, 0x22, 0x55, 0x02, 0xF5, 0x32};
    stn_test_send(pc, unknown_ft);
    EXPECT_EQ(stn_test_receive(pc, 10), (bytes_t{0xAA, 0x55, 0x00, 0x06, 0x22, 0x55, 0x82, 0x05, 0xC6, 0x87}));
    // An info request the device does not know: an empty info reply.
    const bytes_t unknown_info = {0xFF, 0xAA, 0x01, 0x20, 0x99, 0x00, 0xAA, 0xFF};
    stn_test_send(pc, unknown_info);
    EXPECT_EQ(stn_test_receive(pc, 8), (bytes_t{0xFF, 0xAA, 0x03, 0x20, 0x99, 0x00, 0xAA, 0xFF}));

    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
    std::string log = tk_read_file("/tmp/link.out");
    EXPECT_NE(log.find("[STN][I] exit rc=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[STN][W] lvgl_thread: exited\n"), std::string::npos) << log;
    close(pc);
}

TEST(StationTest, SecondInstanceStopsTheFirst)
{
    pid_t first = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/first.out", &first);
    ASSERT_GE(pc, 0);
    std::string out, err;
    EXPECT_EQ(run("-l", &out, &err), 0) << err;
    EXPECT_NE(err.find("[STN][W] killed running StationTest pid=" + std::to_string(first) + "\n"), std::string::npos)
        << err;
    EXPECT_NE(tk_wait_exit(first), -1);
    close(pc);
}
