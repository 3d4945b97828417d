// Recorder control for the soak stages: the process named vq_rec_daemon is found or
// started by name in a session of its own, recording is started with SIGUSR1 (with
// auto_record forced on) and confirmed by the newest recording's time, and stopped with
// SIGUSR2 until its recording marker is gone.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_monitor.h"
#include "ag_types.h"
#include "ag_workflow.h"
#include "scenario.h"

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static struct {
    std::atomic<int> confirmed; // set once the recorder was found or started
    std::atomic<pid_t> spawned; // a recorder this program started, until it is reaped
    int64_t signalled_ms;       // monotonic time of the last SIGUSR1 or SIGUSR2 sent; 0 none
} scn_rec;

// Sends a start or stop signal, once the recorder's debounce of the one before is over
// (it drops a command that comes sooner); 0 or -1.
static int recorder_signal(pid_t pid, int sig)
{
    if (scn_rec.signalled_ms != 0) {
        int64_t left = scn_rec.signalled_ms + SCN_REC_DEBOUNCE_MS - mono_ms();
        if (left > 0)
            ag_clock_sleep_slice((int)left);
    }
    if (proc_kill(pid, sig) != 0)
        return -1;
    scn_rec.signalled_ms = mono_ms();
    scn_rest_note_signal(pid, sig);
    return 0;
}

int recorder_running()
{
    // A recorder started here stays in the process table as a zombie once it dies,
    // under its name, until it is reaped.
    pid_t child = scn_rec.spawned;
    int status;
    if (child > 0 && proc_reap(child, &status) != 0)
        scn_rec.spawned.compare_exchange_strong(child, 0);
    return proc_find_by_comm(SCN_RECORDER_NAME) > 0 ? 1 : 0;
}

int recorder_confirmed() { return scn_rec.confirmed.load(); }

int biz_recorder_ensure_running()
{
    if (recorder_running()) {
        scn_rec.confirmed = 1;
        return 0;
    }
    AG_LOGW("recorder: %s not running, trying to spawn", SCN_RECORDER_NAME);
    char name[] = SCN_RECORDER_NAME;
    char *const argv[] = {name, nullptr};
    pid_t pid = proc_spawn_daemon(SCN_RECORDER_NAME, argv);
    if (pid < 0)
        return -1;
    scn_rec.spawned = pid;
    // Detected once it catches SIGUSR1: a start signal sent earlier would end it.
    for (int i = 0; i < SCN_SPAWN_CHECKS; i++) {
        usleep(100 * 1000);
        if (recorder_running() && proc_catches_signal(pid, SIGUSR1)) {
            scn_rec.confirmed = 1;
            return 0;
        }
    }
    AG_LOGE("recorder: spawn but not detected after 3s");
    return -1;
}

time_t newest_video_mtime()
{
    DIR *dir = opendir(AG_VIDEO_DIR);
    if (!dir)
        return 0;
    time_t newest = 0;
    while (struct dirent *de = readdir(dir)) {
        if (de->d_name[0] == '.')
            continue;
        std::string path = std::string(AG_VIDEO_DIR "/") + de->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime > newest)
            newest = st.st_mtime;
    }
    closedir(dir);
    return newest;
}

int biz_recorder_start()
{
    pid_t pid = proc_find_by_comm(SCN_RECORDER_NAME);
    if (pid <= 0) {
        AG_LOGE("recorder: start failed, daemon not found");
        return -1;
    }
    scn_rest_note_asked(pid);
    settings_force_auto_record_on();
    time_t baseline = newest_video_mtime();
    for (int attempt = 1; attempt <= SCN_REC_ATTEMPTS; attempt++) {
        if (recorder_signal(pid, SIGUSR1) != 0)
            return -1;
        AG_LOGI("recorder: SIGUSR1 sent (attempt %d/%d), pid=%d", attempt, SCN_REC_ATTEMPTS, (int)pid);
        for (int check = 0; check < SCN_REC_CHECKS; check++) {
            ag_sleep_ms(SCN_REC_CHECK_MS);
            if (ag_should_stop())
                return -1;
            if (newest_video_mtime() > baseline) {
                AG_LOGI("recorder: recording confirmed (mtime updated)");
                monitor_recording_started();
                scn_rest_note_backlight(true);
                backlight_left_set(0);
                return 0;
            }
        }
        AG_LOGW("recorder: mtime not updated after %dms, retrying...", SCN_REC_CHECKS * SCN_REC_CHECK_MS);
    }
    AG_LOGE("recorder: recording did not start after %d attempts (MIPI signal may not be present)",
            SCN_REC_ATTEMPTS);
    return -1;
}

int recorder_stop()
{
    // A recorder started here that died is reaped first, so its zombie is not signalled.
    pid_t pid = recorder_running() ? proc_find_by_comm(SCN_RECORDER_NAME) : 0;
    if (pid <= 0) {
        scn_rest_note_stopped();
        return 0;
    }
    // The stop is signalled again while the recording marker stays, in case the recorder
    // dropped it (a start it took late opens its debounce later than sent).
    for (int attempt = 1; attempt <= SCN_REC_STOP_ATTEMPTS; attempt++) {
        if (recorder_signal(pid, SIGUSR2) != 0)
            return -1;
        AG_LOGI("recorder: SIGUSR2 sent → stop, pid=%d", (int)pid);
        for (int check = 0; check < SCN_REC_STOP_CHECKS; check++) {
            if (!path_exists(SCN_RECORDING_MARKER)) {
                scn_rest_note_stopped();
                return 0;
            }
            ag_clock_sleep_slice(SCN_REC_STOP_CHECK_MS);
        }
    }
    AG_LOGW("recorder: still recording after %d stop signals", SCN_REC_STOP_ATTEMPTS);
    return -1;
}
