// The station-test program with its real items in the board: the item list, one item run
// from the command line, and items run by FT frames on the gadget serial port with the
// reply bytes the PC sees.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "devctl_client.h"
#include "fake_server.h"
#include "rgbled_client.h"
#include "stn_test_link.h"
#include "testkit.h"
#include "thumb_clip.h"

namespace {

bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

// CRC-16/CCITT-FALSE of the FT frames, the PC's own.
uint16_t pc_crc(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    while (n--) {
        crc ^= (uint16_t)(*p++ << 8);
        for (int i = 0; i < 8; i++)
            crc = (uint16_t)(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

// AA 55 L(be) addr FT OP payload CRC(be); addr 1.
bytes_t ft_frame(uint8_t ft, uint8_t op, const std::string &payload)
{
    size_t len = payload.size() + 5;
    std::string head = {(char)0xAA, 0x55, (char)(len >> 8), (char)len, 0x01, (char)ft, (char)op};
    std::string text = head + payload;
    bytes_t b(text.begin(), text.end());
    uint16_t crc = pc_crc(b.data() + 4, b.size() - 4);
    b.push_back((uint8_t)(crc >> 8));
    b.push_back((uint8_t)crc);
    return b;
}

// The pids of the running video players, one per line.
std::string players()
{
    std::string out;
    tk_sh("pgrep -x dvr_player", &out);
    return out;
}

// Waits (bounded) until no video player runs.
bool no_players()
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 50) {
        if (players().empty())
            return true;
        usleep(50 * 1000);
    }
    return false;
}

TEST(StationItemsProgram, ListsTheTwentySixItemsAndRunsOne)
{
    std::string out;
    ASSERT_EQ(tk_sh("StationTest -l 2>/dev/null", &out), 0);
    EXPECT_TRUE(has(out, "Registered items: 26\n")) << out;
    EXPECT_TRUE(has(out, "  0x18  ESP82 SMT             (ESP82_SMT)\n")) << out;
    EXPECT_LT(out.find("(Flash)"), out.find("(Backlight)"));
    EXPECT_LT(out.find("(FPV Link)"), out.find("(Video Link)")); // table order, not number order
    EXPECT_LT(out.find("(LT9711)"), out.find("(MIPI Src Link)"));

    // The clock's check has no PC time from the command line: not PASS, exit 2.
    EXPECT_EQ(tk_sh("StationTest -r 0x03 >/tmp/run.out 2>&1"), 2);
    EXPECT_TRUE(has(tk_read_file("/tmp/run.out"), "msg=时钟 payload < 4B | 需要 4B LE epoch"));
}

TEST(StationItemsProgram, ItemsAnswerFtFramesOnTheLink)
{
    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/link.out", &stn);
    ASSERT_GE(pc, 0);

    // Clock read: four epoch bytes, with a PASS status in front when the lowest is above 5.
    stn_test_send(pc, {0xAA, 0x55, 0x00, 0x05, 0x01, 0x03, 0x01, 0xBE, 0xDE});
    bytes_t head = stn_test_receive(pc, 4);
    ASSERT_EQ(head.size(), 4u);
    ASSERT_EQ(head[0], 0xAA);
    size_t len = (size_t)head[2] << 8 | head[3];
    bytes_t rest = stn_test_receive(pc, len); // addr, FT, OP | 0x80, data, CRC
    ASSERT_EQ(rest.size(), len);
    ASSERT_EQ(rest[0], 0x01);
    ASSERT_EQ(rest[1], 0x03);
    ASSERT_EQ(rest[2], 0x81);
    bytes_t data(rest.begin() + 3, rest.end() - 2);
    if (data.size() == 5) {
        EXPECT_EQ(data[0], 0x00);
        EXPECT_GT(data[1], 5);
    } else {
        ASSERT_EQ(data.size(), 4u);
        EXPECT_LE(data[0], 5);
    }

    // Head tracker without its daemon: UNTEST, status 0x02.
    stn_test_send(pc, {0xAA, 0x55, 0x00, 0x05, 0x01, 0x0D, 0x03, 0xBD, 0x93});
    EXPECT_EQ(stn_test_receive(pc, 10), (bytes_t{0xAA, 0x55, 0x00, 0x06, 0x01, 0x0D, 0x83, 0x02, 0xDE, 0xAC}));
    // Station 7 never passed: status 0x00 and bit 0 from the local record.
    stn_test_send(pc, {0xAA, 0x55, 0x00, 0x06, 0x01, 0x11, 0x01, 0x07, 0xC5, 0xF1});
    EXPECT_EQ(stn_test_receive(pc, 11), (bytes_t{0xAA, 0x55, 0x00, 0x07, 0x01, 0x11, 0x81, 0x00, 0x00, 0xDA, 0x24}));

    EXPECT_TRUE(tk_wait_text("/tmp/link.out", "[STN][W] lvgl_thread: running\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << tk_read_file("/tmp/link.out");
    close(pc);
}

TEST(StationItemsProgram, ADisplayThatCannotBeSetUpEndsTheScreensAndTheLinkRunsOn)
{
    pid_t stn = -1;
    int pc = stn_test_start_linked({"env", "VQ_STUB_FAIL=RK_MPI_MMZ_Alloc", "StationTest"}, "/tmp/nodisp.out", &stn);
    ASSERT_GE(pc, 0);
    EXPECT_TRUE(tk_wait_text("/tmp/nodisp.out", "[STN][W] lvgl_thread: exited\n")) << tk_read_file("/tmp/nodisp.out");
    std::string out = tk_read_file("/tmp/nodisp.out");
    EXPECT_NE(out.find("[STN][W] lvgl_thread: stn_hal_init ret=-1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[STN][W] lvgl_thread: running\n"), std::string::npos) << out;

    // Station 7 still answers on the link.
    stn_test_send(pc, {0xAA, 0x55, 0x00, 0x06, 0x01, 0x11, 0x01, 0x07, 0xC5, 0xF1});
    EXPECT_EQ(stn_test_receive(pc, 11), (bytes_t{0xAA, 0x55, 0x00, 0x07, 0x01, 0x11, 0x81, 0x00, 0x00, 0xDA, 0x24}));
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << tk_read_file("/tmp/nodisp.out");
    close(pc);

    // Screens only: nothing to show is a failure.
    EXPECT_EQ(tk_sh("VQ_STUB_FAIL=RK_MPI_MMZ_Alloc StationTest -u >/tmp/nodisp_ui.out 2>&1"), 1)
        << tk_read_file("/tmp/nodisp_ui.out");
}

// One info frame from the PC: FF AA 01 CMD SUBCMD LEN DATA AA FF.
bytes_t info_request(uint8_t cmd, uint8_t subcmd, const std::string &data)
{
    std::string b = {(char)0xFF, (char)0xAA, 0x01, (char)cmd, (char)subcmd, (char)data.size()};
    b += data + "\xAA\xFF";
    return bytes_t(b.begin(), b.end());
}

// The Video Link's hand-over where no screens run: one item from the command line, the
// bench menu, and the link after the display could not be set up. A clip the player
// refuses is an ERROR in each, and the program goes on as that mode says.
TEST(StationItemsProgram, ARefusedVideoLinkIsAnErrorWhereNoScreensRun)
{
    ASSERT_EQ(tk_sh("mkdir -p /mnt/sdcard"), 0);
    ASSERT_EQ(tk_write_file("/mnt/sdcard/video_test.mp4", "not really a video"), 0);

    EXPECT_EQ(tk_sh("StationTest -r 0x08 >/tmp/run08.out 2>&1"), 2) << tk_read_file("/tmp/run08.out");
    // Item 9 of the bench menu is the Video Link; the menu then quits.
    EXPECT_EQ(tk_sh("printf '9\\nq\\n' | StationTest -c >/tmp/cli08.out 2>&1"), 0) << tk_read_file("/tmp/cli08.out");
    for (const char *out : {"/tmp/run08.out", "/tmp/cli08.out"}) {
        std::string log = tk_read_file(out);
        EXPECT_TRUE(has(log, "msg=dvr_player 异常退出 | 请确认样片格式为 H.264/H.265 MP4\n")) << out << log;
        EXPECT_FALSE(has(log, "stn_hal: display")) << out << log; // no output to hand over
    }

    // The display fails once: the screens end, though the output could be set up later.
    pid_t stn = -1;
    int pc = stn_test_start_linked({"env", "VQ_STUB_FAIL=RK_MPI_MMZ_Alloc*1", "StationTest"}, "/tmp/nodisp08.out", &stn);
    ASSERT_GE(pc, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/nodisp08.out", "[STN][W] lvgl_thread: exited\n"));
    for (int i = 0; i < 2; i++) {
        stn_test_send(pc, info_request(0x24, 0x5B, "/mnt/sdcard/video_test.mp4"));
        EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x5B, 0x01, 0x00, 0xAA, 0xFF}))
            << tk_read_file("/tmp/nodisp08.out");
    }
    // Station 7 still answers.
    stn_test_send(pc, {0xAA, 0x55, 0x00, 0x06, 0x01, 0x11, 0x01, 0x07, 0xC5, 0xF1});
    EXPECT_EQ(stn_test_receive(pc, 11), (bytes_t{0xAA, 0x55, 0x00, 0x07, 0x01, 0x11, 0x81, 0x00, 0x00, 0xDA, 0x24}));
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << tk_read_file("/tmp/nodisp08.out");
    close(pc);
    unlink("/mnt/sdcard/video_test.mp4");
}

TEST(StationItemsProgram, AVideoLinkThatFailsAfterAPlayingOneGivesTheDisplayBack)
{
    thumb_clip_t clip;
    clip.frames = 150;
    clip.noise = 1; // passes the player's 64 KB rule
    ASSERT_EQ(thumb_clip_write("/tmp/clip.mp4", clip), 0);
    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/video.out", &stn);
    ASSERT_GE(pc, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/video.out", "[STN][W] lvgl_thread: running\n"));

    stn_test_send(pc, info_request(0x24, 0x5B, "/tmp/clip.mp4"));
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x5B, 0x01, 0x01, 0xAA, 0xFF}))
        << tk_read_file("/userdata/vq_log/dvr_player.log");
    // The next Video Link has no sample: its player never starts, so the display the
    // first one held comes back to the screens.
    stn_test_send(pc, info_request(0x24, 0x5B, "/tmp/no_such_sample.mp4"));
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x5B, 0x01, 0x00, 0xAA, 0xFF}));
    EXPECT_TRUE(tk_wait_text("/tmp/video.out", "[STN][W] stn_hal: display resumed\n"));

    // The screens follow the link again: the optics picture 2 is shown.
    stn_test_send(pc, info_request(0x21, 0x59, std::string(1, '\x02')));
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x21, 0x59, 0x01, 0x01, 0xAA, 0xFF}));
    EXPECT_TRUE(tk_wait_text("/tmp/video.out", "[STN][W] optics screen: A:/mnt/sdcard/optics/optics_9p.bmp"))
        << tk_read_file("/tmp/video.out");

    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
    close(pc);
}

// The fan runs 5 s in the background: run-one waits for that end, and a program that
// ends sooner turns it off first.
TEST(StationItemsProgram, TheFanIsOffOnceTheProgramEnds)
{
    const char *duty = "/sys/class/fan/fan1/duty";
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "SIGTERM" : "own end");
        unlink("/tmp/fan.out");
        pid_t stn = tk_start({"StationTest", "-r", "0x10"}, "/tmp/fan.out");
        ASSERT_GT(stn, 0);
        ASSERT_TRUE(tk_wait_text("/tmp/fan.out", "<<< [0x10] PASS")) << tk_read_file("/tmp/fan.out");
        EXPECT_TRUE(tk_wait_equal(duty, "255\n")); // the node may be between two writes
        EXPECT_EQ(waitpid(stn, nullptr, WNOHANG), 0) << "run-one ended with the fan running";
        int status = stop ? tk_stop(stn, SIGTERM) : tk_wait_exit(stn);
        EXPECT_EQ(tk_exit_code(status), 0) << tk_read_file("/tmp/fan.out");
        EXPECT_EQ(tk_read_file(duty), "0\n");
    }

    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/fan_link.out", &stn);
    ASSERT_GE(pc, 0);
    stn_test_send(pc, info_request(0x24, 0x4D, ""));
    EXPECT_EQ(stn_test_receive(pc, 9), (bytes_t{0xFF, 0xAA, 0x03, 0x24, 0x4D, 0x01, 0x01, 0xAA, 0xFF}));
    EXPECT_TRUE(tk_wait_equal(duty, "255\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
    EXPECT_EQ(tk_read_file(duty), "0\n");
    close(pc);
}

// Run-one keeps what the operator judges going: the beeper and the motor sweep until
// their own end, the backlight loop and the LED cycle until a stop; a sweep that a stop
// cuts short ends with its motors at 0.
TEST(StationItemsProgram, RunOneKeepsTheItemsBackgroundWorkForTheOperator)
{
    const std::string beeper = "/sys/class/pwm/pwmchip0/pwm0/enable";
    const std::string m1 = "/sys/class/stepmotor/stepmotor1/position", m2 = "/sys/class/stepmotor/stepmotor2/position";
    struct {
        const char *item;
        std::string node, during; // a value the node takes while the program runs
    } own_end[] = {{"0x0E", beeper, "1"}, {"0x0F", m2, "110\n"}};
    for (const auto &c : own_end) {
        SCOPED_TRACE(c.item);
        unlink("/tmp/own.out");
        pid_t stn = tk_start({"StationTest", "-r", c.item}, "/tmp/own.out");
        ASSERT_GT(stn, 0);
        ASSERT_TRUE(tk_wait_text("/tmp/own.out", "PASS (")) << tk_read_file("/tmp/own.out");
        EXPECT_TRUE(tk_wait_equal(c.node, c.during)) << tk_read_file("/tmp/own.out");
        EXPECT_EQ(waitpid(stn, nullptr, WNOHANG), 0) << "ended before its worker";
        EXPECT_EQ(tk_exit_code(tk_wait_exit(stn)), 0) << tk_read_file("/tmp/own.out");
        EXPECT_EQ(tk_read_file(beeper), "0");
        EXPECT_EQ(tk_read_file(m1), "0\n");
        EXPECT_EQ(tk_read_file(m2), "0\n");
        if (c.node == beeper) {
            EXPECT_TRUE(has(tk_read_file("/tmp/own.out"), "[STN][I] buzzer_thread: exit (stop=0)\n"));
        }
    }

    // The sweep cut short by a stop, on the link and in run-one.
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "link" : "run-one");
        unlink("/tmp/sweep.out");
        pid_t stn = -1;
        int pc = -1;
        if (linked) {
            pc = stn_test_start_linked({"StationTest"}, "/tmp/sweep.out", &stn);
            ASSERT_GE(pc, 0);
            stn_test_send(pc, info_request(0x24, 0x51, ""));
            EXPECT_EQ(stn_test_receive(pc, 9).size(), 9u);
        } else {
            stn = tk_start({"StationTest", "-r", "0x0F"}, "/tmp/sweep.out");
            ASSERT_GT(stn, 0);
        }
        ASSERT_TRUE(tk_wait_equal(m1, "110\n")) << tk_read_file("/tmp/sweep.out");
        EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << tk_read_file("/tmp/sweep.out");
        EXPECT_EQ(tk_read_file(m1), "0\n");
        EXPECT_EQ(tk_read_file(m2), "0\n");
        if (pc >= 0)
            close(pc);
    }
}

TEST(StationItemsProgram, RunOneKeepsTheBacklightLoopAndTheLedCycleUntilAStop)
{
    const char *bl = "/sys/class/backlight/backlight_left/brightness";
    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    size_t mark = tk_read_file("/var/log/messages").size();
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark));
    ASSERT_EQ(devctl_set_brightness(80), 0);
    std::string at80 = tk_read_file(bl);
    ASSERT_EQ(devctl_set_brightness(100), 0);
    std::string at100 = tk_read_file(bl);
    ASSERT_EQ(devctl_set_brightness(0), 0);

    pid_t stn = tk_start({"StationTest", "-r", "0x02"}, "/tmp/bl.out");
    ASSERT_GT(stn, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/bl.out", "<<< [0x02] PASS")) << tk_read_file("/tmp/bl.out");
    EXPECT_TRUE(tk_wait_equal(bl, at100)) << "the loop's third step"; // 0, 50, 100 ...
    EXPECT_EQ(waitpid(stn, nullptr, WNOHANG), 0) << tk_read_file("/tmp/bl.out");
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGINT)), 0) << tk_read_file("/tmp/bl.out");
    EXPECT_EQ(tk_read_file(bl), at80);
    EXPECT_TRUE(has(tk_read_file("/tmp/bl.out"), "[STN][W] run: backlight loop runs until SIGINT or SIGTERM\n"));
    const char *note = "/var/run/StationTest.rest";
    EXPECT_NE(access(note, F_OK), 0) << "the loop's own end leaves no note: " << tk_read_file(note);

    // Killed inside the loop: the next start puts back the level the backlight had before
    // the item, and only after it.
    ASSERT_EQ(devctl_set_brightness(30), 0);
    std::string before = tk_read_file(bl);
    stn = tk_start({"StationTest", "-r", "0x02"}, "/tmp/bl.out");
    ASSERT_GT(stn, 0);
    ASSERT_TRUE(tk_wait_equal(bl, at100)) << tk_read_file("/tmp/bl.out");
    kill(stn, SIGKILL);
    EXPECT_NE(tk_wait_exit(stn), -1);
    EXPECT_EQ(tk_sh("StationTest -l >/tmp/bl_next.out 2>&1"), 0);
    EXPECT_EQ(atoi(tk_read_file(bl).c_str()), atoi(before.c_str())) << tk_read_file("/tmp/bl_next.out");
    tk_sh("StationTest -l >/tmp/bl_next.out 2>&1");
    EXPECT_EQ(atoi(tk_read_file(bl).c_str()), atoi(before.c_str())) << "put back once";
    ASSERT_EQ(devctl_set_brightness(0), 0);
    tk_stop(devctl);
    tk_stop(sim);

    // The LED cycle (one colour a second) through a recording LED daemon.
    fake_server_t led;
    ASSERT_EQ(fake_server_start(&led, RGBLED_SOCK_PATH, RGBLED_REQUEST_SIZE), 0);
    std::string ok(RGBLED_RESPONSE_SIZE, '\0');
    fake_server_set_reply(&led, ok.data(), ok.size());
    auto colours = [&] {
        std::vector<int> out;
        for (const std::string &req : fake_server_requests(&led)) {
            rgbled_request_t r;
            memcpy(&r, req.data(), sizeof r);
            if (r.event_type == RGBLED_OP_SET_FILL_RGB)
                out.push_back(r.param);
        }
        return out;
    };
    stn = tk_start({"StationTest", "-r", "0x0A"}, "/tmp/led.out");
    ASSERT_GT(stn, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/led.out", "<<< [0x0A] PASS")) << tk_read_file("/tmp/led.out");
    for (int waited = 0; colours().size() < 3 && waited < TK_WAIT_MS; waited += 50)
        usleep(50 * 1000);
    std::vector<int> got = colours();
    got.resize(3, -1);
    EXPECT_EQ(got, (std::vector<int>{0x500000, 0x005000, 0x000050})) << tk_read_file("/tmp/led.out");
    EXPECT_EQ(waitpid(stn, nullptr, WNOHANG), 0) << tk_read_file("/tmp/led.out");
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << tk_read_file("/tmp/led.out");
    EXPECT_TRUE(has(tk_read_file("/tmp/led.out"), "[STN][W] run: LED cycle runs until SIGINT or SIGTERM\n"));
    EXPECT_TRUE(has(tk_read_file("/tmp/led.out"), "[STN][I] LED cycle thread stopped\n"));

    // The cycle's stop keeps its last colour: the strip stays noted. Killed inside the
    // cycle, the next start turns the strip off, as the item's stop (time 0) leaves it,
    // before it sets its own colours.
    EXPECT_EQ(tk_read_file(note), "led off\n");
    unlink("/tmp/led.out");
    stn = tk_start({"StationTest", "-r", "0x0A"}, "/tmp/led.out");
    ASSERT_GT(stn, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/led.out", "[STN][I] LED cycle thread start")) << tk_read_file("/tmp/led.out");
    kill(stn, SIGKILL);
    EXPECT_NE(tk_wait_exit(stn), -1);
    size_t mark_requests = fake_server_requests(&led).size();
    EXPECT_EQ(tk_sh("StationTest -l >/tmp/led_next.out 2>&1"), 0);
    std::vector<std::string> reqs = fake_server_requests(&led);
    int off_at = -1, preset_at = -1;
    for (size_t i = mark_requests; i < reqs.size(); i++) {
        rgbled_request_t r;
        memcpy(&r, reqs[i].data(), sizeof r);
        if (r.event_type == RGBLED_OP_SET_FILL_RGB && r.param == 0 && off_at < 0)
            off_at = (int)i;
        if (r.event_type == RGBLED_OP_SET_FILL_PRESET && preset_at < 0)
            preset_at = (int)i;
    }
    EXPECT_GE(off_at, 0) << tk_read_file("/tmp/led_next.out");
    EXPECT_LT(off_at, preset_at) << tk_read_file("/tmp/led_next.out");
    EXPECT_TRUE(has(tk_read_file("/tmp/led_next.out"), "[STN][W] rest note: put back led off\n"))
        << tk_read_file("/tmp/led_next.out");
    EXPECT_NE(access(note, F_OK), 0);
    fake_server_stop(&led);
}

// A Video Link that starts while one plays stops the playing one first; whichever way
// the program ends (stop or a hung-up line), it stops the player it left running.
TEST(StationItemsProgram, OneVideoPlayerAtATimeAndNoneOnceTheProgramEnds)
{
    thumb_clip_t clip;
    clip.frames = 150;
    clip.noise = 1;
    ASSERT_EQ(thumb_clip_write("/tmp/clip.mp4", clip), 0);
    for (bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hang-up" : "SIGTERM");
        pid_t stn = -1;
        int pc = stn_test_start_linked({"StationTest"}, "/tmp/players.out", &stn);
        ASSERT_GE(pc, 0);
        ASSERT_TRUE(tk_wait_text("/tmp/players.out", "[STN][W] lvgl_thread: running\n"));
        for (int i = 0; i < 2; i++) {
            stn_test_send(pc, ft_frame(0x08, 3, "/tmp/clip.mp4"));
            bytes_t pass = {0xAA, 0x55, 0x00, 0x06, 0x01, 0x08, 0x83, 0x00};
            uint16_t crc = pc_crc(pass.data() + 4, 4);
            pass.push_back((uint8_t)(crc >> 8));
            pass.push_back((uint8_t)crc);
            EXPECT_EQ(stn_test_receive(pc, 10), pass) << tk_read_file("/userdata/vq_log/dvr_player.log");
            std::string running = players();
            EXPECT_EQ(std::count(running.begin(), running.end(), '\n'), 1) << running;
        }
        if (hang_up) {
            close(pc);
            EXPECT_EQ(tk_exit_code(tk_wait_exit(stn)), 255) << tk_read_file("/tmp/players.out");
        } else {
            EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0) << tk_read_file("/tmp/players.out");
            close(pc);
        }
        std::string left = players();
        EXPECT_EQ(left, "");
        for (size_t at = 0; at < left.size(); at = left.find('\n', at) + 1)
            if (atoi(left.c_str() + at) > 1) // kill(0, ...) would reach the test's process group
                kill(atoi(left.c_str() + at), SIGKILL);
        unlink("/tmp/players.out");
    }

    // The bench menu and run-one play the card's sample: the menu's second Video Link
    // stops the first one's player and the menu leaves none behind.
    pid_t card = tk_start({"sd_sim"});
    ASSERT_TRUE(tk_wait_path("/board/.frame/sd.sock"));
    ASSERT_EQ(tk_board("sd insert 64").rfind("OK", 0), 0u);
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && cp /tmp/clip.mp4 /mnt/sdcard/video_test.mp4"), 0);
    EXPECT_EQ(tk_sh("printf '9\\n9\\nq\\n' | StationTest -c >/tmp/players_cli.out 2>&1"), 0);
    std::string log = tk_read_file("/tmp/players_cli.out");
    EXPECT_TRUE(has(log, "[STN][W] video: stopped player pid=")) << log;
    EXPECT_EQ(players(), "") << log;
    // Run-one has no next command: after the answer its clip plays on while the program
    // waits; a stop, a take-over or the player's own end ends both, with the item's status.
    enum { BY_SIGTERM, BY_SIGINT, BY_TAKE_OVER, BY_PLAYER_END };
    for (int end : {BY_SIGTERM, BY_SIGINT, BY_TAKE_OVER, BY_PLAYER_END}) {
        SCOPED_TRACE(end);
        unlink("/tmp/players_run.out");
        pid_t stn = tk_start({"StationTest", "-r", "0x08"}, "/tmp/players_run.out");
        ASSERT_GT(stn, 0);
        ASSERT_TRUE(tk_wait_text("/tmp/players_run.out", "<<< [0x08] PASS")) << tk_read_file("/tmp/players_run.out");
        std::string running = players();
        EXPECT_EQ(std::count(running.begin(), running.end(), '\n'), 1) << running;
        EXPECT_EQ(waitpid(stn, nullptr, WNOHANG), 0) << "run-one ended with its clip playing";
        int status = -1;
        if (end == BY_SIGTERM || end == BY_SIGINT) {
            status = tk_stop(stn, end == BY_SIGTERM ? SIGTERM : SIGINT);
        } else if (end == BY_TAKE_OVER) {
            EXPECT_EQ(tk_sh("StationTest -l >/tmp/players_next.out 2>&1"), 0);
            status = tk_wait_exit(stn);
        } else {
            pid_t player = atoi(running.c_str());
            ASSERT_GT(player, 1) << running;
            kill(player, SIGKILL);
            status = tk_wait_exit(stn);
        }
        if (end != BY_TAKE_OVER) { // a take-over may have to kill it
            EXPECT_EQ(tk_exit_code(status), 0) << tk_read_file("/tmp/players_run.out");
        }
        EXPECT_TRUE(no_players()) << players() << tk_read_file("/tmp/players_run.out");
        tk_sh("pkill -KILL -x dvr_player");
    }
    // A stop while the item still starts its player: the item answers, its player is
    // stopped at once, and no line tells the operator to stop a clip that plays on.
    unlink("/tmp/players_run.out");
    pid_t stn = tk_start({"StationTest", "-r", "0x08"}, "/tmp/players_run.out");
    ASSERT_GT(stn, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/players_run.out", "启动播放"));
    EXPECT_EQ(tk_exit_code(tk_stop(stn, SIGTERM)), 0);
    log = tk_read_file("/tmp/players_run.out");
    EXPECT_TRUE(has(log, "<<< [0x08] PASS")) << log;
    EXPECT_FALSE(has(log, "plays until SIGINT or SIGTERM")) << log;
    EXPECT_TRUE(has(log, "[STN][W] dispatch: killed video player pid=")) << log;
    EXPECT_TRUE(no_players()) << players();
    tk_sh("umount /mnt/sdcard");
    tk_stop(card);
}

// Starts argv as the operator's shell runs it on a terminal: it leads a session whose
// controlling terminal is a pty (its standard input), its output appended to out_file.
// *term is the terminal's other end: closing it hangs the terminal up.
pid_t start_on_terminal(const std::vector<std::string> &argv, const std::string &out_file, int *term)
{
    std::string slave;
    *term = tk_pty_open(slave);
    if (*term < 0)
        return -1;
    fcntl(*term, F_SETFD, FD_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int in = open(slave.c_str(), O_RDWR); // becomes the controlling terminal
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// The buzzer, the motor sweep and the fan run on in the background after their item. A
// closed terminal (SIGHUP) ends the bench menu by its way out, which puts them at rest and
// leaves no note; after a SIGKILL the next start, in any mode, puts back what the killed
// run noted. A fan and lens motors it never drove are left as they are.
TEST(StationItemsProgram, WhatAKilledRunDroveIsPutBackAndNothingElse)
{
    const std::string duty = "/sys/class/fan/fan1/duty", beeper = "/sys/class/pwm/pwmchip0/pwm0/enable";
    const std::string motor1 = "/sys/class/stepmotor/stepmotor1/position",
                      motor2 = "/sys/class/stepmotor/stepmotor2/position", note = "/var/run/StationTest.rest";
    const struct {
        const char *line; // the bench menu's line for the item
        std::string node, on;
    } items[] = {{"15\n", beeper, "1"}, {"16\n", motor1, "110\n"}, {"17\n", duty, "255\n"}};
    const char *next_starts[] = {"StationTest -l", "printf 'q\\n' | StationTest -c", "StationTest -r 0x03"};
    // The numbers in a node, whether a "%d\n" or a bare "%d" put them there.
    auto value = [](const std::string &path) { return atoi(tk_read_file(path).c_str()); };
    int next = 0;
    for (const auto &item : items)
        for (int sig : {SIGHUP, SIGKILL}) {
            SCOPED_TRACE(item.node + (sig == SIGHUP ? " SIGHUP" : " SIGKILL"));
            unlink("/tmp/rest.out");
            int term = -1;
            pid_t stn = start_on_terminal({"StationTest", "-c"}, "/tmp/rest.out", &term);
            ASSERT_GT(stn, 0);
            ASSERT_TRUE(tk_wait_text("/tmp/rest.out", "  q) quit\n> "));
            std::string line = item.line;
            ASSERT_EQ(write(term, line.data(), line.size()), (ssize_t)line.size());
            ASSERT_TRUE(tk_wait_equal(item.node, item.on)) << tk_read_file("/tmp/rest.out");
            if (sig == SIGHUP) {
                close(term);
                EXPECT_EQ(tk_exit_code(tk_wait_exit(stn)), 0) << tk_read_file("/tmp/rest.out");
                EXPECT_NE(access(note.c_str(), F_OK), 0) << "a way out that put all back leaves no note: "
                                                         << tk_read_file(note);
            } else {
                kill(stn, SIGKILL);
                EXPECT_NE(tk_wait_exit(stn), -1);
                close(term);
                bool on = tk_read_file(item.node) == item.on; // the beeper may have been between beeps
                std::string cmd = std::string(next_starts[next++ % 3]) + " >/tmp/rest_next.out 2>&1";
                tk_sh(cmd);
                std::string out = tk_read_file("/tmp/rest_next.out");
                EXPECT_NE(out.find("[STN][W] rest note: put back "), std::string::npos) << out;
                EXPECT_LT(out.find("[STN][W] rest note: put back "), out.find("[STN][I] StationTest starting")) << out;
                EXPECT_NE(access(note.c_str(), F_OK), 0) << tk_read_file(note);
                EXPECT_EQ(value(duty), 0) << cmd << (on ? " (left on by the killed run)" : "");
                EXPECT_EQ(value(beeper), 0) << cmd << (on ? " (left on by the killed run)" : "");
                EXPECT_EQ(value(motor1), 0) << cmd << out;
                EXPECT_EQ(value(motor2), 0) << cmd << out;
            }
            EXPECT_EQ(value(duty), 0) << tk_read_file("/tmp/rest.out");
            EXPECT_EQ(value(beeper), 0) << tk_read_file("/tmp/rest.out");
            EXPECT_EQ(value(motor1), 0) << tk_read_file("/tmp/rest.out");
            EXPECT_EQ(value(motor2), 0) << tk_read_file("/tmp/rest.out");
        }

    // SoakTest's fan load and the wearer's lens positions: no run of StationTest drove them.
    ASSERT_EQ(tk_write_file(duty, "255\n"), 0);
    ASSERT_EQ(tk_write_file(motor1, "35\n"), 0);
    ASSERT_EQ(tk_write_file(motor2, "20\n"), 0);
    for (const char *start : next_starts) {
        SCOPED_TRACE(start);
        tk_sh(std::string(start) + " >/tmp/rest_next.out 2>&1");
        EXPECT_EQ(tk_read_file(duty), "255\n") << tk_read_file("/tmp/rest_next.out");
        EXPECT_EQ(tk_read_file(motor1), "35\n");
        EXPECT_EQ(tk_read_file(motor2), "20\n");
    }
    tk_write_file(duty, "0\n");
    tk_write_file(motor1, "0\n");
    tk_write_file(motor2, "0\n");
}

// A tool run through the shell with a redirection (the DDR check's memtester, here one
// that never ends) is the program's own child: it ends with a killed instance.
TEST(StationItemsProgram, AToolStartedWithARedirectionEndsWithAKilledInstance)
{
    ASSERT_EQ(tk_write_file("/tmp/cmdline_ddr", "console=ttyS2 androidboot.fwver=ddr-v2.1,quiet\n"), 0);
    ASSERT_EQ(mount("/tmp/cmdline_ddr", "/proc/cmdline", nullptr, MS_BIND, nullptr), 0);
    mkdir("/tmp/slow_bin", 0755);
    mkdir("/tmp/slow_bin/upper", 0755);
    mkdir("/tmp/slow_bin/work", 0755);
    ASSERT_EQ(mount("overlay", "/usr/bin", "overlay", 0,
                    "lowerdir=/usr/bin,upperdir=/tmp/slow_bin/upper,workdir=/tmp/slow_bin/work"),
              0);
    ASSERT_EQ(tk_write_file("/usr/bin/memtester", "#!/bin/sh\necho 'get chip name: x'\nexec sleep 600\n"), 0);
    ASSERT_EQ(chmod("/usr/bin/memtester", 0755), 0);

    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/ddr.out", &stn);
    ASSERT_GE(pc, 0);
    stn_test_send(pc, info_request(0x20, 0x20, ""));
    std::string sleeping;
    for (int waited = 0; sleeping.empty() && waited < TK_WAIT_MS; waited += 50) {
        tk_sh("pgrep -x -f 'sleep 600'", &sleeping);
        usleep(50 * 1000);
    }
    ASSERT_NE(sleeping, "") << tk_read_file("/tmp/ddr.out");
    kill(stn, SIGKILL);
    EXPECT_NE(tk_wait_exit(stn), -1);
    pid_t tool = atoi(sleeping.c_str());
    bool ended = false;
    for (int waited = 0; !ended && waited < TK_WAIT_MS; waited += 50) {
        ended = kill(tool, 0) != 0 || tk_read_file("/proc/" + std::to_string(tool) + "/stat").find(") Z ") !=
                                          std::string::npos;
        usleep(50 * 1000);
    }
    EXPECT_TRUE(ended) << "the tool outlived the killed instance";
    kill(tool, SIGKILL);
    close(pc);
    umount("/usr/bin");
    umount("/proc/cmdline");
}

// A take-over of an instance that is inside an item: it sees no stop until the item
// ends, so the new instance kills it; the player it started ends with it, and the new one
// puts back what the killed one noted before it goes on.
TEST(StationItemsProgram, ATakeOverOfABusyInstanceLeavesNothingRunning)
{
    thumb_clip_t clip;
    clip.frames = 150;
    clip.noise = 1;
    ASSERT_EQ(thumb_clip_write("/tmp/clip.mp4", clip), 0);
    const char *duty = "/sys/class/fan/fan1/duty";
    pid_t stn = -1;
    int pc = stn_test_start_linked({"StationTest"}, "/tmp/busy.out", &stn);
    ASSERT_GE(pc, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/busy.out", "[STN][W] lvgl_thread: running\n"));
    stn_test_send(pc, ft_frame(0x08, 3, "/tmp/clip.mp4"));
    EXPECT_EQ(stn_test_receive(pc, 10).size(), 10u) << tk_read_file("/tmp/busy.out");
    EXPECT_NE(players(), "");
    // The fan runs for 5 s; pairing that never connects keeps the instance busy for minutes.
    ASSERT_EQ(tk_write_file("/sys/class/misc/esp8285_ctrl/led_mode", "1\n"), 0);
    stn_test_send(pc, ft_frame(0x10, 3, ""));
    stn_test_send(pc, ft_frame(0x0C, 3, ""));
    EXPECT_EQ(stn_test_receive(pc, 10).size(), 10u);
    ASSERT_TRUE(tk_wait_text("/tmp/busy.out", "esp82: elapsed=500ms led_mode=1"));

    // On a slow machine the fan may have ended its run before the take-over.
    bool fan_on = tk_read_file(duty) == "255\n";
    EXPECT_EQ(tk_sh("StationTest -l >/tmp/busy_next.out 2>&1"), 0);
    std::string next = tk_read_file("/tmp/busy_next.out");
    int status = tk_wait_exit(stn);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(no_players()) << players();
    EXPECT_EQ(atoi(tk_read_file(duty).c_str()), 0) << (fan_on ? "the fan ran at the take-over" : "");
    EXPECT_NE(next.find("[STN][W] killed running StationTest pid=" + std::to_string(stn) + "\n"), std::string::npos)
        << next;
    // The fan the killed instance drove and had not put back is put back from its note,
    // after the kill and before anything else; a fan that ended its run left no note.
    if (fan_on) {
        size_t put_back = next.find("[STN][W] rest note: put back /sys/class/fan/fan1/duty 0\n");
        EXPECT_NE(put_back, std::string::npos) << next;
        EXPECT_LT(next.find("killed running StationTest"), put_back) << next;
        EXPECT_LT(put_back, next.find("[STN][I] StationTest starting")) << next;
    }
    EXPECT_NE(access("/var/run/StationTest.rest", F_OK), 0) << tk_read_file("/var/run/StationTest.rest");
    tk_sh("pkill -KILL -x dvr_player");
    close(pc);
}

} // namespace
