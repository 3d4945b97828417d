// dvr_player: plays one MP4 recording full-screen in an endless loop, with seeks of
// 20 s, pause and leave on the keys, a watch on the SD card and on its own progress,
// and the on-screen bar. Exit status 0 (BACK or a signal), 1 (usage), 2 (card
// gone), 3 (refused or failed).
#include "fpv_osd.h"
#include "keyboard_subscriber.h"
#include "osd_draw.h"
#include "osd_view.h"
#include "player_checks.h"
#include "player_log.h"
#include "rk_mpi_vo.h"
#include "rkadk_player.h"

#include <atomic>
#include <chrono>
#include <errno.h>
#include <mutex>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

enum {
    PLAYER_STATE_NONE = 0, PLAYER_STATE_PLAY = 1, PLAYER_STATE_PAUSED = 2, PLAYER_STATE_EOF = 3,
    PLAYER_STATE_ERROR = 4,
};

enum {
    PLAYER_LOOP_MS = 30, PLAYER_POSITION_MS = 100, PLAYER_EXIT_WATCHDOG_MS = 2500, PLAYER_SEEK_STEP_MS = 20000,
    PLAYER_SEEK_COOLDOWN_MS = 800, PLAYER_SEEK_TIMEOUT_MS = 3000, PLAYER_SD_CHECK_MS = 500,
    PLAYER_HEARTBEAT_MS = 2000, PLAYER_STUCK_MS = 5000, PLAYER_KB_RETRY_MS = 2000, PLAYER_PATH_MAX = 511,
    PLAYER_IMG_W = 1920, PLAYER_IMG_H = 1080,
};

enum { ACTION_SEEK_BACK = 105, ACTION_SEEK_FWD = 106, ACTION_PAUSE = 28, ACTION_EXIT = 1 };

// The player record: the handle, the source, the state the events drive.
typedef struct {
    RKADK_MW_PTR player;
    char path[PLAYER_PATH_MAX + 1];
    int32_t player_state;
    uint32_t duration_ms;
    bool seeking;
    std::mutex lock; // player_state and seeking
} player_ctx_t;

static struct {
    player_ctx_t ctx;
    std::mutex api;  // every call into the player from the main loop and position_thread
    std::mutex seek_lock;
    int64_t pending_seek = -1;
    std::atomic<int64_t> last_pos{0};
    std::atomic<long long> heartbeat{0};
    std::atomic<bool> quit{false};
    bool error = false;
    bool storage_lost = false;
    bool osd_ok = false;
    keyboard_subscriber_t kb;
    long long kb_attempt_ms = 0;
    bool kb_tried = false;
    long long last_seek_req = 0, last_key = 0, seek_icon_ms = 0, last_sd_check = 0;
    int seek_icon_mode = 0;
    int64_t stuck_pos = -1;
    long long stuck_since = -1;
    osd_view_t view;
} player;

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void on_signal(int)
{
    player.quit = true;
}

static void fpv_cb(RKADK_MW_PTR, RKADK_PLAYER_EVENT_E event, void *)
{
    printf("fpv_cb: event=%d\n", (int)event);
    player_ctx_t &c = player.ctx;
    std::lock_guard<std::mutex> g(c.lock);
    switch (event) {
    case RKADK_PLAYER_EVENT_STARTED:
        printf("fpv_cb: PLAY\n");
        c.player_state = PLAYER_STATE_PLAY;
        break;
    case RKADK_PLAYER_EVENT_PAUSED:
        printf("fpv_cb: PAUSED\n");
        c.player_state = PLAYER_STATE_PAUSED;
        break;
    case RKADK_PLAYER_EVENT_EOF:
        printf("fpv_cb: EOF\n");
        c.player_state = PLAYER_STATE_EOF;
        c.seeking = false;
        break;
    case RKADK_PLAYER_EVENT_SEEK_END:
        printf("fpv_cb: SEEK_END\n");
        c.seeking = false;
        break;
    case RKADK_PLAYER_EVENT_ERROR:
        printf("fpv_cb: ERROR\n");
        c.player_state = PLAYER_STATE_ERROR;
        c.seeking = false;
        break;
    default:
        printf("fpv_cb: unknown event %d\n", (int)event);
        break;
    }
}

// A value 0..3 of the variable, else 0.
static unsigned env_0_to_3(const char *text)
{
    return text && text[0] >= '0' && text[0] <= '3' && !text[1] ? (unsigned)(text[0] - '0') : 0;
}

// Values above 64 become 64: each buffer holds a decoded 1920 x 1080 frame, so an
// outsized value cannot claim the memory of hundreds of frames.
static unsigned env_buf_cnt(const char *text)
{
    if (!text)
        return 8;
    char *end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end)
        return 8;
    return v < 3 ? 3 : v > 64 ? 64 : (unsigned)v;
}

static int fpv_core(const char *path)
{
    player_ctx_t &c = player.ctx;
    c.player = nullptr;
    snprintf(c.path, sizeof c.path, "%s", path);
    c.player_state = PLAYER_STATE_NONE;
    c.duration_ms = 0;
    c.seeking = false;
    const char *rot_env = getenv("FPV_ROTATION"), *mir_env = getenv("FPV_MIRROR");
    const char *buf_env = getenv("FPV_VDEC_BUF_CNT");
    const unsigned rot = env_0_to_3(rot_env), mirror = env_0_to_3(mir_env), bufs = env_buf_cnt(buf_env);
    printf("fpv_core: img=%ux%u chn_rect=%ux%u rot=%u mirror=%u (FPV_ROTATION=%s)\n", PLAYER_IMG_W, PLAYER_IMG_H,
           PLAYER_IMG_W, PLAYER_IMG_H, rot, mirror, rot_env ? rot_env : "<unset,default 0>");
    printf("fpv_core: vdec frame_buf_cnt=%u stream_buf_cnt=8 (env=%s)\n", bufs, buf_env ? buf_env : "<unset>");

    RKADK_PLAYER_CFG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.bEnableVideo = 1;
    cfg.bEnableAudio = 0;
    cfg.pfnPlayerCallback = fpv_cb;
    cfg.stVdecCfg.u32FrameBufCnt = bufs;
    cfg.stVdecCfg.u32StreamBufCnt = 8;
    RKADK_PLAYER_VO_CFG_S &vo = cfg.stVoCfg;
    vo.u32ImgWidth = vo.u32DispWidth = PLAYER_IMG_W;
    vo.u32ImgHeight = vo.u32DispHeight = PLAYER_IMG_H;
    vo.bMirror = mirror & 1;
    vo.bFlip = (mirror >> 1) & 1;
    vo.u32Rotation = rot;
    // The board's display output: a video layer, 5 display buffers, the panel's own timing.
    vo.enVoLayerMode = VO_LAYER_MODE_VIDEO;
    vo.u32DispBufLen = 5;
    vo.enIntfSync = 48;
    vo.bSetUpVo = 1;

    RKADK_S32 r;
    std::lock_guard<std::mutex> api(player.api);
    if ((r = RKADK_PLAYER_Create(&c.player, &cfg)) != 0) {
        printf("fpv_core: RKADK_PLAYER_Create failed %d\n", r);
        c.player = nullptr;
        return -1;
    }
    if ((r = RKADK_PLAYER_SetDataSource(c.player, c.path)) != 0)
        printf("fpv_core: SetDataSource failed %d\n", r);
    else if ((r = RKADK_PLAYER_Prepare(c.player)) != 0)
        printf("fpv_core: Prepare failed %d\n", r);
    if (r != 0) {
        RKADK_PLAYER_Destroy(c.player);
        c.player = nullptr;
        return -1;
    }
    VO_CHN_ATTR_S attr;
    RK_S32 vr = RK_MPI_VO_GetChnAttr(0, 0, &attr);
    if (vr != RK_SUCCESS) {
        printf("fpv_core: GetChnAttr(0,0) failed 0x%x, skip override\n", (unsigned)vr);
    } else {
        attr.stRect = {0, 0, PLAYER_IMG_W, PLAYER_IMG_H};
        attr.enRotation = (ROTATION_E)rot;
        attr.enMirror = (MIRROR_E)mirror;
        vr = RK_MPI_VO_SetChnAttr(0, 0, &attr);
        printf("fpv_core: override VO(0,0) rect=%ux%u rot=%u mir=%u ret=0x%x\n", PLAYER_IMG_W, PLAYER_IMG_H, rot,
               mirror, (unsigned)vr);
    }
    vr = RK_MPI_VO_SetLayerSpliceMode(0, VO_SPLICE_MODE_RGA);
    printf("fpv_core: force Layer 0 splice=RGA ret=0x%x\n", (unsigned)vr);
    RKADK_U32 dur = 0;
    RKADK_PLAYER_GetDuration(c.player, &dur);
    c.duration_ms = dur;
    printf("fpv_core: created, duration=%u ms\n", dur);
    return 0;
}

static void fpv_ipc(void)
{
    const long long now = now_ms();
    if (player.kb.fd >= 0 || (player.kb_tried && now - player.kb_attempt_ms < PLAYER_KB_RETRY_MS))
        return;
    player.kb_tried = true;
    player.kb_attempt_ms = now;
    int r = keyboard_subscriber_connect(&player.kb, VQ_KEYBOARD_INJECT_PORT);
    switch (r) {
    case KEYBOARD_SUB_SOCKET:
    case KEYBOARD_SUB_CONNECT:
        printf("fpv_ipc: TCP connect failed: %s\n", strerror(player.kb.error));
        return;
    case KEYBOARD_SUB_SEND:
    case KEYBOARD_SUB_NO_REPLY:
        printf("fpv_ipc: SUBSCRIBE no response\n");
        return;
    default:
        break;
    }
    printf("fpv_ipc: SUBSCRIBE -> %s\n", player.kb.reply);
    if (r == KEYBOARD_SUB_REJECTED) {
        printf("fpv_ipc: SUBSCRIBE rejected\n");
        return;
    }
    printf("fpv_ipc: subscribed via TCP (fd=%d)\n", player.kb.fd);
}

static bool player_is_seeking(void)
{
    std::lock_guard<std::mutex> g(player.ctx.lock);
    return player.ctx.seeking;
}

static void player_set_seeking(bool on)
{
    std::lock_guard<std::mutex> g(player.ctx.lock);
    player.ctx.seeking = on;
}

static void player_seek_key(bool forward, long long now)
{
    const char *dir = forward ? "FWD" : "BACK";
    if (player_is_seeking() || now - player.last_seek_req < PLAYER_SEEK_COOLDOWN_MS) {
        printf("fpv_key: SEEK %s ignored (busy/cooldown)\n", dir);
        return;
    }
    const int64_t pos = player.last_pos;
    int64_t target = forward ? pos + PLAYER_SEEK_STEP_MS : pos - PLAYER_SEEK_STEP_MS;
    if (target < 0)
        target = 0;
    player.last_seek_req = now;
    player_set_seeking(true);
    {
        std::lock_guard<std::mutex> g(player.seek_lock);
        player.pending_seek = target;
    }
    printf("fpv_key: SEEK %s pos=%lld -> %lld dur=%u (async)\n", dir, (long long)pos, (long long)target,
           player.ctx.duration_ms);
    player.seek_icon_mode = forward ? OSD_MODE_FORWARD : OSD_MODE_BACK;
    player.seek_icon_ms = now;
}

static void player_key(const keyboard_event_t &ev, long long now)
{
    if (ev.state != KEY_STATE_RELEASED)
        return;
    int action;
    switch (ev.key_id) {
    case KEY_LEFT_DOWN:
    case KEY_RIGHT_DOWN: action = ACTION_SEEK_BACK; break;
    case KEY_LEFT_UP:
    case KEY_RIGHT_UP: action = ACTION_SEEK_FWD; break;
    case KEY_OK: action = ACTION_PAUSE; break;
    case KEY_BACK: action = ACTION_EXIT; break;
    default: return;
    }
    printf("fpv_ipc: key=%s -> %d\n", vq_keyboard_key_name(ev.key_id), action);
    player.last_key = now;
    if (action == ACTION_SEEK_BACK || action == ACTION_SEEK_FWD) {
        player_seek_key(action == ACTION_SEEK_FWD, now);
    } else if (action == ACTION_PAUSE) {
        int32_t state;
        bool seeking;
        {
            std::lock_guard<std::mutex> g(player.ctx.lock);
            state = player.ctx.player_state;
            seeking = player.ctx.seeking;
        }
        std::lock_guard<std::mutex> api(player.api);
        if (seeking) {
            printf("fpv_key: ENTER ignored (seeking)\n");
        } else if (state == PLAYER_STATE_PLAY) {
            printf("fpv_key: PAUSE\n");
            RKADK_PLAYER_Pause(player.ctx.player);
        } else {
            printf("fpv_key: RESUME\n");
            RKADK_PLAYER_Play(player.ctx.player);
        }
    } else {
        printf("fpv_key: EXIT\n");
        player.quit = true;
    }
}

static void player_read_keys(long long now)
{
    keyboard_event_t ev;
    for (;;) {
        int r = keyboard_subscriber_read(&player.kb, &ev);
        if (r == 1) {
            player_key(ev, now);
            continue;
        }
        if (r < 0)
            keyboard_subscriber_close(&player.kb); // fpv_ipc connects again later
        return;
    }
}

static void player_seek(int64_t target)
{
    player_set_seeking(true);
    if (target < 0)
        target = 0;
    if (target > (int64_t)player.ctx.duration_ms)
        target = player.ctx.duration_ms;
    RKADK_PLAYER_Seek(player.ctx.player, target);
}

static void position_thread(void)
{
    while (!player.quit) {
        int64_t target;
        {
            std::lock_guard<std::mutex> g(player.seek_lock);
            target = player.pending_seek;
            player.pending_seek = -1;
        }
        {
            std::lock_guard<std::mutex> api(player.api);
            if (player.ctx.player) {
                if (target >= 0)
                    player_seek(target);
                RKADK_S64 pos = 0;
                if (!player_is_seeking() && RKADK_PLAYER_GetCurrentPosition(player.ctx.player, &pos) == 0) {
                    player.last_pos = pos;
                    player.heartbeat = now_ms();
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(PLAYER_POSITION_MS));
    }
}

static void exit_watchdog_thread(void)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(PLAYER_EXIT_WATCHDOG_MS));
    printf("dvr_player: exit watchdog fired after %d ms, _exit(3)\n", PLAYER_EXIT_WATCHDOG_MS);
    _exit(3);
}

static void player_stop_destroy(void)
{
    std::lock_guard<std::mutex> api(player.api);
    if (player.ctx.player) {
        RKADK_PLAYER_Stop(player.ctx.player);
        RKADK_PLAYER_Destroy(player.ctx.player);
    }
    player.ctx.player = nullptr;
    player.ctx.player_state = PLAYER_STATE_NONE;
    player.ctx.seeking = false;
}

static void kb_close(void)
{
    keyboard_subscriber_close(&player.kb);
}

// Restarts the file from its beginning after its end.
static void player_restart(void)
{
    printf("dvr_player: EOF, looping\n");
    player_set_seeking(true);
    player.last_seek_req = now_ms();
    {
        std::lock_guard<std::mutex> api(player.api);
        RKADK_MW_PTR p = player.ctx.player;
        RKADK_PLAYER_Stop(p);
        RKADK_PLAYER_SetDataSource(p, player.ctx.path);
        RKADK_PLAYER_Prepare(p);
        RKADK_PLAYER_Play(p);
    }
    {
        std::lock_guard<std::mutex> g(player.ctx.lock);
        player.ctx.player_state = PLAYER_STATE_PLAY;
        player.ctx.seeking = false;
    }
    player.last_key = now_ms();
}

// The stuck watchdog of one evaluated pass; ends the process when playback froze.
static void player_stuck_check(long long now)
{
    const int64_t pos = player.last_pos;
    const long long hb = player.heartbeat;
    const bool stalled = (hb != 0 && now - hb > PLAYER_HEARTBEAT_MS) || pos == player.stuck_pos;
    if (!stalled) {
        player.stuck_since = -1;
    } else if (player.stuck_since < 0) {
        player.stuck_since = now;
    } else if (now - player.stuck_since > PLAYER_STUCK_MS) {
        printf("dvr_player: stuck (pos=%lld, heartbeat_age=%lldms), hard-exiting\n", (long long)pos, now - hb);
        _exit(3);
    }
    player.stuck_pos = pos;
}

static void player_bar(long long now, int32_t state, bool seeking)
{
    osd_view_input_t in = {now, state == PLAYER_STATE_PAUSED, player.last_key, player.seek_icon_mode,
                           player.seek_icon_ms, seeking};
    int mode = 0;
    const int step = osd_view_step(&player.view, &in, &mode);
    switch (step) {
    case OSD_VIEW_SHOW:
    case OSD_VIEW_DRAW:
        if (fpv_osd_draw(player.last_pos, player.ctx.duration_ms, mode) == 1)
            RK_MPI_VO_SetLayerFlush(0);
        // Only once the bar is on the screen: whoever reads the line may look at it.
        if (step == OSD_VIEW_SHOW)
            printf("fpv_osd: show\n");
        break;
    case OSD_VIEW_HIDE:
        fpv_osd_clear();
        RK_MPI_VO_SetLayerFlush(0);
        printf("fpv_osd: hide\n");
        break;
    default:
        break;
    }
}

static void player_loop(void)
{
    const bool on_card = player_on_card(player.ctx.path);
    while (!player.quit) {
        const long long now = now_ms();
        int32_t state;
        bool seeking;
        {
            std::lock_guard<std::mutex> g(player.ctx.lock);
            if (player.ctx.seeking && now - player.last_seek_req > PLAYER_SEEK_TIMEOUT_MS) {
                printf("dvr_player: seek timeout, clearing seeking flag\n");
                player.ctx.seeking = false;
            }
            state = player.ctx.player_state;
        }
        fpv_ipc();
        if (player.kb.fd >= 0)
            player_read_keys(now);
        if (player.quit)
            break;
        if (state == PLAYER_STATE_EOF) {
            player_restart();
            continue;
        }
        if (state == PLAYER_STATE_ERROR) {
            printf("dvr_player: ERROR (playback failed)\n");
            player.error = true;
            player.quit = true;
            break;
        }
        if (on_card && now - player.last_sd_check >= PLAYER_SD_CHECK_MS) {
            player.last_sd_check = now;
            struct stat st;
            if (!player_sd_alive() || stat(player.ctx.path, &st) != 0) {
                fprintf(stderr, "dvr_player: SD card lost during playback, exiting\n");
                player.storage_lost = true;
                player.quit = true;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> g(player.ctx.lock);
            state = player.ctx.player_state;
            seeking = player.ctx.seeking;
        }
        if (state == PLAYER_STATE_PLAY && !seeking)
            player_stuck_check(now);
        else
            player.stuck_since = -1;
        if (player.osd_ok)
            player_bar(now, state, seeking);
        std::this_thread::sleep_for(std::chrono::milliseconds(PLAYER_LOOP_MS));
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        printf("Usage: %s <video_file.mp4>\n", argv[0]);
        return 1;
    }
    const char *path = argv[1];
    player_log_open();
    printf("dvr_player: starting with %s (pid=%d)\n", path, (int)getpid());
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    signal(SIGPIPE, SIG_IGN);
    struct stat st;
    if (stat(path, &st) != 0) {
        printf("dvr_player: stat(%s) failed: %s\n", path, strerror(errno));
        return 2;
    }
    if (strlen(path) > PLAYER_PATH_MAX) {
        printf("dvr_player: path longer than %d characters, refusing\n", PLAYER_PATH_MAX);
        return 3;
    }
    if (player_preflight(path, (long long)st.st_size) != 0)
        return 3;
    if (player_on_card(path) && !player_sd_alive()) {
        printf("dvr_player: SD card not alive, refusing to play\n");
        return 2;
    }
    keyboard_subscriber_init(&player.kb);
    player.last_key = now_ms();
    fpv_ipc();
    printf("dvr_player: keyboard_fd=%d\n", player.kb.fd);

    RKADK_MPI_SYS_Init();
    if (fpv_core(path) != 0) {
        printf("dvr_player: player create failed\n");
        RKADK_MPI_SYS_Exit();
        kb_close();
        return 3;
    }
    osd_view_init(&player.view);
    player.osd_ok = fpv_osd_init() == 0;
    if (!player.osd_ok)
        printf("dvr_player: OSD init failed, continuing without OSD\n");
    {
        std::lock_guard<std::mutex> api(player.api);
        RKADK_PLAYER_Play(player.ctx.player);
    }
    std::thread position(position_thread);
    printf("dvr_player: playing %u ms\n", player.ctx.duration_ms);

    player_loop();

    printf("dvr_player: exiting%s\n", player.storage_lost ? " (storage lost)" : "");
    std::thread(exit_watchdog_thread).detach();
    player.quit = true;
    position.join();
    fpv_osd_deinit();
    player_stop_destroy();
    RKADK_MPI_SYS_Exit();
    kb_close();
    return player.storage_lost ? 2 : player.error ? 3 : 0;
}
