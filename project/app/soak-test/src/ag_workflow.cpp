// Soak workflow thread: the pre-check, the enabled stages in order with the load
// threads and the monitor around them, then the pass path or the failure exit.
#include "ag_workflow.h"

#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_report.h"
#include "ag_runstate.h"
#include "ag_stages.h"
#include "ag_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#define AG_PRECHECK_MAX 512

static struct {
    ag_config_t config = {AG_FPV_ENABLED,          AG_PLAYBACK_ENABLED,      AG_DP_ENABLED,
                          AG_FPV_DURATION_SEC,     AG_PLAYBACK_DURATION_SEC, AG_DP_DURATION_SEC,
                          0};
    ag_run_state_t boot_state = AG_RUN_IDLE;
} g_wf;

ag_config_t *ag_config() { return &g_wf.config; }

int ag_planned_total(const ag_config_t *cfg)
{
    int total = (cfg->fpv_enabled ? cfg->fpv_duration_sec : 0) +
                (cfg->playback_enabled ? cfg->playback_duration_sec : 0) +
                (cfg->dp_enabled ? cfg->dp_duration_sec : 0);
    return total > 0 ? total : AG_PLANNED_DEFAULT_SEC;
}

void workflow_set_boot_state(ag_run_state_t state) { g_wf.boot_state = state; }
ag_run_state_t workflow_boot_state() { return g_wf.boot_state; }

// Appends one item and its " | " separator, within the pre-check text's limit.
static void precheck_add(std::string &text, const std::string &item)
{
    std::string piece = item + " | ";
    if (text.size() + piece.size() < AG_PRECHECK_MAX)
        text += piece;
}

// Returns true when every item passed; text lists them all.
static bool precheck(std::string &text)
{
    bool ok = true;
    struct stat root, card, parent;
    char buf[256];
    if (stat("/", &root) != 0 || stat(AG_SDCARD_DIR, &card) != 0) {
        snprintf(buf, sizeof buf, "x SD 卡未挂载或不可访问: %s", AG_SDCARD_DIR);
        precheck_add(text, buf);
        ok = false;
    } else if (root.st_dev == card.st_dev ||
               (stat(AG_SDCARD_DIR "/..", &parent) == 0 && parent.st_dev == card.st_dev)) {
        // Still the folder of the file system it sits in: no card is mounted there.
        snprintf(buf, sizeof buf, "x SD 卡未挂载（%s 仍在 rootfs 上，请插入 SD 卡）", AG_SDCARD_DIR);
        precheck_add(text, buf);
        ok = false;
    } else {
        precheck_add(text, "o SD 卡已挂载");
    }
    if (biz_sd_prepare_dir() != 0) {
        precheck_add(text, "x 无法创建录像目录");
        ok = false;
    } else {
        precheck_add(text, "o 录像目录就绪");
    }
    if (g_wf.config.dry_run) {
        precheck_add(text, "- 录制守护进程检查已跳过 (dry-run)");
    } else if (biz_recorder_ensure_running() != 0) {
        precheck_add(text, "x 录制守护进程 (vq_rec_daemon) 未就绪");
        ok = false;
    } else {
        precheck_add(text, "o 录制守护进程就绪");
    }
    if (g_wf.config.playback_enabled) {
        struct stat clip;
        if (stat(AG_PLAYBACK_CLIP, &clip) != 0 || !S_ISREG(clip.st_mode)) {
            snprintf(buf, sizeof buf, "x 回放视频不存在: %s", AG_PLAYBACK_CLIP);
            precheck_add(text, buf);
            ok = false;
        } else {
            snprintf(buf, sizeof buf, "o 回放视频就绪 (%ld MB)", (long)(clip.st_size / 1048576));
            precheck_add(text, buf);
        }
    }
    return ok;
}

static void precheck_failed(const std::string &text)
{
    AG_LOGW("precheck failed:\n%s", text.c_str());
    ag_result_t *rec = ag_result();
    pthread_mutex_lock(&rec->lock);
    rec->failed = 1;
    rec->fail_src = AG_SRC_PRECHECK;
    rec->fail_stage = AG_STAGE_PRECHECK;
    rec->fail_time = ag_now();
    ag_copy_utf8(rec->fail_detail, sizeof rec->fail_detail, text.c_str());
    pthread_mutex_unlock(&rec->lock);
    runstate_write(AG_RUN_IDLE);
    ui_set_page(AG_PAGE_FAIL);
    ag_request_abort();
}

static void stop_load()
{
    monitor_stop();
    buzzer_beat_stop();
    led_cycle_stop();
}

// The end time of a run is set once: a failure's finalisation already set it for the
// summary, and the result file must carry the same second.
static void set_end(int stage)
{
    ag_result_t *rec = ag_result();
    ag_set_stage(rec, stage);
    pthread_mutex_lock(&rec->lock);
    if (rec->end_time == 0)
        rec->end_time = ag_now();
    pthread_mutex_unlock(&rec->lock);
}

static void pass_path()
{
    set_end(AG_STAGE_FINISHED);
    stop_load();
    fan_release();
    logger_event("总流程", "完成", "主控", "全部通过", "通过", "三阶段全部完成");
    logger_finalize();
    vendor_finalize();
    result_file_write(ag_result(), g_wf.boot_state);
    cleanup_all();
    runstate_write(AG_RUN_DONE);
    ui_set_page(AG_PAGE_DONE);
    AG_LOGI("workflow: ALL PASS");
}

static void failure_exit()
{
    stop_load();
    fan_release();
    set_end(AG_STAGE_FAILED);
    cleanup_all();
    result_file_write(ag_result(), g_wf.boot_state);
    ui_set_page(AG_PAGE_FAIL);
    AG_LOGE("workflow: FAILED (state remains testing, will retry on next boot)");
}

struct ag_stage_entry_t {
    const char *name;
    int (*run)(int);
    int enabled;
    int duration_s;
};

void *workflow_thread(void *)
{
    const ag_config_t &cfg = g_wf.config;
    ag_result_t *rec = ag_result();

    std::string text;
    if (!precheck(text)) {
        precheck_failed(text);
        return nullptr;
    }

    pthread_mutex_lock(&rec->lock);
    rec->start_time = ag_now();
    rec->start_boot_ms = boot_ms();
    pthread_mutex_unlock(&rec->lock);

    if (logger_open(rec->sn, rec->start_time) != 0)
        AG_LOGW("logger: open failed, continue without disk log");
    logger_event("总流程", "前置", "主控", "检查通过", "通过", "precheck 通过，老化正式开始");
    if (g_wf.boot_state == AG_RUN_TESTING)
        logger_event("总流程", "启动", "主控", "断电恢复", "注意",
                     "检测到上次老化被中断（断电或意外重启），已自动恢复运行");
    if (cfg.dry_run)
        ag_sleep_ms(500);
    AG_LOGI("workflow: 场景配置 FPV=%s(%ds) PLAYBACK=%s(%ds) DP=%s(%ds)", cfg.fpv_enabled ? "ON" : "OFF",
            cfg.fpv_duration_sec, cfg.playback_enabled ? "ON" : "OFF", cfg.playback_duration_sec,
            cfg.dp_enabled ? "ON" : "OFF", cfg.dp_duration_sec);
    if (fan_force_full() != 0)
        AG_LOGW("hw: fan force full failed (degrade ok)");
    if (!cfg.fpv_enabled && led_cycle_start() != 0)
        AG_LOGW("hw: led start failed");
    monitor_start();
    ui_set_page(AG_PAGE_RUN);

    const ag_stage_entry_t stages[3] = {
        {"scn_run_fpv", scn_run_fpv, cfg.fpv_enabled, cfg.fpv_duration_sec},
        {"scn_run_playback", scn_run_playback, cfg.playback_enabled, cfg.playback_duration_sec},
        {"scn_run_dp_cast", scn_run_dp_cast, cfg.dp_enabled, cfg.dp_duration_sec},
    };
    for (const ag_stage_entry_t &s : stages) {
        if (!s.enabled)
            continue;
        int64_t begin = mono_ms();
        int rc = s.run(s.duration_s);
        if (rc == 0 && !ag_fail_latched())
            continue;
        // A stop request ends a dry run too: the later stages would only return at once.
        if (!cfg.dry_run || ag_abort_requested()) {
            failure_exit();
            return nullptr;
        }
        int64_t remain = begin + (int64_t)s.duration_s * 1000 - mono_ms();
        if (remain < 0)
            remain = 0;
        AG_LOGW("workflow: [DRY-RUN] %s rc=%d remain=%dms", s.name, rc, (int)remain);
        if (remain > 0)
            ag_sleep_ms((int)remain);
    }
    // The monitor stops first, so a failure it latches after the last stage still fails
    // the run; a stop request that came as the last stage ended is no pass either.
    monitor_stop();
    if (ag_fail_latched() || ag_abort_requested()) {
        failure_exit();
        return nullptr;
    }
    pass_path();
    return nullptr;
}
