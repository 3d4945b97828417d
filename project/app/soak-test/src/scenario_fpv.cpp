// Stage 1: waits for the K4X7 module, then records its live picture with the recorder
// (or the mock recorder in a dry run) while the video input is switched back and forth.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_report.h"
#include "ag_workflow.h"
#include "devctl_client.h"
#include "scenario.h"

#include <pthread.h>

#define SCN_FPV_INSERT_MESSAGE "Please insert FPV module | Remove USB debug cable, then insert K4X7"
#define SCN_FPV_SETTLE_MS 3000
#define SCN_FPV_MODULE_POLL_MS 1000

// The module counts as present when device control runs and answers an OSD query.
static bool scn_fpv_module_present()
{
    return path_exists(DEVCTL_SOCK_PATH) &&
           devctl_query_osd(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
}

// Waits without limit for the module; 0 once it answers, -1 on a stop.
static int scn_fpv_wait_module()
{
    ui_set_message(SCN_FPV_INSERT_MESSAGE);
    ui_set_page(AG_PAGE_WAIT);
    AG_LOGI("scn_fpv: 等待图传模块插入 (devctl_query_osd)...");
    logger_event("场景①", "图传录制", "场景控制", "等待图传", "等待", "等待 K4X7 图传模块插入");
    int last = -1;
    for (;;) {
        if (ag_should_stop())
            return -1;
        int present = scn_fpv_module_present() ? 1 : 0;
        if (present != last)
            AG_LOGI("scn_fpv: K4X7 → %s", present ? "已在线，开始测试" : "未检测到，继续等待");
        last = present;
        if (present)
            break;
        ag_sleep_ms(SCN_FPV_MODULE_POLL_MS);
    }
    logger_event("场景①", "图传录制", "场景控制", "图传就绪", "通过", "K4X7 图传模块已插入并应答");
    AG_LOGI("scn_fpv: [1] K4X7 ready, resetting start_epoch");
    ag_result_t *rec = ag_result();
    pthread_mutex_lock(&rec->lock);
    rec->start_time = ag_now();
    pthread_mutex_unlock(&rec->lock);
    AG_LOGI("scn_fpv: [2] switching to RUN page");
    ui_set_page(AG_PAGE_RUN);
    return 0;
}

// Closing steps of the stage, on every way out once the priming began: with the recorder
// asked to start, auto_record off and the recorder stopped, so that it records nothing
// after the stage; then the video input back to the SoC output.
static int scn_fpv_leave(int rc, bool recorder_asked)
{
    if (recorder_asked) {
        AG_LOGI("scn_fpv: [8] disable auto_record + stop");
        settings_force_auto_record_off();
        recorder_stop();
        devctl_set_brightness(SCN_PLAYBACK_BRIGHTNESS);
        scn_rest_note_backlight(false);
    }
    AG_LOGI("scn_fpv: [9] switch FPGA video_input -> 1 (SoC)");
    devctl_set_video_input(1);
    // A stage cut short by a stop request is not a pass.
    if (rc == 0 && !ag_failed()) {
        ag_set_stage_result(ag_result(), AG_STAGE_FPV, AG_RESULT_PASS);
        logger_event("场景①", "图传录制", "场景控制", "退出", "通过", "已停止录制");
    }
    AG_LOGI("scn_fpv: leave rc=%d", rc);
    return rc;
}

int scn_run_fpv(int duration_s)
{
    AG_LOGI("scn_fpv: enter (duration=%ds)", duration_s);
    ag_set_stage(ag_result(), AG_STAGE_FPV);
    monitor_reset();
    bool dry_run = ag_result()->dry_run != 0;
    if (!dry_run && scn_fpv_wait_module() != 0)
        return -1;

    AG_LOGI("scn_fpv: K4X7 present — starting LED cycle");
    led_cycle_start();
    AG_LOGI("scn_fpv: [0] prime rkcif: set video_input=1 (SoC VOP) to establish MIPI lock");
    devctl_set_video_input(1);
    ag_sleep_ms(SCN_FPV_SETTLE_MS);
    if (ag_should_stop())
        return scn_fpv_leave(-1, false);
    AG_LOGI("scn_fpv: [0] rkcif prime done, g_signal_present should now be 1");
    AG_LOGI("scn_fpv: [3] switch FPGA video_input -> 0 (FPV)");
    devctl_set_video_input(0);
    AG_LOGI("scn_fpv: [3.1] wait 3s for K4X7 MIPI video to stabilize");
    ag_sleep_ms(SCN_FPV_SETTLE_MS);
    if (ag_should_stop())
        return scn_fpv_leave(-1, false);

    logger_event("场景①", "图传录制", "场景控制", "进入", "通过", "图传 VO 输出 + 录制");
    AG_LOGI("scn_fpv: [4] biz_sd_prepare_dir");
    biz_sd_prepare_dir();

    if (dry_run) {
        AG_LOGW("scn_fpv: [DRY-RUN] 使用 biz_mock_rec 代替 vq_rec_daemon");
        mock_rec_start();
        buzzer_beat_start();
        int rc = wait_for_stage_with_input_switch(duration_s);
        mock_rec_stop();
        return scn_fpv_leave(rc, false);
    }
    AG_LOGI("scn_fpv: [5] biz_recorder_ensure_running");
    if (biz_recorder_ensure_running() != 0) {
        ag_fail(AG_SRC_PROC_MISSING, AG_STAGE_FPV, "vq_rec_daemon 启动失败");
        return -1;
    }
    if (ag_should_stop()) // the wait for a spawned recorder
        return scn_fpv_leave(-1, false);
    AG_LOGI("scn_fpv: [6] biz_recorder_start");
    if (biz_recorder_start() != 0) {
        // A stop request ends the start's wait: that is no recorder failure.
        if (!ag_should_stop())
            ag_fail(AG_SRC_REC_STALL, AG_STAGE_FPV, "Record not started: no MIPI video signal within 60s");
        return scn_fpv_leave(-1, true);
    }
    buzzer_beat_start();
    AG_LOGI("scn_fpv: [7] entering wait_for_stage_with_input_switch (%ds)", duration_s);
    return scn_fpv_leave(wait_for_stage_with_input_switch(duration_s), true);
}
