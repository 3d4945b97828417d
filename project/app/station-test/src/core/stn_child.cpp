// Child programs of the station test. The parent-death signal a child asks for follows
// the thread that forked it, and items run on threads that end before their players do,
// so every fork happens on one spawner thread that lives as long as the process.
#include "stn_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct stn_child_request_t {
    const char *path;
    char *const *argv;
    int out_fd;
    pid_t pid; // result: the child, or -1 with err
    int err;
};

// The lock and condition are plain POSIX ones: the spawner still waits on them while
// the program's statics are destroyed at exit.
static struct {
    std::mutex callers; // one request at a time; guards popened
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER; // guards request and served
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    bool started;
    stn_child_request_t *request; // posted, not yet served
    bool served;
    std::map<FILE *, pid_t> popened;
} stn_child;

// In the forked child (a multi-threaded parent): only async-signal-safe calls.
[[noreturn]] static void stn_child_exec(const stn_child_request_t &r, pid_t parent, int report)
{
    // The parent may have died between the fork and the request: then no signal comes.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(127);
    if (r.out_fd >= 0 && r.out_fd != STDOUT_FILENO && dup2(r.out_fd, STDOUT_FILENO) < 0)
        _exit(127);
    if (r.out_fd == STDOUT_FILENO)
        fcntl(STDOUT_FILENO, F_SETFD, 0);
    execv(r.path, r.argv);
    int err = errno;
    ssize_t w = write(report, &err, sizeof err);
    (void)w;
    _exit(127);
}

// Forks and waits until the child runs its program (a close-on-exec pipe reports a
// failed exec).
static void stn_child_serve(stn_child_request_t &r)
{
    int report[2];
    r.pid = -1;
    if (pipe2(report, O_CLOEXEC) != 0) {
        r.err = errno;
        return;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0)
        stn_child_exec(r, parent, report[1]);
    r.err = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return;
    }
    int err = 0;
    ssize_t n;
    while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n != (ssize_t)sizeof err) {
        r.pid = pid;
        return;
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    r.err = err;
}

[[noreturn]] static void stn_child_spawner()
{
    pthread_mutex_lock(&stn_child.lock);
    for (;;) {
        while (!stn_child.request)
            pthread_cond_wait(&stn_child.wake, &stn_child.lock);
        stn_child_request_t *r = stn_child.request;
        stn_child.request = nullptr;
        pthread_mutex_unlock(&stn_child.lock);
        stn_child_serve(*r);
        pthread_mutex_lock(&stn_child.lock);
        stn_child.served = true;
        pthread_cond_broadcast(&stn_child.wake);
    }
}

pid_t stn_child_start(const char *path, const std::vector<std::string> &args, int out_fd)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    stn_child_request_t r = {path, argv.data(), out_fd, -1, 0};

    std::lock_guard<std::mutex> one(stn_child.callers);
    if (!stn_child.started) {
        try {
            std::thread(stn_child_spawner).detach();
        } catch (const std::system_error &) {
            errno = EAGAIN;
            return -1;
        }
        stn_child.started = true;
    }
    pthread_mutex_lock(&stn_child.lock);
    stn_child.request = &r;
    stn_child.served = false;
    pthread_cond_broadcast(&stn_child.wake);
    while (!stn_child.served)
        pthread_cond_wait(&stn_child.wake, &stn_child.lock);
    pthread_mutex_unlock(&stn_child.lock);
    if (r.pid < 0)
        errno = r.err;
    return r.pid;
}

static int stn_child_wait(pid_t pid)
{
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return r == pid ? status : -1;
}

// The shell text for command: a single command (redirections allowed) is exec'ed by the
// shell, so the program itself is the child that gets the parent-death signal; a list
// or pipeline is left to the shell as it is.
static std::string stn_child_shell_text(const char *command)
{
    const char *first_word_end = command + strcspn(command, " \t");
    if (memchr(command, '=', (size_t)(first_word_end - command)))
        return command; // an assignment in front of the command
    for (const char *p = command; *p; p++) {
        if (strchr("|;`$(){}\n", *p))
            return command;
        if (*p == '&' && (p == command || (p[-1] != '>' && p[-1] != '<')))
            return command; // "&" and "&&", not the ">&" of a redirection
    }
    return std::string("exec ") + command;
}

FILE *stn_child_popen(const char *command)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return nullptr;
    pid_t pid = stn_child_start("/bin/sh", {"-c", stn_child_shell_text(command)}, out[1]);
    int err = errno;
    close(out[1]);
    FILE *f = pid > 0 ? fdopen(out[0], "r") : nullptr;
    if (!f) {
        if (pid > 0) {
            err = errno;
            stn_child_wait(pid);
        }
        close(out[0]);
        errno = err;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(stn_child.callers);
    stn_child.popened[f] = pid;
    return f;
}

int stn_child_pclose(FILE *f)
{
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> hold(stn_child.callers);
        auto it = stn_child.popened.find(f);
        if (it != stn_child.popened.end()) {
            pid = it->second;
            stn_child.popened.erase(it);
        }
    }
    fclose(f);
    return pid > 0 ? stn_child_wait(pid) : -1;
}

int stn_child_system(const char *command)
{
    pid_t pid = stn_child_start("/bin/sh", {"-c", stn_child_shell_text(command)});
    return pid > 0 ? stn_child_wait(pid) : -1;
}
