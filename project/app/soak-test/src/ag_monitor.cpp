// Soak monitor: every 60 s it samples temperatures, fan, memory and load into the result
// record and the event log, and raises a failure for a critical kernel line, a boot
// clock that went back, a recorder that vanished or stalled, or a DP output that stays
// disconnected; it also evicts the oldest recording while the card is nearly full.
#include "ag_monitor.h"

#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_report.h"
#include "ag_stages.h"
#include "ag_worker.h"
#include "ag_workflow.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#define AG_MONITOR_BAD_SAMPLES 3
#define AG_BOOT_TOLERANCE_MS 5000

static struct {
    ag_worker_t worker;
    std::atomic<int64_t> newest_mtime{0};
    std::atomic<int> stall_count{0};
    std::atomic<int> dp_count{0};
    std::atomic<bool> recording{false}; // the recorder's start confirmed in this stage
    std::mutex first_lock;
    std::condition_variable first_cv;
    bool first_done = true; // the thread's first sample is logged, or it ended
} g_mon;

static void monitor_first_done()
{
    std::lock_guard<std::mutex> hold(g_mon.first_lock);
    g_mon.first_done = true;
    g_mon.first_cv.notify_all();
}

void monitor_reset()
{
    g_mon.recording = false;
    g_mon.newest_mtime = 0;
    g_mon.stall_count = 0;
    g_mon.dp_count = 0;
}

void monitor_recording_started() { g_mon.recording = true; }

static void monitor_sample(ag_result_t *rec, const char *stage)
{
    int cpu = cpu_temp_read();
    int fpga = fpga_temp_read();
    int fan = fan_rpm_read();
    long mem = mem_available_kb();
    int load = loadavg_x100();
    pthread_mutex_lock(&rec->lock);
    rec->cpu_now = cpu;
    rec->fpga_now = fpga;
    rec->fan_now = fan;
    if (cpu > rec->cpu_peak)
        rec->cpu_peak = cpu;
    if (fpga > rec->fpga_peak)
        rec->fpga_peak = fpga;
    if (fan > 0) {
        if (rec->fan_min < 0 || fan < rec->fan_min)
            rec->fan_min = fan;
        if (fan > rec->fan_max)
            rec->fan_max = fan;
    }
    pthread_mutex_unlock(&rec->lock);
    char detail[160];
    snprintf(detail, sizeof detail, "CPU=%d℃ FPGA=%d℃ FAN=%dRPM 可用内存=%ldKB 负载=%.2f", cpu, fpga, fan, mem,
             load / 100.0);
    logger_event(stage, stage, "监控", "采样", "记录", detail);
}

// Recorder and card checks of the recording stages; the card is left alone after a failure.
static void monitor_recorder(int stage, const char *stage_cn, bool dry_run)
{
    bool confirmed = recorder_confirmed() != 0;
    if (!dry_run && confirmed && !recorder_running()) {
        ag_fail(AG_SRC_PROC_MISSING, stage, "vq_rec_daemon 进程消失");
        return;
    }
    // Stale recordings count only once this stage confirmed the recorder's start: the
    // FPV stage may wait for its module without limit before it starts recording.
    if (g_mon.recording || dry_run) {
        int64_t mtime = (int64_t)newest_video_mtime();
        if (mtime > g_mon.newest_mtime) {
            g_mon.newest_mtime = mtime;
            g_mon.stall_count = 0;
        } else if (++g_mon.stall_count >= AG_MONITOR_BAD_SAMPLES) {
            ag_fail(AG_SRC_REC_STALL, stage, "录像最新文件 mtime 连续 3 次未更新");
            return;
        }
    }
    int64_t free_bytes = sd_free_bytes();
    if ((uint64_t)free_bytes < AG_SD_LOW_BYTES) {
        int deleted = evict_oldest();
        char detail[160];
        snprintf(detail, sizeof detail, "SD 卡剩余 %lldB 触发循环覆盖，删除 %d 个旧文件", (long long)free_bytes,
                 deleted);
        logger_event(stage_cn, stage_cn, "监控", "SD循环覆盖", "通过", detail);
    }
}

static void *monitor_thread(void *)
{
    ag_result_t *rec = ag_result();
    AG_LOGI("monitor: thread up (interval=%ds)", AG_MONITOR_INTERVAL_S);
    while (g_mon.worker.run && !ag_should_stop()) {
        int stage = rec->stage;
        const char *stage_cn = stage_name_cn(stage);
        monitor_sample(rec, stage_cn);
        monitor_first_done();
        if (dmesg_scan_critical() == 1)
            ag_fail(AG_SRC_KERNEL_PANIC, stage, "dmesg 命中 oops/panic/kernel BUG/Hung task");
        if (ag_should_stop())
            break;
        int64_t now_ms = boot_s() * 1000;
        if (rec->start_boot_ms >= 1 && now_ms < rec->start_boot_ms - AG_BOOT_TOLERANCE_MS) {
            char detail[128];
            snprintf(detail, sizeof detail, "uptime 回退：起始=%lldms 当前=%lldms", (long long)rec->start_boot_ms,
                     (long long)now_ms);
            ag_fail(AG_SRC_UNEXPECTED_REBOOT, stage, detail);
        }
        if (ag_should_stop())
            break;
        if (stage == AG_STAGE_FPV || stage == AG_STAGE_DP)
            monitor_recorder(stage, stage_cn, rec->dry_run != 0);
        if (ag_should_stop())
            break;
        if (stage == AG_STAGE_DP) {
            int dp = dp_status_read();
            if (dp == 1)
                g_mon.dp_count = 0;
            else if (dp == 0 && ++g_mon.dp_count >= AG_MONITOR_BAD_SAMPLES)
                ag_fail(AG_SRC_DP_DISCONNECT, stage, "DP 状态连续 3 次非 connected");
        }
        if (ag_should_stop())
            break;
        // What the next pass's eviction compares with: the recording being written is
        // the one that changes from one pass to the next.
        sd_note_recordings();
        ag_worker_sleep(&g_mon.worker, AG_MONITOR_INTERVAL_S * 1000);
    }
    monitor_first_done();
    AG_LOGI("monitor: thread exit");
    return nullptr;
}

int monitor_start()
{
    if (g_mon.worker.run)
        return 0;
    {
        std::lock_guard<std::mutex> hold(g_mon.first_lock);
        g_mon.first_done = false;
    }
    if (ag_worker_start(&g_mon.worker, monitor_thread) != 0) {
        monitor_first_done();
        AG_LOGE("monitor: pthread_create failed");
        return -1;
    }
    // The first sample belongs to the stage the run is in now (the pre-check's 0 at the
    // run's start), not to the stage that begins next.
    std::unique_lock<std::mutex> hold(g_mon.first_lock);
    g_mon.first_cv.wait(hold, [] { return g_mon.first_done; });
    return 0;
}

void monitor_stop()
{
    ag_worker_stop(&g_mon.worker);
}
