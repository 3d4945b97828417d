// Test commands of the station link (CMD 0x24): one item through the SUBCMD table, all
// items, the long-running items, the power test in 2D or 3D, or the start of the optics
// test. Each first stops what the previous command left running.
#include "devctl_client.h"
#include "stn_cmds.h"
#include "stn_log.h"
#include "stn_parts.h"
#include "test_mgr.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// Runs the station link's test commands. test_cmd_dispatch first stops the workers and the video
// player, then picks a path by SUBCMD: power test, optics start, a group of items, or one item
// from test_table. Items run through run_ft, whose 1 or 0 becomes the result flag that test_reply
// frames and sends. The player's pid, the 3D flag and the optics marker outlive a command, so each
// path has to leave them right for the next one. test_cmd_finish_run and test_cmd_stop_all serve
// callers that have no next command to do the stopping.
std::atomic<int> g_power_img_req{0};
std::atomic<int> g_3d_active{0};

// 20 tries 50 ms apart give the player about one second to end before it is killed.
#define PLAYER_STOP_TRIES 20
#define PLAYER_STOP_INTERVAL_MS 50
#define DISPLAY_RESUME_DELAY_MS 100
#define TEST_REPLY_DATA_MAX 127

// SUBCMD to FT, searched in this order.
static const struct {
    // Two SUBCMDs may share an item: 0x49 and 0x61 both run FT 0x0E.
    uint8_t subcmd, ft;
} test_table[] = {
    {0x42, 0x16}, {0x43, 0x0B}, {0x4A, 0x0C}, {0x45, 0x09}, {0x46, 0x0A}, {0x47, 0x0D},
    {0x48, 0x15}, {0x49, 0x0E}, {0x4D, 0x10}, {0x51, 0x0F}, {0x52, 0x04}, {0x57, 0x05},
    {0x5B, 0x08}, {0x4B, 0x1A}, {0x5E, 0x02}, {0x61, 0x0E},
};

static const char *run_ft_result_name(int result)
{
    switch (result) {
    case UNTEST:
        return "UNTEST";
    case PASS:
        return "PASS";
    case FAIL:
        return "FAIL";
    case ERROR:
        return "ERROR";
    case SKIP:
        return "SKIP";
    default:
        return "?";
    }
}

int run_ft(uint8_t ft, const uint8_t *payload, uint32_t payload_len, uint8_t *resp_out, uint8_t *resp_len_out)
{
    const test_item_t *item = test_mgr_find(ft);
    if (!item) {
        stn_log_w("run_ft: FT=0x%02X not registered in test_mgr", ft);
        return 0;
    }
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.payload = payload_len ? payload : nullptr;
    ctx.payload_len = payload_len;
    // No descriptor is handed to the item; its outcome comes back in ctx and the caller sends the
    // reply.
    ctx.fd = -1;
    ctx.op = FT_OP_CHECK;
    stn_log_i("run_ft: >>> START FT=0x%02X name=[%s]", ft, item->name_zh);
    long start = test_now_ms();
    test_mgr_run(item, &ctx);
    stn_log_i("run_ft: <<< DONE  FT=0x%02X result=%s(%d) elapsed=%ldms", ft, run_ft_result_name(ctx.result),
              ctx.result, test_now_ms() - start);
    if (ctx.msg[0])
        stn_log_i("run_ft:    msg=[%s]", ctx.msg);
    if (ctx.detail[0])
        stn_log_i("run_ft:    detail=[%s]", ctx.detail);
    if (resp_out && resp_len_out) {
        *resp_len_out = 0;
        // No buffer size is passed in, so resp_out must have room for 256 bytes. Outside this
        // range nothing is copied and the length stays 0.
        if (ctx.resp_len >= 1 && ctx.resp_len <= 256) {
            memcpy(resp_out, ctx.resp, ctx.resp_len);
            *resp_len_out = (uint8_t)ctx.resp_len;
        }
    }
    // Everything but PASS gives 0, so SKIP and UNTEST count as not passed.
    return ctx.result == PASS ? 1 : 0;
}

void test_reply(int fd, uint8_t subcmd, uint8_t resflag, const uint8_t *data, size_t n)
{
    if (fd < 0)
        return; // TYPE 0x02: no reply is sent, so none is logged
    if (n > TEST_REPLY_DATA_MAX) {
        stn_log_e("[TX] data too long: extralen=%u", (unsigned)n);
        // Only the data is dropped; the result flag still goes out, so the factory PC is not left
        // without an answer.
        n = 0;
    }
    uint8_t body[1 + TEST_REPLY_DATA_MAX];
    body[0] = resflag;
    if (n)
        memcpy(body + 1, data, n);
    uint8_t out[INFO_REPLY_BUF];
    // The flag is part of the body, hence n + 1: three data bytes give LEN 4.
    int total = proto_frame_build(0x24, subcmd, body, n + 1, out, sizeof out);
    stn_log_i("[TX] SUBCMD=0x%02X ResFlag=0x%02X (%s) dlen=%u total=%zu", subcmd, resflag,
              resflag ? "PASS" : "FAIL", (unsigned)(n + 1), n + 1 + INFO_OVERHEAD);
    if (total < 0)
        return;
    int rc = serial_write_all(fd, out, (size_t)total);
    if (rc != 0)
        stn_log_e("[TX] serial_write_all failed rc=%d", rc);
    else
        stn_log_i("[TX] sent %zu bytes OK", (size_t)total);
}

// The Video Link item's player: SIGTERM, a bounded wait for its end, then SIGKILL; 0
// when none ran.
static int test_kill_player()
{
    // Taking the pid and leaving -1 in one atomic step means that only one caller gets to signal
    // and reap this player.
    pid_t pid = g_player_pid.exchange(-1);
    if (pid <= 0)
        return 0;
    kill(pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < PLAYER_STOP_TRIES && !ended; i++) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        // ECHILD means there is no such child left to wait for, which is as good as having reaped
        // it here.
        if (r == pid || (r < 0 && errno == ECHILD))
            ended = true;
        else
            test_sleep_ms(PLAYER_STOP_INTERVAL_MS);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        // The blocking wait is fine after SIGKILL, which a process cannot catch, and it keeps the
        // player from staying behind as a zombie.
        waitpid(pid, nullptr, 0);
    }
    stn_log_w("dispatch: killed video player pid=%d", (int)pid);
    return 1;
}

void test_cmd_finish_run(volatile sig_atomic_t *run)
{
    pid_t pid = g_player_pid;
    if (*run) {
        if (pid > 0)
            stn_log_w("video: player pid=%d plays until SIGINT or SIGTERM", (int)pid);
        if (bl_loop_running())
            stn_log_w("run: backlight loop runs until SIGINT or SIGTERM");
        if (led_cycle_running())
            stn_log_w("run: LED cycle runs until SIGINT or SIGTERM");
    }
    while (*run) {
        // While a player was running at entry, only its end is watched; the workers are looked at
        // when there was none.
        if (pid > 0) {
            pid_t r = waitpid(pid, nullptr, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) {
                // The child has been reaped, so its number may be reused. Clearing it here keeps
                // test_cmd_stop_all from signalling an unrelated process; the exchange leaves a
                // newer player's pid alone.
                g_player_pid.compare_exchange_strong(pid, -1);
                stn_log_w("video: player pid=%d ended", (int)pid);
                break;
            }
        } else if (!bl_loop_running() && !led_cycle_running() && !buzzer_running() && !motor_fan_running()) {
            break;
        }
        test_sleep_ms(PLAYER_STOP_INTERVAL_MS);
    }
    // Reached on every way out of the loop, so workers still active when the player ends are
    // stopped too.
    test_cmd_stop_all();
}

// Stops the player; the display comes back to the screens unless a Video Link follows
// (0x5B); then 1: the display stays released for that item.
static int test_stop_player(uint8_t subcmd)
{
    if (!test_kill_player())
        return 0;
    // The return is 1 only if a player was really stopped; a Video Link with none before it gets
    // 0.
    if (subcmd == 0x5B)
        return 1;
    test_sleep_ms(DISPLAY_RESUME_DELAY_MS);
    stn_hal_resume();
    return 0;
}

// Runs every registered item the mask admits; the overall flag is 1 when all passed.
static uint8_t test_run_group(uint8_t subcmd, bool long_only)
{
    // Starts at 1, so a group in which no item qualifies reports a pass. One failure clears it but
    // the remaining items still run.
    uint8_t overall = 1;
    for (size_t i = 0; i < test_mgr_count(); i++) {
        const test_item_t *item = test_mgr_get(i);
        // Destructive and external-hardware items are left out of both groups; the long-only run
        // skips them without a log line.
        bool excluded = item->flags & (TEST_FLAG_DESTRUCT | TEST_FLAG_EXT_HW);
        if (long_only) {
            if (excluded || !(item->flags & TEST_FLAG_LONG))
                continue;
        } else if (excluded) {
            stn_log_i("test_cmd 0x%02X: skip FT=0x%02X %s (exthw/destruct)", subcmd, item->sub_cmd, item->name_en);
            continue;
        }
        if (!run_ft(item->sub_cmd, nullptr, 0, nullptr, nullptr))
            overall = 0;
    }
    return overall;
}

// The beeper, the LED cycle and the backlight loop.
static void test_stop_workers()
{
    test_buzzer_stop();
    led_cycle_stop();
    if (bl_loop_stop())
        stn_log_w("dispatch: stopped backlight thread");
}

// Goes further than the stop at the start of a dispatch: it also stops the motor fan, and it does
// not give the display back to the screens.
void test_cmd_stop_all()
{
    test_stop_workers();
    motor_fan_stop();
    test_kill_player();
}

void test_cmd_dispatch(int fd, const info_frame_t *frame)
{
    stn_log_w("====== test_cmd_dispatch ======");
    stn_log_w("[RX] CMD=0x%02X SUBCMD=0x%02X TYPE=0x%02X LEN=%u", frame->cmd, frame->subcmd, frame->type,
              frame->len);
    uint8_t sc = frame->subcmd;
    // These stops come before any check of the command, so even an unknown or unexpected one ends
    // what was running.
    test_stop_workers();
    int display_released = test_stop_player(sc);

    // Handled ahead of the reset below, so a power test does not clear the image request or leave
    // 3D mode before its item runs.
    if (frame->cmd == 0x24 && sc == 0x5C) {
        optical_marker_remove();
        uint8_t mode = frame->len ? frame->data[0] : 0;
        // Only a first data byte of 1 selects FT 0x07; an empty payload or any other byte selects
        // FT 0x06.
        uint8_t ft = frame->len && frame->data[0] == 1 ? 0x07 : 0x06;
        stn_log_w("test_cmd 0x5C: power test mode=0x%02X -> FT=0x%02X", mode, ft);
        test_reply(fd, sc, (uint8_t)run_ft(ft, frame->data, frame->len, nullptr, nullptr), nullptr, 0);
        return;
    }
    if (sc != 0x5C) {
        g_power_img_req = 0;
        // The 3D mode call is made only if the flag was set, so ordinary commands do not touch the
        // display mode.
        if (g_3d_active) {
            g_3d_active = 0;
            devctl_set_3d_mode(0);
            stn_log_w("dispatch: auto-exit 3D mode");
        }
    }
    if (frame->cmd != 0x24) {
        stn_log_w("test_cmd_dispatch: unexpected CMD=0x%02X (expect 0x24)", frame->cmd);
        test_reply(fd, sc, 0, nullptr, 0);
        return;
    }
    // The one command that sets the optics marker. It is answered at once, without running an
    // item.
    if (sc == 0x58) {
        optical_marker_touch("");
        stn_log_w("test_cmd 0x58: optics test start -> OK");
        test_reply(fd, sc, 1, nullptr, 0);
        return;
    }
    // Any other test command ends the optics test. The power test removed the marker on its own
    // path, and a wrong CMD returned earlier with the marker untouched.
    optical_marker_remove();
    if (sc == 0x40) {
        stn_log_i("test_cmd 0x40: running all %zu items", test_mgr_count());
        uint8_t overall = test_run_group(sc, false);
        stn_log_i("test_cmd 0x40: overall=0x%02X", overall);
        test_reply(fd, sc, overall, nullptr, 0);
        return;
    }
    if (sc == 0x5A) {
        stn_log_i("test_cmd 0x5A: aging test (long-flag items)");
        uint8_t overall = test_run_group(sc, true);
        stn_log_i("test_cmd 0x5A: overall=0x%02X", overall);
        test_reply(fd, sc, overall, nullptr, 0);
        return;
    }
    for (const auto &e : test_table) {
        if (e.subcmd != sc)
            continue;
        // 256 bytes is the most run_ft copies.
        uint8_t resp[256];
        uint8_t n = 0;
        uint8_t pass = (uint8_t)run_ft(e.ft, frame->data, frame->len, resp, &n);
        // A Video Link that left no player running does not hold the display it was
        // handed: the screens get it back.
        if (display_released && g_player_pid <= 0)
            stn_hal_resume();
        // A single zero byte is treated as no data, so the reply then carries the result flag
        // alone, with LEN 1.
        if (n == 1 && resp[0] == 0)
            n = 0;
        test_reply(fd, sc, pass, resp, n);
        return;
    }
    // No table entry matched. The reply has flag 0, the same as for a failed item, so only the log
    // tells the two apart.
    stn_log_w("test_cmd_dispatch: unknown SUBCMD=0x%02X", sc);
    test_reply(fd, sc, 0, nullptr, 0);
}
