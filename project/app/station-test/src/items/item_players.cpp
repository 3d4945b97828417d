// Display (0x04) plays a sample video for 5 s with the first player found; Video Link
// (0x08) hands the display to dvr_player and leaves it playing until the next test
// command stops it.
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "item_util.h"
#include "stn_child.h"
#include "items.h"
#include "stn_items.h"

#define DISPLAY_SAMPLE "/oem/factory/display_test.mp4"
#define DISPLAY_PLAY_MS 5000
#define VIDEO_SAMPLE "/mnt/sdcard/video_test.mp4"
#define VIDEO_PLAYER "/oem/usr/bin/dvr_player"
#define VIDEO_EARLY_CHECKS 5
#define VIDEO_CHECK_MS 100
#define PLAYER_STOP_TRIES 20
#define PLAYER_STOP_INTERVAL_MS 50

std::atomic<pid_t> g_player_pid{-1};

#define DISPLAY_GST "/usr/bin/gst-launch-1.0"
#define DISPLAY_CHECK_MS 100

static const char *const display_players[] = {"/usr/bin/dvr_player", DISPLAY_GST, "/usr/bin/mpv"};

// gst-launch-1.0 takes a pipeline: playbin with the sample as a file URI. Every byte but
// letters, digits, "-._~" and "/" is escaped, so the name stays one URI.
static std::vector<std::string> display_args(const char *player, const std::string &sample)
{
    if (strcmp(player, DISPLAY_GST) != 0)
        return {sample};
    std::string uri = "uri=file://";
    for (unsigned char c : sample) {
        if (isalnum(c) || strchr("-._~/", c)) {
            uri += (char)c;
        } else {
            char esc[4];
            snprintf(esc, sizeof esc, "%%%02X", c);
            uri += esc;
        }
    }
    return {"playbin", uri};
}

// The payload when it is an absolute path of 1..255 bytes, else the default.
static std::string player_sample(const test_ctx_t *ctx, const char *fallback)
{
    if (ctx->payload && ctx->payload_len >= 1 && ctx->payload_len <= 255 && ctx->payload[0] == '/') {
        std::string s((const char *)ctx->payload, ctx->payload_len);
        if (s.find('\0') == std::string::npos)
            return s;
    }
    return fallback;
}

static int display_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    std::string sample = player_sample(ctx, DISPLAY_SAMPLE);
    test_progress(ctx, 20, "选择播放器...");
    const char *player = nullptr;
    for (const char *p : display_players)
        if (!player && access(p, X_OK) == 0)
            player = p;
    if (!player) {
        test_set_result(ctx, ERROR, "未找到播放器", "请安装 dvr_player / gst-launch-1.0 / mpv");
        return -1;
    }
    if (access(sample.c_str(), R_OK) != 0) {
        snprintf(detail, sizeof detail, "sample=%s 不可读", sample.c_str());
        test_set_result(ctx, ERROR, "样片不存在", detail);
        return -1;
    }
    test_progress(ctx, 50, "播放 %s (%ds)", sample.c_str(), DISPLAY_PLAY_MS / 1000);
    pid_t pid = stn_child_start(player, display_args(player, sample));
    if (pid < 0) {
        test_set_result(ctx, ERROR, "fork/exec 失败", strerror(errno));
        return -1;
    }
    // A player that ends on its own within the time failed unless it exited with 0 (a
    // sample shorter than the time played to its end).
    int ended = 0, status = 0;
    for (int waited = 0; ended == 0 && waited < DISPLAY_PLAY_MS; waited += DISPLAY_CHECK_MS) {
        test_sleep_ms(DISPLAY_CHECK_MS);
        ended = item_child_ended(pid, &status);
    }
    if (ended < 0) {
        test_set_result(ctx, ERROR, "fork/exec 失败", strerror(errno));
        item_child_stop(pid, PLAYER_STOP_TRIES, PLAYER_STOP_INTERVAL_MS);
        return -1;
    }
    if (ended == 0)
        item_child_stop(pid, PLAYER_STOP_TRIES, PLAYER_STOP_INTERVAL_MS);
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        snprintf(detail, sizeof detail, "player=%s sample=%s exit=%d", player, sample.c_str(), code);
        test_set_result(ctx, ERROR, "播放器异常退出", detail);
        return -1;
    }
    snprintf(detail, sizeof detail, "player=%s sample=%s %ds", player, sample.c_str(), DISPLAY_PLAY_MS / 1000);
    test_set_result(ctx, PASS, "显示样片已播放，请人工确认", detail);
    return 0;
}

static int video_link_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    std::string sample = player_sample(ctx, VIDEO_SAMPLE);
    test_progress(ctx, 10, "检查 dvr_player...");
    if (access(VIDEO_PLAYER, X_OK) != 0) {
        test_set_result(ctx, ERROR, "dvr_player 不存在", "/oem/usr/bin/dvr_player 未找到或无执行权限");
        return -1;
    }
    test_progress(ctx, 20, "检查样片...");
    if (access(sample.c_str(), R_OK) != 0) {
        snprintf(detail, sizeof detail, "sample=%s 不可读", sample.c_str());
        test_set_result(ctx, ERROR, "样片不存在", detail);
        return -1;
    }
    test_progress(ctx, 50, "启动播放 %s", sample.c_str());
    // One player at a time: a run from the FT frames, the bench menu or the screens may
    // come while the last one still plays.
    pid_t old = g_player_pid.exchange(-1);
    if (old > 0) {
        item_child_stop(old, PLAYER_STOP_TRIES, PLAYER_STOP_INTERVAL_MS);
        stn_log_w("video: stopped player pid=%d before the next", (int)old);
    }
    stn_hal_suspend();
    test_sleep_ms(100);
    pid_t pid = stn_child_start(VIDEO_PLAYER, {sample});
    bool running = pid > 0;
    for (int i = 0; running && i < VIDEO_EARLY_CHECKS; i++) {
        test_sleep_ms(VIDEO_CHECK_MS);
        running = item_child_ended(pid) == 0;
    }
    if (!running) {
        stn_hal_resume();
        test_set_result(ctx, ERROR, "dvr_player 异常退出", "请确认样片格式为 H.264/H.265 MP4");
        return -1;
    }
    g_player_pid = pid;
    stn_log_w("video: player pid=%d, waiting for next command to stop", (int)pid);
    snprintf(detail, sizeof detail, "sample=%s playing (pid=%d)", sample.c_str(), (int)pid);
    test_set_result(ctx, PASS, "视频播放中，收到下一条指令后停止", detail);
    return 0;
}

const test_item_t item_display = {0x04, "显示测试", "Display", TEST_FLAG_MANUAL, display_run};
const test_item_t item_video_link = {0x08, "视频测试", "Video Link", TEST_FLAG_MANUAL, video_link_run};
