// The stages' closing steps where the program cannot run its stop: in the crash handler
// (plain calls only: the recorder stopped with auto_record off, the player stopped, the
// brightness back through device control), and at the next start, which puts back what a
// run that ran no code at its end noted (the recording it asked for stopped first).
#include "ag_hw.h"
#include "ag_log.h"
#include "devctl_client.h"
#include "rest_note.h"
#include "scenario.h"
#include "unix_client.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#define SCN_DEVCTL_TIMEOUT_S 2

static struct {
    std::atomic<pid_t> recorder{0};         // asked to record, until a stop was confirmed
    std::atomic<uint32_t> signalled_ms{0};  // CLOCK_MONOTONIC ms of the last start or stop signal
    std::atomic<bool> signalled{false};
    std::atomic<bool> backlight_dark{false}; // the stage set the left backlight to 0
    bool restoring = false;                  // the start's put-back runs (it owns the note)
} scn_rest;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "read in a signal handler");

// The real monotonic clock in milliseconds (low 32 bits), whatever clock the stages use.
static uint32_t scn_rest_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

static void scn_rest_sleep_ms(uint32_t ms)
{
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void scn_rest_note_asked(pid_t pid)
{
    ag_rest_set(SCN_REST_RECORDING, std::to_string(pid).c_str());
}

void scn_rest_note_signal(pid_t pid, int sig)
{
    scn_rest.signalled_ms = scn_rest_now_ms();
    scn_rest.signalled = true;
    if (sig == SIGUSR1)
        scn_rest.recorder = pid;
}

void scn_rest_note_stopped()
{
    scn_rest.recorder = 0;
    if (!scn_rest.restoring)
        ag_rest_drop(SCN_REST_RECORDING);
}

void scn_rest_note_backlight(bool dark) { scn_rest.backlight_dark = dark; }

// One device-control request without logging (the client's own failure lines go through
// syslog, which a signal handler must not call).
static void scn_rest_devctl(uint32_t event, int32_t param)
{
    int fd = unix_client_connect(DEVCTL_SOCK_PATH, SCN_DEVCTL_TIMEOUT_S, SCN_DEVCTL_TIMEOUT_S, nullptr);
    if (fd < 0)
        return;
    devctl_request_t req;
    devctl_request_fill(&req, event, param);
    devctl_response_t resp;
    unix_client_io_t io;
    unix_client_exchange(fd, &req, sizeof req, &resp, sizeof resp, &io);
}

// As recorder_stop, with plain calls: SIGUSR2 once the recorder's debounce is over,
// repeated while the recording marker stays.
static void scn_rest_recorder_stop(pid_t pid)
{
    for (int attempt = 0; attempt < SCN_REC_STOP_ATTEMPTS; attempt++) {
        if (scn_rest.signalled) {
            uint32_t since = scn_rest_now_ms() - scn_rest.signalled_ms;
            if (since < SCN_REC_DEBOUNCE_MS)
                scn_rest_sleep_ms(SCN_REC_DEBOUNCE_MS - since);
        }
        if (kill(pid, SIGUSR2) != 0)
            return;
        scn_rest.signalled_ms = scn_rest_now_ms();
        scn_rest.signalled = true;
        for (int check = 0; check < SCN_REC_STOP_CHECKS; check++) {
            if (access(SCN_RECORDING_MARKER, F_OK) != 0)
                return;
            scn_rest_sleep_ms(SCN_REC_STOP_CHECK_MS);
        }
    }
}

void scn_rest_on_signal()
{
    int saved = errno;
    pid_t recorder = scn_rest.recorder.exchange(0);
    if (recorder > 0) {
        // auto_record off first: with it on, SIGUSR2 starts the next segment.
        settings_force_auto_record_off_on_signal();
        scn_rest_recorder_stop(recorder);
    }
    player_stop_on_signal();
    if (scn_rest.backlight_dark.exchange(false))
        scn_rest_devctl(DEVCTL_EVT_SET_BRIGHTNESS, SCN_PLAYBACK_BRIGHTNESS);
    errno = saved;
}

// The recording a killed run asked for: auto_record off, then the stop signalled until the
// marker goes; a marker whose recorder no longer runs is that recording's, left behind.
static int scn_rest_recording()
{
    if (settings_auto_record_on())
        settings_force_auto_record_off();
    if (!path_exists(SCN_RECORDING_MARKER))
        return 0;
    if (proc_find_by_comm(SCN_RECORDER_NAME) > 0)
        return recorder_stop();
    if (unlink(SCN_RECORDING_MARKER) != 0)
        return -1;
    AG_LOGW("recorder: removed %s of a recorder that no longer runs", SCN_RECORDING_MARKER);
    return 0;
}

static int scn_rest_action(const char *key, const char *rest, void *)
{
    if (strcmp(key, SCN_REST_RECORDING) == 0)
        return scn_rest_recording();
    if (strcmp(key, AG_REST_LED_DAEMON) == 0)
        return led_daemon_resume_noted(rest);
    return -1;
}

static void scn_rest_report(const rest_note_entry_t &entry, int rc, void *)
{
    if (rc == 0)
        AG_LOGI("rest: put back %s (%s) left by the last run", entry.key.c_str(), entry.rest.c_str());
    else
        AG_LOGW("rest: cannot put back %s (%s) left by the last run", entry.key.c_str(), entry.rest.c_str());
}

void scn_rest_at_start()
{
    // In the order noted: the recording, asked for before anything deletes files, is
    // stopped before this start's own steps, which may delete recordings.
    scn_rest.restoring = true;
    if (rest_note_restore(AG_REST_NOTE, scn_rest_action, nullptr, scn_rest_report) < 0)
        AG_LOGW("rest: cannot read %s: %s", AG_REST_NOTE, strerror(errno));
    scn_rest.restoring = false;
}
