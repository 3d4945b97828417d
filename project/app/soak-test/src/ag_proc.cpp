// Soak process helpers: lookup by command name in /proc, signals, spawning (optionally
// with the child's output captured in a log file), reaping and a bounded stop.
#include "ag_hw.h"
#include "ag_log.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#define AG_STOP_POLL_MS 50

static bool all_digits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; s++)
        if (!isdigit((unsigned char)*s))
            return false;
    return true;
}

int proc_list_by_comm(const char *name, pid_t *pids, int max)
{
    if (!name || !*name || !pids || max <= 0)
        return 0;
    DIR *d = opendir("/proc");
    if (!d)
        return 0;
    int found = 0;
    while (found < max) {
        struct dirent *e = readdir(d);
        if (!e)
            break;
        if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)
            continue;
        if (!all_digits(e->d_name))
            continue;
        long pid = strtol(e->d_name, nullptr, 10);
        if (pid <= 0)
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/comm", pid);
        FILE *f = fopen(path, "re");
        if (!f)
            continue;
        char comm[64] = "";
        bool ok = fgets(comm, sizeof comm, f) != nullptr;
        fclose(f);
        if (!ok)
            continue;
        comm[strcspn(comm, "\n")] = '\0';
        if (strcmp(comm, name) == 0)
            pids[found++] = (pid_t)pid;
    }
    closedir(d);
    return found;
}

pid_t proc_find_by_comm(const char *name)
{
    pid_t pid = 0;
    return proc_list_by_comm(name, &pid, 1) == 1 ? pid : 0;
}

int proc_alive(pid_t pid)
{
    if (pid <= 0)
        return 0;
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}

int proc_kill(pid_t pid, int sig)
{
    if (pid <= 0)
        return -1;
    if (kill(pid, sig) != 0) {
        AG_LOGE("kill(%d, %d) failed: %s", (int)pid, sig, strerror(errno));
        return -1;
    }
    return 0;
}

int proc_kill_by_comm(const char *name, int sig)
{
    pid_t pid = proc_find_by_comm(name);
    return pid > 0 && proc_kill(pid, sig) == 0 ? 1 : 0;
}

// In the child: only async-signal-safe calls. The program starts as from a shell:
// SIGPIPE at its default action (this program ignores it) and no signal blocked. A
// child of this program ends with it (SIGTERM when it dies, also by SIGKILL); parent is
// this program's pid, taken before the fork, in case it died before the request.
[[noreturn]] static void child_exec(const char *prog, char *const argv[], pid_t parent)
{
    if (parent > 0 && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
        _exit(127);
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGPIPE, &dfl, nullptr);
    sigprocmask(SIG_SETMASK, &dfl.sa_mask, nullptr);
    execvp(prog, argv);
    static const char head[] = "proc_spawn: execvp failed: ";
    ssize_t r = write(2, head, sizeof head - 1);
    r = write(2, prog, strlen(prog));
    r = write(2, "\n", 1);
    (void)r;
    _exit(127);
}

bool proc_catches_signal(pid_t pid, int sig)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "re");
    if (!f)
        return false;
    char line[128];
    unsigned long long caught = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, f))
        found = sscanf(line, "SigCgt: %llx", &caught) == 1;
    fclose(f);
    return found && (caught >> (sig - 1) & 1ULL);
}

pid_t proc_spawn(const char *prog, char *const argv[])
{
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        AG_LOGE("fork failed: %s", strerror(errno));
        return -1;
    }
    if (pid == 0)
        child_exec(prog, argv, parent);
    return pid;
}

pid_t proc_spawn_daemon(const char *prog, char *const argv[])
{
    pid_t pid = fork();
    if (pid < 0) {
        AG_LOGE("fork failed: %s", strerror(errno));
        return -1;
    }
    if (pid == 0) {
        // A session of its own, without this program's terminal: a hang-up of the
        // operator's shell or the end of this program does not reach it.
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
        child_exec(prog, argv, 0);
    }
    return pid;
}

pid_t proc_spawn_capture_log(const char *prog, char *const argv[], const char *log_path)
{
    if (!log_path || !*log_path)
        return proc_spawn(prog, argv);
    int fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        AG_LOGW("proc_spawn_capture_log: open(%s) failed: %s — falling back", log_path,
                strerror(errno));
        return proc_spawn(prog, argv);
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        AG_LOGE("fork failed: %s", strerror(errno));
        close(fd);
        return -1;
    }
    if (pid == 0) {
        if (dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(126);
        if (fd > 2)
            close(fd);
        child_exec(prog, argv, parent);
    }
    close(fd);
    return pid;
}

int proc_stop_timeout(pid_t pid, int ms)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int polls = ms > 0 ? (ms + AG_STOP_POLL_MS - 1) / AG_STOP_POLL_MS : 0;
    for (int i = 0; i < polls; i++) {
        ag_clock_sleep_slice(AG_STOP_POLL_MS);
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid)
            return 0;
        // Not our child: it can only be watched, not reaped.
        if (r < 0 && errno == ECHILD && !proc_alive(pid))
            return 0;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 0;
}

int proc_reap(pid_t pid, int *status)
{
    if (pid <= 0)
        return -1;
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == 0)
        return 0;
    if (r == pid && WIFEXITED(st)) {
        if (status)
            *status = WEXITSTATUS(st);
        return 1;
    }
    if (status)
        *status = -1;
    return -1;
}
