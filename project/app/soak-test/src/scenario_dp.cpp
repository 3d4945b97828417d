// Stage 3: records while the DP output is enabled (built, switched off in the built-in
// configuration), and the DP output's enable switch.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_report.h"
#include "ag_workflow.h"
#include "devctl_client.h"
#include "scenario.h"

#define SCN_DP_PRIME_MS 2000
#define SCN_DP_SETTLE_MS 3000

// Callers get no result: a missing node only logs a warning and the write's return code is only
// logged, so the stage goes on either way.
void dp_enable(int on)
{
    if (path_exists(SCN_DP_ENABLE_PATH)) {
        int rc = sysfs_write_int(SCN_DP_ENABLE_PATH, on);
        AG_LOGI("dp: sysfs enable=%d rc=%d", on, rc);
    } else {
        AG_LOGW("dp: enable=%d — sysfs 节点不存在，依赖外部硬件自动启用", on);
    }
}

// Returns 0 when the stage wait ran its full time, -1 on a stop or when the recorder cannot be
// started. Each return follows dp_enable(1), so each one needs its own dp_enable(0) first.
int scn_run_dp_cast(int duration_s)
{
    AG_LOGI("scn_dp_cast: enter (duration=%ds)", duration_s);
    ag_set_stage(ag_result(), AG_STAGE_DP);
    monitor_reset();
    logger_event("场景③", "DP投屏录制", "场景控制", "进入", "通过", "DP OUT2 + 录制");
    AG_LOGI("scn_dp_cast: [0] prime rkcif: ensure video_input=1 (SoC) for MIPI lock");
    // The SoC output is shown for 2 s so the capture can lock; the module's feed then gets 3 s to
    // settle before recording begins.
    devctl_set_video_input(1);
    ag_sleep_ms(SCN_DP_PRIME_MS);
    AG_LOGI("scn_dp_cast: [1] switch video_input -> 0 (FPV) for recording");
    devctl_set_video_input(0);
    ag_sleep_ms(SCN_DP_SETTLE_MS);
    biz_sd_prepare_dir();
    dp_enable(1);

    int rc;
    if (ag_result()->dry_run) {
        AG_LOGW("scn_dp_cast: [DRY-RUN] 使用 biz_mock_rec 代替 vq_rec_daemon");
        mock_rec_start();
        rc = wait_for_stage_with_input_switch(duration_s);
        mock_rec_stop();
    } else {
        if (biz_recorder_ensure_running() != 0) {
            ag_fail(AG_SRC_PROC_MISSING, AG_STAGE_DP, "vq_rec_daemon 启动失败");
            dp_enable(0);
            return -1;
        }
        if (biz_recorder_start() != 0) {
            if (ag_should_stop()) {
                // A stop request ends the start's wait: that is no recorder failure.
                dp_enable(0);
                return -1;
            }
            ag_fail(AG_SRC_PROC_MISSING, AG_STAGE_DP, "vq_rec_daemon SIGUSR1 失败");
            dp_enable(0);
            return -1;
        }
        rc = wait_for_stage_with_input_switch(duration_s);
        // Off before the stop signal, so the settings no longer ask for recording once the
        // recorder stops.
        settings_force_auto_record_off();
        recorder_stop();
        // A confirmed start left the left backlight at 0; this lights it again, and the note
        // records that.
        devctl_set_brightness(SCN_PLAYBACK_BRIGHTNESS);
        scn_rest_note_backlight(false);
    }

    dp_enable(0);
    AG_LOGI("scn_dp_cast: switch FPGA video_input -> 1 (SoC)");
    devctl_set_video_input(1);
    // A stage cut short by a stop request is not a pass.
    if (rc == 0 && !ag_failed()) {
        // A failure latched just as the time runs out can leave rc at 0; the stage then returns 0
        // without a pass.
        ag_set_stage_result(ag_result(), AG_STAGE_DP, AG_RESULT_PASS);
        logger_event("场景③", "DP投屏录制", "场景控制", "退出", "通过", "DP+录制 2 小时完成");
    }
    AG_LOGI("scn_dp_cast: leave rc=%d", rc);
    return rc;
}
