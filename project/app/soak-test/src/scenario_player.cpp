// Player control for the playback stage: dvr_player runs as a child of this program
// with its output captured in /tmp/dvr_player.log; its end is polled without waiting,
// and on an abnormal end the last lines of that output and of the player's own log go
// to the soak log.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_stages.h"
#include "ag_workflow.h"
#include "scenario.h"

#include <atomic>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <time.h>

// The player that runs now, for a stop from the crash handler; 0 when none.
static std::atomic<pid_t> g_player{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// Clears the running player when it is pid.
static void player_forget(pid_t pid)
{
    pid_t expected = pid;
    g_player.compare_exchange_strong(expected, 0);
}

pid_t player_spawn(const char *file)
{
    // No player starts once a stop is requested: the crash handler sets the abort flag
    // before it takes the running player, so a player that ends under its stop is not
    // followed by another one.
    if (ag_should_stop())
        return -1;
    char name[] = SCN_PLAYER_NAME;
    std::string path = file;
    char *const argv[] = {name, &path[0], nullptr};
    pid_t pid = proc_spawn_capture_log(SCN_PLAYER_NAME, argv, SCN_PLAYER_LOG);
    if (pid > 0) {
        g_player = pid;
        AG_LOGI("player: spawn pid=%d %s (stderr→%s)", (int)pid, file, SCN_PLAYER_LOG);
    }
    return pid;
}

int player_poll(pid_t pid)
{
    int status = 0;
    int r = proc_reap(pid, &status);
    if (r == 0)
        return 0;
    player_forget(pid); // reaped: never to be signalled again
    if (r == 1 && status == 0) {
        AG_LOGI("player: pid=%d exit code=0 (EOF)", (int)pid);
        return 1;
    }
    if (r == 1)
        AG_LOGE("player: pid=%d abnormal exit code=%d (see %s)", (int)pid, status, SCN_PLAYER_LOG);
    else
        AG_LOGE("player: pid=%d killed by signal", (int)pid);
    player_log_tail();
    return -1;
}

void player_stop(pid_t pid)
{
    if (pid <= 0)
        return;
    proc_stop_timeout(pid, SCN_PLAYER_STOP_MS);
    player_forget(pid);
}

void player_stop_on_signal()
{
    pid_t pid = g_player.exchange(0);
    if (pid <= 0)
        return;
    // proc_stop_timeout with plain calls only: SIGTERM, 50 ms polls, then SIGKILL.
    int saved = errno;
    kill(pid, SIGTERM);
    const struct timespec poll = {0, 50 * 1000000L};
    for (int i = 0; i < SCN_PLAYER_STOP_MS / 50; i++) {
        nanosleep(&poll, nullptr);
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) { // ended, or reaped by the stage already
            errno = saved;
            return;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    errno = saved;
}

// Logs the last pieces of a log, each a line or 255 characters of a longer one, oldest
// first, after prefix; nothing when it cannot be opened.
static void log_tail(const char *path, const char *prefix)
{
    FILE *f = fopen(path, "re");
    if (!f)
        return;
    char ring[SCN_PLAYER_TAIL_LINES][256];
    int kept = 0, next = 0;
    char piece[256];
    while (fgets(piece, sizeof piece, f)) {
        size_t n = strlen(piece);
        while (n > 0 && (piece[n - 1] == '\n' || piece[n - 1] == '\r'))
            piece[--n] = '\0';
        if (n == 0)
            continue;
        memcpy(ring[next], piece, n + 1);
        next = (next + 1) % SCN_PLAYER_TAIL_LINES;
        if (kept < SCN_PLAYER_TAIL_LINES)
            kept++;
    }
    fclose(f);
    int first = kept < SCN_PLAYER_TAIL_LINES ? 0 : next;
    for (int i = 0; i < kept; i++)
        AG_LOGE("%s%s", prefix, ring[(first + i) % SCN_PLAYER_TAIL_LINES]);
}

void player_log_tail()
{
    log_tail(SCN_PLAYER_LOG, "player[stderr]: ");
    // The player sends its own output to its log file, so the captured one stays empty.
    log_tail(SCN_PLAYER_OWN_LOG, "player[log]: ");
}
