// Soak reports on the SD card: the CSV event log, the kernel-log file (at the start of
// the run, appended at its end) and the one-line summary JSON, named after the serial
// number and the run's start time.
#include "ag_report.h"

#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_text.h"
#include "ag_workflow.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Keeps the run's report files and the summary text in one record guarded by one lock. Opening
// fixes the three paths, writes the CSV header and takes a first kernel-log snapshot; events are
// then appended as they come. Finalising stamps the end time, rebuilds the summary from the shared
// result record, writes it out and appends a second snapshot. Where both locks are needed, this
// one is taken before the result record's, so a thread holding the record's lock must not call in
// here.
static struct {
    std::mutex lock; // event lines, the finalisation's files and the summary buffer
    FILE *events;
    std::string log_path, dmesg_path, json_path;
    char summary[AG_SUMMARY_MAX];
    int summary_len;
} g_rep;

// Runs dmesg with its output into path (truncated or appended); its exit status, or -1.
// No shell: the path carries the serial number.
static int dmesg_to_file(const std::string &path, bool append)
{
    // Close-on-exec drops this descriptor when dmesg starts; the copies dup2 makes on 1 and 2 do
    // not inherit the flag and stay open.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fd);
        return -1;
    }
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        // Failed redirection exits with 126 and a failed exec with 127, so callers see either as
        // an ordinary non-zero status.
        if (dup2(fd, 1) < 0 || null_fd < 0 || dup2(null_fd, 2) < 0)
            _exit(126);
        execlp("dmesg", "dmesg", (char *)nullptr);
        _exit(127);
    }
    close(fd);
    int st = 0;
    // A signal can interrupt the wait; without the retry st would be read before the child had
    // filled it.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int logger_open(const char *sn, time_t start_time)
{
    char stamp[32];
    fmt_file_stamp(start_time, stamp, sizeof stamp);
    std::string base = std::string(AG_SDCARD_DIR "/老化_") + ag_name_safe(sn) + "_" + stamp;
    std::lock_guard<std::mutex> hold(g_rep.lock);
    g_rep.log_path = base + ".log";
    g_rep.dmesg_path = base + ".dmesg";
    g_rep.json_path = base + ".json";
    // A repeated open closes the previous run's log before its handle is overwritten.
    if (g_rep.events)
        fclose(g_rep.events);
    g_rep.events = fopen(g_rep.log_path.c_str(), "we");
    // The paths stay set after this failure, so logger_finalize still tries to write the JSON and
    // the kernel log.
    if (!g_rep.events) {
        AG_LOGE("logger: open %s failed", g_rep.log_path.c_str());
        return -1;
    }
    fputs("时间戳,单调毫秒,场景,阶段,来源,项目,结果,详情\n", g_rep.events);
    fflush(g_rep.events);
    AG_LOGI("logger: csv → %s", g_rep.log_path.c_str());
    // Runs with the lock held, so events from other threads wait until dmesg has finished. A
    // failed snapshot only warns.
    if (dmesg_to_file(g_rep.dmesg_path, false) != 0)
        AG_LOGW("logger: initial dmesg snapshot failed");
    return 0;
}

void logger_event(const char *scene, const char *stage, const char *source, const char *item,
                  const char *result, const char *detail)
{
    std::lock_guard<std::mutex> hold(g_rep.lock);
    // Events before a successful open or after the close are dropped silently.
    if (!g_rep.events)
        return;
    char when[32];
    fmt_wall_time(ag_now(), when, sizeof when);
    // Null fields become empty ones, keeping the eight columns of the header.
    fprintf(g_rep.events, "%s,%lld,%s,%s,%s,%s,%s,%s\n", when, (long long)mono_ms(), scene ? scene : "",
            stage ? stage : "", source ? source : "", item ? item : "", result ? result : "",
            detail ? detail : "");
    // Flushing each line hands it to the kernel, so a later crash of the process does not lose it.
    fflush(g_rep.events);
}

static const char *stage_word(int v)
{
    return v == AG_RESULT_PASS ? "通过" : v == AG_RESULT_FAIL ? "失败" : "未跑";
}

// Caller holds g_rep.lock.
static int summary_build_locked()
{
    ag_result_t *rec = ag_result();
    // The record is copied under its lock and formatted after release, so other threads are not
    // held up by the text work. Only the members copied here are set in r; a new summary field
    // needs its own copy line.
    pthread_mutex_lock(&rec->lock);
    ag_result_t r;
    memcpy(r.sn, rec->sn, sizeof r.sn);
    r.start_time = rec->start_time;
    r.end_time = rec->end_time;
    memcpy(r.stage_result, rec->stage_result, sizeof r.stage_result);
    r.failed = rec->failed;
    r.fail_src = rec->fail_src;
    r.fail_stage = rec->fail_stage;
    memcpy(r.fail_detail, rec->fail_detail, sizeof r.fail_detail);
    r.fail_time = rec->fail_time;
    r.cpu_peak = rec->cpu_peak;
    r.fpga_peak = rec->fpga_peak;
    r.fan_min = rec->fan_min;
    r.fan_max = rec->fan_max;
    r.rec_file_count = rec->rec_file_count;
    pthread_mutex_unlock(&rec->lock);

    // While no end time is set, the summary counts the duration up to now.
    time_t end = r.end_time ? r.end_time : ag_now();
    char start_s[32], end_s[32], fail_s[32] = "";
    fmt_wall_time(r.start_time, start_s, sizeof start_s);
    fmt_wall_time(end, end_s, sizeof end_s);
    if (r.failed)
        fmt_wall_time(r.fail_time, fail_s, sizeof fail_s);
    r.fail_detail[sizeof r.fail_detail - 1] = '\0';
    r.sn[sizeof r.sn - 1] = '\0';
    std::string sn = ag_json_safe(r.sn);
    std::string detail = r.failed ? ag_json_safe(r.fail_detail) : "";
    int n = snprintf(g_rep.summary, sizeof g_rep.summary,
                     "{\"设备SN\":\"%s\",\"开始时间\":\"%s\",\"结束时间\":\"%s\",\"总耗时秒\":%d,"
                     "\"整体结果\":\"%s\",\"失败阶段\":\"%s\",\"失败原因\":\"%s\",\"失败时间\":\"%s\","
                     "\"失败详情\":\"%s\",\"阶段图传\":\"%s\",\"阶段回放\":\"%s\",\"阶段DP投屏\":\"%s\","
                     "\"CPU温度峰值\":%d,\"FPGA温度峰值\":%d,\"风扇转速最小\":%d,\"风扇转速最大\":%d,"
                     "\"录像文件数\":%d}",
                     sn.c_str(), start_s, end_s, (int)(end - r.start_time), r.failed ? "失败" : "通过",
                     r.failed ? stage_name_cn(r.fail_stage) : "", r.failed ? src_name_cn(r.fail_src) : "",
                     fail_s, detail.c_str(), stage_word(r.stage_result[1]), stage_word(r.stage_result[2]),
                     stage_word(r.stage_result[3]), r.cpu_peak, r.fpga_peak, r.fan_min, r.fan_max,
                     r.rec_file_count);
    if (n < 0)
        n = 0;
    // snprintf returns the length it wanted, not what it stored; the clamp keeps summary_len
    // within the bytes really present, excluding the terminator.
    if (n >= (int)sizeof g_rep.summary)
        n = (int)sizeof g_rep.summary - 1;
    g_rep.summary_len = n;
    return n;
}

int summary_build()
{
    std::lock_guard<std::mutex> hold(g_rep.lock);
    return summary_build_locked();
}

int summary_copy(char *dst, int size)
{
    if (!dst || size <= 0)
        return -1;
    std::lock_guard<std::mutex> hold(g_rep.lock);
    // Builds only when nothing is cached; later calls return the same text until summary_build or
    // logger_finalize refreshes it.
    if (g_rep.summary_len <= 0)
        summary_build_locked();
    // One byte is reserved for the terminator: a 500-byte summary copied into size 100 gives 99
    // bytes, a zero at index 99 and a return of 99.
    int n = g_rep.summary_len < size - 1 ? g_rep.summary_len : size - 1;
    memcpy(dst, g_rep.summary, (size_t)n);
    dst[n] = '\0';
    return n;
}

void logger_finalize()
{
    std::lock_guard<std::mutex> hold(g_rep.lock);
    ag_result_t *rec = ag_result();
    pthread_mutex_lock(&rec->lock);
    // An end time already set is kept, so finalising again does not lengthen the run.
    if (rec->end_time == 0)
        rec->end_time = ag_now();
    pthread_mutex_unlock(&rec->lock);
    // Called after the unlock above because it takes the record's lock itself.
    int len = summary_build_locked();
    if (!g_rep.json_path.empty()) {
        FILE *f = fopen(g_rep.json_path.c_str(), "we");
        if (f) {
            // A full card shows as a short write or as a failed flush at the close.
            bool written = fwrite(g_rep.summary, 1, (size_t)len, f) == (size_t)len;
            if (fclose(f) != 0)
                written = false;
            if (written)
                AG_LOGI("logger: json → %s (%d bytes)", g_rep.json_path.c_str(), len);
            else
                AG_LOGE("logger: write %s failed", g_rep.json_path.c_str());
        } else {
            AG_LOGE("logger: open %s for write failed", g_rep.json_path.c_str());
        }
    }
    if (!g_rep.dmesg_path.empty() && dmesg_to_file(g_rep.dmesg_path, true) != 0)
        AG_LOGW("logger: final dmesg append failed");
    // The event log stays open here, so lines can still be added until logger_close.
    if (g_rep.events)
        fflush(g_rep.events);
}

void logger_close()
{
    std::lock_guard<std::mutex> hold(g_rep.lock);
    if (g_rep.events) {
        fclose(g_rep.events);
        // Clearing the handle turns later events and a second close into no-ops.
        g_rep.events = nullptr;
    }
}
