// Soak failure arbiter and the result record: the first failure of a run is latched,
// later ones are dropped, and the latching thread runs the finalisation once. Also the
// stage and source names, the stop flags and the serial number.
#include "ag_arbiter.h"

#include "ag_hw.h"
#include "ag_log.h"
#include "ag_report.h"
#include "ag_text.h"
#include "ag_workflow.h"
#include "vendor_storage.h"

#include <atomic>
#include <cstdio>
#include <cstring>

static struct {
    ag_result_t rec;
    std::atomic<int> latch{0};
    pthread_once_t finalize_once = PTHREAD_ONCE_INIT;
} g_arb;

static const char *const kStageCn[] = {"前置", "图传录制", "视频回放", "DP投屏录制", "完成", "失败"};
static const char *const kStageEn[] = {"Pre-check", "FPV Record", "Playback", "DP Cast", "Finished", "Failed"};
static const char *const kSrcCn[] = {"无", "前置检查不通过", "关键进程缺失", "录制卡死", "回放崩溃",
                                     "DP断连", "内核异常", "意外重启", "背光sysfs异常", "无可用回放文件"};
static const char *const kSrcEn[] = {"None", "Pre-check failed", "Process missing", "Record stall",
                                     "Playback crash", "DP disconnect", "Kernel panic",
                                     "Unexpected reboot", "Backlight sysfs error", "No playback file"};

template <size_t N> static const char *lookup(const char *const (&table)[N], int i, const char *unknown)
{
    return i >= 0 && (size_t)i < N ? table[i] : unknown;
}

const char *stage_name_cn(int stage) { return lookup(kStageCn, stage, "未知"); }
const char *stage_name_en(int stage) { return lookup(kStageEn, stage, "Unknown"); }
const char *src_name_cn(int src) { return lookup(kSrcCn, src, "未知"); }
const char *src_name_en(int src) { return lookup(kSrcEn, src, "Unknown"); }

ag_result_t *ag_result() { return &g_arb.rec; }

int ag_result_init(ag_result_t *rec)
{
    memset(rec->sn, 0, sizeof rec->sn);
    rec->start_time = 0;
    rec->end_time = 0;
    rec->start_boot_ms = 0;
    rec->planned_s = AG_PLANNED_DEFAULT_SEC;
    rec->stage = AG_STAGE_PRECHECK;
    memset(rec->stage_result, 0, sizeof rec->stage_result);
    rec->failed = 0;
    rec->fail_src = AG_SRC_NONE;
    rec->fail_stage = 0;
    memset(rec->fail_detail, 0, sizeof rec->fail_detail);
    rec->fail_time = 0;
    rec->cpu_peak = rec->fpga_peak = rec->fan_min = rec->fan_max = -1;
    rec->cpu_now = rec->fpga_now = rec->fan_now = -1;
    rec->rec_file_count = 0;
    rec->dry_run = 0;
    rec->abort = 0;
    return pthread_mutex_init(&rec->lock, nullptr);
}

void ag_set_stage(ag_result_t *rec, int stage)
{
    pthread_mutex_lock(&rec->lock);
    rec->stage = stage;
    pthread_mutex_unlock(&rec->lock);
}

void ag_set_stage_result(ag_result_t *rec, int index, int value)
{
    if (index < 0 || index >= AG_STAGE_SLOTS)
        return;
    pthread_mutex_lock(&rec->lock);
    rec->stage_result[index] = value;
    pthread_mutex_unlock(&rec->lock);
}

int ag_fail_latched() { return g_arb.latch.load(); }

int ag_failed() { return g_arb.rec.failed; }

bool ag_should_stop()
{
    return g_arb.latch.load() != 0 || g_arb.rec.abort.load() != 0;
}

void ag_request_abort() { g_arb.rec.abort.store(1); }

bool ag_abort_requested() { return g_arb.rec.abort.load() != 0; }

static std::atomic<int> g_crashing{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");

void ag_request_crash_stop()
{
    g_crashing.store(1);
    ag_request_abort();
}

bool ag_crashing() { return g_crashing.load() != 0; }

static void finalize_once_entry() { ag_arbiter_finalize(); }

void ag_fail(int src, int stage, const char *detail)
{
    ag_result_t *rec = &g_arb.rec;
    if (rec->dry_run) {
        AG_LOGW("arbiter: [DRY-RUN] SKIP FAIL src=%s stage=%s detail=%s", src_name_cn(src),
                stage_name_cn(stage), detail ? detail : "");
        return;
    }
    if (g_arb.latch.exchange(1) != 0)
        return;
    pthread_mutex_lock(&rec->lock);
    rec->failed = 1;
    rec->fail_src = src;
    rec->fail_stage = stage;
    rec->fail_time = ag_now();
    if (detail)
        ag_copy_utf8(rec->fail_detail, sizeof rec->fail_detail, detail);
    if (stage >= 0 && stage < AG_STAGE_SLOTS)
        rec->stage_result[stage] = AG_RESULT_FAIL;
    pthread_mutex_unlock(&rec->lock);
    AG_LOGE("arbiter: FAIL src=%s stage=%s detail=%s", src_name_cn(src), stage_name_cn(stage),
            detail ? detail : "");
    pthread_once(&g_arb.finalize_once, finalize_once_entry);
}

void ag_arbiter_finalize()
{
    ag_result_t *rec = &g_arb.rec;
    AG_LOGW("arbiter: failure handling started");
    const char *stage = stage_name_cn(rec->fail_stage);
    logger_event(stage, stage, src_name_cn(rec->fail_src), "失败仲裁", "失败", rec->fail_detail);
    led_cycle_stop();
    buzzer_beat_stop();
    fan_release();
    logger_finalize();
    vendor_finalize();
    AG_LOGW("arbiter: failure finalized");
}

int sn_load(char *dst, int size)
{
    char sn[32] = {0};
    if (vq_vendor_read_device_sn(sn, sizeof sn) == 0 && sn[0]) {
        snprintf(dst, (size_t)size, "%s", sn);
        AG_LOGI("sn: %s", dst);
        return 0;
    }
    AG_LOGW("sn: vq_vendor_read_device_sn failed → fallback UNKNOWN");
    snprintf(dst, (size_t)size, "%s", "UNKNOWN");
    return -1;
}
