// The stages' closing steps where the program cannot run its stop: in the crash handler
// (plain calls only: the recorder stopped with auto_record off, the player stopped, the
// brightness back through device control), and at the next start after a run that was
// killed (auto_record off, the recording marker of a recorder that no longer runs).
#include "ag_hw.h"
#include "ag_log.h"
#include "devctl_client.h"
#include "scenario.h"
#include "unix_client.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <unistd.h>

#define SCN_DEVCTL_TIMEOUT_S 2

static struct {
    std::atomic<pid_t> recorder{0};         // asked to record, until a stop was confirmed
    std::atomic<uint32_t> signalled_ms{0};  // CLOCK_MONOTONIC ms of the last start or stop signal
    std::atomic<bool> signalled{false};
    std::atomic<bool> backlight_dark{false}; // the stage set the left backlight to 0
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

void scn_rest_note_signal(pid_t pid, int sig)
{
    scn_rest.signalled_ms = scn_rest_now_ms();
    scn_rest.signalled = true;
    if (sig == SIGUSR1)
        scn_rest.recorder = pid;
}

void scn_rest_note_stopped() { scn_rest.recorder = 0; }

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

void scn_rest_at_start()
{
    if (settings_auto_record_on())
        settings_force_auto_record_off();
    if (path_exists(SCN_RECORDING_MARKER) && proc_find_by_comm(SCN_RECORDER_NAME) <= 0) {
        if (unlink(SCN_RECORDING_MARKER) == 0)
            AG_LOGW("recorder: removed %s of a recorder that no longer runs", SCN_RECORDING_MARKER);
    }
}
