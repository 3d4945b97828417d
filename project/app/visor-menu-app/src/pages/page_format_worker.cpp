// Format SD card worker: recorder stop, FAT32 format, the mount attempts (normal, after
// clearing a partition table that the boot sector seems to hold, raw) and recorder
// restart, all logged to the format log.
#include "page_format_worker.h"
#include "settings_reader.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#define FORMAT_RECORDER_WAIT_S 2
#define FORMAT_SYNC_WAIT_US 300000
#define FORMAT_RESCAN_WAIT_US 500000
#define FORMAT_RAW_DEVICE "/dev/mmcblk1"
#define FORMAT_PART_TABLE_OFS 446
#define FORMAT_PART_TABLE_LEN 64

struct format_job_t {
    sdcard_ctrl_t ctrl;          // the worker's own copy of the page's record
    std::atomic<int> busy;
    std::atomic<int> result;
};
static format_job_t format_job = {{}, {0}, {0}};

void format_log(const char *fmt, ...)
{
    FILE *f = fopen(FORMAT_LOG_PATH, "a");
    if (!f)
        return;
    time_t now = time(nullptr);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", tm_now.tm_year + 1900, tm_now.tm_mon + 1,
             tm_now.tm_mday, tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec);
    fprintf(f, "[%s] ", stamp);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

void format_capacity_text(char *text, size_t size, uint64_t total_bytes, uint64_t free_bytes)
{
    const double gb = 1024.0 * 1024.0 * 1024.0;
    snprintf(text, size, "%.1fGB / %.1fGB", (double)total_bytes / gb, (double)free_bytes / gb);
}

static int format_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? 1 : 0;
}

// The shell's exit status of cmd (-1 when it could not run).
static int format_shell(const char *cmd)
{
    int status = system(cmd);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// True when the settings file's first 511 bytes turn auto_record on.
static bool format_auto_record_on()
{
    std::string text;
    if (settings_read_text(text, 511) != 0)
        return false;
    return strstr(text.c_str(), "\"auto_record\": true") || strstr(text.c_str(), "\"auto_record\":true");
}

// Zeroes the four partition entries of the card's first sector (the signature stays)
// and asks the kernel to read the table again.
static void format_clear_part_table()
{
    int fd = open(FORMAT_RAW_DEVICE, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char zeros[FORMAT_PART_TABLE_LEN] = {};
    if (pwrite(fd, zeros, sizeof zeros, FORMAT_PART_TABLE_OFS) != (ssize_t)sizeof zeros)
        format_log("VBR fixup write failed: %s", strerror(errno));
    fsync(fd);
    ioctl(fd, BLKRRPART);
    close(fd);
    usleep(FORMAT_RESCAN_WAIT_US);
}

static void format_log_fd_holders()
{
    format_log("--- fd holders before format ---");
    format_shell("for f in /proc/[0-9]*/fd/*; do t=$(readlink \"$f\" 2>/dev/null) || continue; "
                 "case \"$t\" in /dev/mmcblk*|/mnt/sdcard*) p=${f#/proc/}; p=${p%%/*}; "
                 "echo \"  pid=$p ($(cat /proc/$p/comm 2>/dev/null)) -> $t\";; esac; done "
                 ">> " FORMAT_LOG_PATH " 2>/dev/null");
    format_log("--- end fd holders ---");
}

// The mount steps after a good format: 0 when the card ended up mounted.
static int format_mount_again(sdcard_ctrl_t *ctrl)
{
    format_log("post-format devs: mmcblk1=%d mmcblk1p1=%d", format_exists("/dev/mmcblk1"),
               format_exists("/dev/mmcblk1p1"));
    format_log(">>> calling sdcard_mount()");
    int ret = sdcard_mount(ctrl, nullptr);
    format_log("<<< sdcard_mount returned: %d", ret);
    if (ret == 0)
        return 0;
    format_log("mount failed, trying VBR fixup + retry...");
    format_clear_part_table();
    format_log("retry devs: mmcblk1=%d mmcblk1p1=%d", format_exists("/dev/mmcblk1"), format_exists("/dev/mmcblk1p1"));
    ret = sdcard_mount(ctrl, nullptr);
    format_log("fixup retry sdcard_mount returned: %d", ret);
    if (ret == 0)
        return 0;
    format_log("sdcard_mount exhausted, trying raw mount...");
    int code = format_shell("mount -t vfat /dev/mmcblk1 /mnt/sdcard 2>/dev/null");
    format_log("raw mount exit code=%d", code);
    sdcard_get_state(ctrl);
    format_log("after raw mount: is_mounted=%d", (int)ctrl->is_mounted);
    return ctrl->is_mounted ? 0 : -1;
}

static void *format_worker(void *)
{
    sdcard_ctrl_t *ctrl = &format_job.ctrl;
    FILE *f = fopen(FORMAT_LOG_PATH, "w");
    if (f) {
        fputs("=== SD card format start ===\n", f);
        fclose(f);
    }
    format_log("SD state: %d, is_mounted: %d, is_present: %d", (int)ctrl->state, (int)ctrl->is_mounted,
               (int)ctrl->is_present);
    format_log("Mount point: %s", ctrl->mount_point);
    format_log("block devs: mmcblk0=%d mmcblk0p1=%d mmcblk1=%d mmcblk1p1=%d", format_exists("/dev/mmcblk0"),
               format_exists("/dev/mmcblk0p1"), format_exists("/dev/mmcblk1"), format_exists("/dev/mmcblk1p1"));
    format_shell("grep -E 'mmcblk|sdcard' /proc/mounts >> " FORMAT_LOG_PATH " 2>&1");

    bool auto_record = format_auto_record_on();
    format_log("auto_record was: %s", auto_record ? "true" : "false");
    if (auto_record) {
        format_shell("sed -i 's/\"auto_record\": true/\"auto_record\": false/' " FORMAT_SETTINGS_PATH " 2>/dev/null");
        format_log("auto_record forced to false for format");
    }
    int killed = format_shell("killall -USR2 vq_rec_daemon 2>/dev/null");
    format_log("killall -USR2 vq_rec_daemon returned: %d", killed);
    if (killed == 0) {
        sleep(FORMAT_RECORDER_WAIT_S);
        format_log("waited 2s for vq_rec_daemon to release SD fds");
    }
    format_log_fd_holders();

    int saved_err = dup(2);
    if (saved_err >= 0) {
        int log_fd = open(FORMAT_LOG_PATH, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (log_fd >= 0) {
            dup2(log_fd, 2);
            close(log_fd);
        }
    }

    format_log(">>> calling sdcard_format()");
    int result = sdcard_format(ctrl, "vfat", nullptr);
    format_log("<<< sdcard_format returned: %d", result);
    int mount_ret = result == 0 ? format_mount_again(ctrl) : -1;
    if (mount_ret == 0) {
        sync();
        usleep(FORMAT_SYNC_WAIT_US);
        if (auto_record) {
            format_shell("sed -i 's/\"auto_record\": false/\"auto_record\": true/' " FORMAT_SETTINGS_PATH
                         " 2>/dev/null");
            format_log("auto_record restored to true");
            format_shell("killall -USR1 vq_rec_daemon 2>/dev/null");
            format_log("SIGUSR1 sent to vq_rec_daemon to restart recording");
        }
    }
    if (saved_err >= 0) {
        dup2(saved_err, 2);
        close(saved_err);
    }
    format_log("final: format_result=%d, mount_ret=%d, sd_ctrl.state=%d is_mounted=%d is_present=%d", result, mount_ret,
               (int)ctrl->state, (int)ctrl->is_mounted, (int)ctrl->is_present);
    format_log("=== SD card format end ===");
    format_job.result = result;
    format_job.busy = 0;
    return nullptr;
}

int format_job_start(const sdcard_ctrl_t *ctrl)
{
    if (format_job.busy) { // an earlier opening's worker still runs
        printf("[format] failed to create thread\n");
        return -1;
    }
    format_job.ctrl = *ctrl;
    format_job.result = -1;
    format_job.busy = 1;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread, &attr, format_worker, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        printf("[format] failed to create thread\n");
        format_job.busy = 0;
        return -1;
    }
    return 0;
}

int format_job_busy() { return format_job.busy; }

int format_job_result() { return format_job.result; }
