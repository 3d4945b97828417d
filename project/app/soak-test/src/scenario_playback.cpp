// Stage 2: loops the clip on the SD card with dvr_player on the panels. The menu is
// stopped and the screens hand the display over for the stage; every end of the player
// with status 0 counts as the end of the clip and starts it again.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_report.h"
#include "ag_workflow.h"
#include "devctl_client.h"
#include "factory_mark.h"
#include "scenario.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SCN_MENU_TERM_WAIT_MS 500
#define SCN_MENU_KILL_WAIT_MS 200
#define SCN_PLAYER_SETTLE_MS 500

// Frees the video output's layer 0 from the menu: SIGTERM, then SIGKILL after 500 ms.
static void scn_playback_stop_menu()
{
    // The watchdog does not count the menu's restart after a stop by a factory program.
    if (factory_mark_touch(FACTORY_MARK_FILE) != 0)
        AG_LOGW("scn_playback: cannot mark the factory start in %s: %s", FACTORY_MARK_FILE, strerror(errno));
    if (proc_find_by_comm(SCN_MENU_NAME) <= 0)
        return;
    AG_LOGI("scn_playback: killing visor_menu_app to free VO layer 0");
    proc_kill_by_comm(SCN_MENU_NAME, SIGTERM);
    usleep(SCN_MENU_TERM_WAIT_MS * 1000);
    if (proc_find_by_comm(SCN_MENU_NAME) > 0) {
        proc_kill_by_comm(SCN_MENU_NAME, SIGKILL);
        usleep(SCN_MENU_KILL_WAIT_MS * 1000);
    }
}

// The clip in a loop until the deadline; 0 at the deadline, -1 on a stop or a failure.
static int scn_playback_loop(int duration_s)
{
    struct stat st;
    if (stat(AG_PLAYBACK_CLIP, &st) != 0 || !S_ISREG(st.st_mode)) {
        char detail[256];
        snprintf(detail, sizeof detail, "固件视频不存在: %s", AG_PLAYBACK_CLIP);
        ag_fail(AG_SRC_NO_PLAYBACK_FILE, AG_STAGE_PLAYBACK, detail);
        return -1;
    }
    AG_LOGI("scn_playback: 固件视频就绪 %s (%ld bytes)", AG_PLAYBACK_CLIP, (long)st.st_size);
    ui_pause();
    devctl_set_brightness(SCN_PLAYBACK_BRIGHTNESS);
    AG_LOGI("scn_playback: brightness set to 10 for playback phase");
    pid_t pid = player_spawn(AG_PLAYBACK_CLIP);
    if (pid <= 0) {
        ui_resume();
        if (!ag_should_stop())
            ag_fail(AG_SRC_PLAYBACK_CRASH, AG_STAGE_PLAYBACK, "dvr_player 首次启动失败");
        return -1;
    }
    int rc;
    int64_t deadline = mono_ms() + (int64_t)duration_s * 1000;
    for (;;) {
        if (mono_ms() >= deadline) {
            rc = 0;
            break;
        }
        if (ag_should_stop()) {
            rc = -1;
            break;
        }
        int state = player_poll(pid);
        if (state == 1) {
            // Reaped: the pid must not be signalled again.
            AG_LOGI("scn_playback: EOF → respawn");
            pid = player_spawn(AG_PLAYBACK_CLIP);
            if (pid <= 0) {
                // None is started once a stop is requested: that is no player failure.
                if (!ag_should_stop())
                    ag_fail(AG_SRC_PLAYBACK_CRASH, AG_STAGE_PLAYBACK, "dvr_player 重新启动失败");
                rc = -1;
                break;
            }
        } else if (state < 0) {
            pid = 0;
            ag_fail(AG_SRC_PLAYBACK_CRASH, AG_STAGE_PLAYBACK, "dvr_player 异常退出");
            rc = -1;
            break;
        }
        ag_sleep_ms(SCN_WAIT_SLICE_MS);
    }
    player_stop(pid);
    devctl_set_brightness(SCN_PLAYBACK_BRIGHTNESS);
    AG_LOGI("scn_playback: brightness kept at 10");
    usleep(SCN_PLAYER_SETTLE_MS * 1000);
    ui_resume();
    return rc;
}

int scn_run_playback(int duration_s)
{
    AG_LOGI("scn_playback: enter (duration=%ds)", duration_s);
    ag_set_stage(ag_result(), AG_STAGE_PLAYBACK);
    monitor_reset();
    AG_LOGI("scn_playback: switch FPGA video_input -> 1 (SoC)");
    devctl_set_video_input(1);
    scn_playback_stop_menu();
    logger_event("场景②", "视频回放", "场景控制", "进入", "通过", "dvr_player 循环");

    int rc;
    if (ag_result()->dry_run) {
        AG_LOGW("scn_playback: [DRY-RUN] 跳过 dvr_player，模拟等待 %ds", duration_s);
        int64_t deadline = mono_ms() + (int64_t)duration_s * 1000;
        rc = 0;
        while (mono_ms() < deadline) {
            if (ag_should_stop()) {
                rc = -1;
                break;
            }
            ag_sleep_ms(SCN_WAIT_SLICE_MS);
        }
    } else {
        rc = scn_playback_loop(duration_s);
    }
    // A stage cut short by a stop request is not a pass.
    if (rc == 0 && !ag_failed()) {
        ag_set_stage_result(ag_result(), AG_STAGE_PLAYBACK, AG_RESULT_PASS);
        logger_event("场景②", "视频回放", "场景控制", "退出", "通过", "回放循环 2 小时完成");
    }
    AG_LOGI("scn_playback: leave rc=%d", rc);
    return rc;
}
