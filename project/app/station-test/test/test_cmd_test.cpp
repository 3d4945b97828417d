// Test commands on the simulated board with stand-in items registered in the real test
// manager: the SUBCMD table, run-all and aging with their skip rules, the power test and
// the 3D auto-exit through the real vq_devctl, the optical marker, the video player kill
// and display hand-back, and the reply bytes.
#include "cmd_test_link.h"
#include "items_fake.h"
#include "stn_cmds.h"
#include "stn_parts.h"
#include "test_mgr.h"
#include "testkit.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#define SPLIT "/sys/bus/spi/devices/spi0.0/split_enable"

// What the stand-in items saw: FT and payload of each run, in order.
static std::vector<std::string> runs;
static int result_of[256];                 // test_result_t + 1 per FT (0: PASS)
static std::string resp_of[256];           // reply bytes per FT
static pid_t last_player = -1;

static int fake_run(const test_item_t *item, test_ctx_t *ctx)
{
    char head[8];
    snprintf(head, sizeof head, "%02X:", item->sub_cmd);
    runs.push_back(head + std::string((const char *)ctx->payload, ctx->payload ? ctx->payload_len : 0) +
                   (ctx->payload ? "" : "(null)") + (ctx->op == 3 && ctx->fd == -1 ? "" : "!ctx"));
    const std::string &r = resp_of[item->sub_cmd];
    memcpy(ctx->resp, r.data(), r.size());
    ctx->resp_len = (uint32_t)r.size();
    if (item->sub_cmd == 0x08 && !result_of[0x08]) { // a passing Video Link leaves its player running
        pid_t pid = fork();
        if (pid == 0) {
            execlp("sleep", "sleep", "60", (char *)nullptr);
            _exit(127);
        }
        g_player_pid = last_player = pid;
    }
    if (item->sub_cmd == 0x07)
        g_3d_active = 1;
    test_set_result(ctx, result_of[item->sub_cmd] ? result_of[item->sub_cmd] - 1 : PASS, "msg", "detail");
    return 0;
}

#define ITEM(ft, name, flags) {ft, name, name, flags, fake_run}
static const test_item_t items[] = {
    ITEM(0x02, "Backlight", TEST_FLAG_MANUAL), ITEM(0x04, "Display", TEST_FLAG_MANUAL),
    ITEM(0x05, "SD Card", 0),                  ITEM(0x06, "Power 2D", TEST_FLAG_EXT_HW),
    ITEM(0x07, "Power 3D", TEST_FLAG_EXT_HW),  ITEM(0x16, "FPV Link", TEST_FLAG_EXT_HW | TEST_FLAG_LONG),
    ITEM(0x08, "Video Link", TEST_FLAG_MANUAL), ITEM(0x09, "Keys", TEST_FLAG_MANUAL | TEST_FLAG_LONG),
    ITEM(0x0C, "ESP82", TEST_FLAG_LONG),       ITEM(0x0E, "Buzzer", TEST_FLAG_MANUAL),
    ITEM(0x17, "DDR", TEST_FLAG_LONG),
};

class TestCmd : public ::testing::Test {
  protected:
    static pid_t sim, daemon;
    test_link_t link;
    static void SetUpTestSuite()
    {
        for (const auto &item : items)
            test_mgr_register(&item);
        ASSERT_TRUE(test_board_start(&sim, &daemon));
    }
    static void TearDownTestSuite() { test_board_stop(sim, daemon); }
    void SetUp() override
    {
        ASSERT_TRUE(test_link_open(&link));
        runs.clear();
        memset(result_of, 0, sizeof result_of);
        for (auto &r : resp_of)
            r.clear();
        items_fake = items_fake_t{};
    }
    void TearDown() override { test_link_close(&link); }
    // One request; the reply read back (LEN + 8 bytes, LEN from the reply's sixth byte).
    std::string run(uint8_t sc, const std::string &data = "", uint8_t cmd = 0x24)
    {
        info_frame_t f = test_frame(0x01, cmd, sc, std::vector<uint8_t>(data.begin(), data.end()));
        test_cmd_dispatch(link.slave, &f);
        std::string head = test_link_read(&link, 6);
        if (head.size() < 17)
            return head;
        unsigned len = std::stoul(head.substr(15, 2), nullptr, 16);
        return head + " " + test_link_read(&link, len + 2);
    }
};
pid_t TestCmd::sim = -1;
pid_t TestCmd::daemon = -1;

static std::string reply(uint8_t sc, uint8_t flag, const std::string &data = "")
{
    std::string b = {(char)0xFF, (char)0xAA, 0x03, 0x24, (char)sc, (char)(data.size() + 1), (char)flag};
    return test_hex(b + data + "\xAA\xFF");
}

TEST_F(TestCmd, SubcommandTableRunsTheItemAndAnswersItsReply)
{
    resp_of[0x0E] = "OK";
    EXPECT_EQ(run(0x49, "\x01\x02"), reply(0x49, 1, "OK"));
    EXPECT_EQ(run(0x61), reply(0x61, 1, "OK"));
    EXPECT_EQ(runs, (std::vector<std::string>{std::string("0E:\x01\x02", 5), "0E:(null)"}));

    resp_of[0x04] = std::string(1, '\0'); // a lone zero byte counts as no reply
    EXPECT_EQ(run(0x52), reply(0x52, 1));
    result_of[0x05] = FAIL + 1;
    resp_of[0x05] = std::string(128, 'x'); // too long for the reply: the flag only
    EXPECT_EQ(run(0x57), reply(0x57, 0));
    resp_of[0x05] = std::string(127, 'y');
    result_of[0x05] = SKIP + 1;
    EXPECT_EQ(run(0x57), reply(0x57, 0, std::string(127, 'y')));
    EXPECT_EQ(run(0x4D), reply(0x4D, 0)); // Fan: no such item registered
    EXPECT_EQ(run(0x41), reply(0x41, 0)); // not in the table
    EXPECT_EQ(run(0x45, "", 0x20), reply(0x45, 0)); // not a test command
    // Every request stopped the background work first.
    EXPECT_EQ(items_fake.buzzer_stops, 8);
    EXPECT_EQ(items_fake.led_stops, 8);
    EXPECT_EQ(items_fake.bl_stops, 8);
}

TEST_F(TestCmd, RunAllSkipsExternalHardwareAndAgingRunsTheLongItems)
{
    EXPECT_EQ(run(0x40), reply(0x40, 1));
    EXPECT_EQ(runs, (std::vector<std::string>{"02:(null)", "04:(null)", "05:(null)", "08:(null)", "09:(null)",
                                              "0C:(null)", "0E:(null)", "17:(null)"}));
    runs.clear();
    result_of[0x0C] = ERROR + 1;
    EXPECT_EQ(run(0x5A), reply(0x5A, 0));
    EXPECT_EQ(runs, (std::vector<std::string>{"09:(null)", "0C:(null)", "17:(null)"}));
    runs.clear();
    result_of[0x0C] = 0;
    result_of[0x02] = UNTEST + 1;
    EXPECT_EQ(run(0x40), reply(0x40, 0));
}

TEST_F(TestCmd, PowerTestKeepsThreeDUntilAnotherCommand)
{
    g_3d_active = 0;
    EXPECT_EQ(run(0x5C), reply(0x5C, 1));
    EXPECT_EQ(run(0x5C, "\x02"), reply(0x5C, 1));
    EXPECT_EQ(run(0x5C, "\x01\x09"), reply(0x5C, 1));
    EXPECT_EQ(runs, (std::vector<std::string>{"06:(null)", "06:\x02", "07:\x01\x09"}));
    EXPECT_EQ(g_3d_active, 1);
    g_power_img_req = 1;
    ASSERT_EQ(tk_write_file(SPLIT, "1"), 0);
    EXPECT_EQ(run(0x5C), reply(0x5C, 1));
    EXPECT_EQ(g_3d_active, 1) << "a power test leaves 3D on";
    EXPECT_EQ(g_power_img_req, 1);
    EXPECT_EQ(tk_read_file(SPLIT), "1");

    EXPECT_EQ(run(0x45), reply(0x45, 1));
    EXPECT_EQ(g_3d_active, 0);
    EXPECT_EQ(g_power_img_req, 0);
    EXPECT_TRUE(tk_wait_equal(SPLIT, "0")) << "3D mode turned off through vq_devctl";
}

TEST_F(TestCmd, OpticsStartMarksAndOtherTestCommandsUnmark)
{
    unlink(OPTICAL_MARKER);
    EXPECT_EQ(run(0x58), reply(0x58, 1));
    struct stat st;
    ASSERT_EQ(stat(OPTICAL_MARKER, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(runs.empty());
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, OPTICAL_MARKER, old, 0), 0);
    EXPECT_EQ(run(0x58), reply(0x58, 1));
    ASSERT_EQ(stat(OPTICAL_MARKER, &st), 0);
    EXPECT_GT(st.st_mtime, 1000) << "a second start refreshes the time";
    EXPECT_EQ(run(0x40), reply(0x40, 1));
    EXPECT_NE(access(OPTICAL_MARKER, F_OK), 0);
    EXPECT_EQ(run(0x58), reply(0x58, 1));
    EXPECT_EQ(run(0x5C), reply(0x5C, 1));
    EXPECT_NE(access(OPTICAL_MARKER, F_OK), 0) << "the power test removes it too";
}

static bool child_gone(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0 || kill(pid, 0) != 0; }

TEST_F(TestCmd, TheNextCommandKillsTheVideoPlayerAndTakesTheDisplayBack)
{
    EXPECT_EQ(run(0x5B), reply(0x5B, 1));
    pid_t first = last_player;
    ASSERT_GT(first, 0);
    EXPECT_EQ(g_player_pid, first);
    EXPECT_EQ(items_fake.resumes, 0);

    // Video Link again: the old player is killed, the display stays with the new one.
    EXPECT_EQ(run(0x5B), reply(0x5B, 1));
    EXPECT_TRUE(child_gone(first));
    EXPECT_EQ(items_fake.resumes, 0);
    pid_t second = last_player;
    ASSERT_NE(second, first);

    EXPECT_EQ(run(0x45), reply(0x45, 1));
    EXPECT_TRUE(child_gone(second));
    EXPECT_EQ(g_player_pid, -1);
    EXPECT_EQ(items_fake.resumes, 1);
    EXPECT_EQ(run(0x45), reply(0x45, 1));
    EXPECT_EQ(items_fake.resumes, 1) << "no player, no hand-back";
}

TEST_F(TestCmd, AVideoLinkThatStartsNoPlayerGivesTheKilledPlayersDisplayBack)
{
    EXPECT_EQ(run(0x5B), reply(0x5B, 1));
    pid_t first = last_player;
    ASSERT_GT(first, 0);
    // The next Video Link fails before its player runs (a missing sample): nothing holds
    // the display any more, so it comes back once the item has ended.
    result_of[0x08] = ERROR + 1;
    EXPECT_EQ(run(0x5B, "/tmp/none.mp4"), reply(0x5B, 0));
    EXPECT_TRUE(child_gone(first));
    EXPECT_EQ(g_player_pid, -1);
    EXPECT_EQ(items_fake.resumes, 1);
    EXPECT_EQ(run(0x5B, "/tmp/none.mp4"), reply(0x5B, 0));
    EXPECT_EQ(items_fake.resumes, 1) << "no player was killed: nothing to give back";
}

// TYPE 0x02 runs the item and sends nothing, so the log tells of no reply either.
TEST_F(TestCmd, NoReplyForTypeTwo)
{
    info_frame_t f = test_frame(0x02, 0x24, 0x45, {});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    test_cmd_dispatch(-1, &f);
    std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(runs, (std::vector<std::string>{"09:(null)"}));
    EXPECT_EQ(test_link_drain(&link), "");
    EXPECT_EQ(log.find("[TX]"), std::string::npos) << log;
    EXPECT_NE(log.find("run_ft: <<< DONE  FT=0x09 result=PASS(1)"), std::string::npos) << log;
}
