// Test kit: process, file, socket and pty helpers for integration tests.
#include "testkit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Integration tests act on the board's files and tools (reboot, date, /sys):
// refuse to run anywhere but inside the simulated board.
static const bool tk_inside_board = [] {
    struct stat st;
    if (stat("/board/.board", &st) != 0) {
        fprintf(stderr, "integration test: not inside the simulated board; run it with scripts/sandbox --\n");
        _exit(2);
    }
    return true;
}();

static double tk_wait_scale()
{
    static const double scale = [] {
        const char *text = getenv("VQ_TEST_WAIT_SCALE");
        double f = text ? atof(text) : 1.0;
        if (!(f > 0)) {
            fprintf(stderr, "test kit: VQ_TEST_WAIT_SCALE=%s is not a positive number; 1 is used\n", text);
            f = 1.0;
        }
        return f;
    }();
    return scale;
}

int tk_wait_ms() { return (int)(30000 * tk_wait_scale()); }

int tk_time_ms(int ms) { return (int)((ms + ms / 4 + 1000) * tk_wait_scale()); }

// A signal that ends the test process, or SIGPIPE, is named on standard error with its
// sender, so that a test never dies without a word. Handlers only: a started program
// gets the default actions back at its exec. Faults (SIGSEGV, SIGABRT...) stay with the
// sanitizer runtime and the default core-dump actions.
static void tk_say(const char *text) { ssize_t r = write(2, text, strlen(text)); (void)r; }

static void tk_say_number(long v)
{
    char buf[24], *p = buf + sizeof buf;
    *--p = 0;
    bool neg = v < 0;
    unsigned long u = neg ? 0UL - (unsigned long)v : (unsigned long)v;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (neg)
        *--p = '-';
    tk_say(p);
}

static void tk_say_sender(const siginfo_t *info)
{
    if (info->si_code != SI_USER && info->si_code != SI_QUEUE) {
        tk_say(" (raised by the kernel)");
        return;
    }
    if (info->si_pid == getpid()) { // a SIGPIPE of its own write comes so
        tk_say(" (raised by itself)");
        return;
    }
    tk_say(" from pid ");
    tk_say_number(info->si_pid);
    char path[40] = "/proc/", *p = path + strlen(path);
    char num[24], *q = num + sizeof num;
    *--q = 0;
    for (unsigned long u = (unsigned long)info->si_pid; u; u /= 10)
        *--q = (char)('0' + u % 10);
    strcpy(p, q);
    strcat(path, "/comm");
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    char comm[32] = "";
    if (fd >= 0) {
        ssize_t n = read(fd, comm, sizeof comm - 1);
        close(fd);
        comm[n > 0 ? n : 0] = 0;
        if (char *nl = strchr(comm, '\n'))
            *nl = 0;
    }
    if (comm[0]) {
        tk_say(" (");
        tk_say(comm);
        tk_say(")");
    }
}

static const int tk_named_signals[] = {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

static const char *tk_signal_name(int sig)
{
    static const char *const names[] = {"SIGPIPE", "SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", "SIGALRM", "SIGUSR1", "SIGUSR2"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (tk_named_signals[i] == sig)
            return names[i];
    return "a signal";
}

// In a child of tk_start until its exec: the started program's command line, so that a
// signal ending it there names that program, not the test process.
static const char *volatile tk_started_cmd;

static void tk_on_signal(int sig, siginfo_t *info, void *)
{
    int saved = errno;
    const char *cmd = tk_started_cmd;
    tk_say(cmd ? "test kit: started program " : "test process ");
    tk_say_number(getpid());
    if (cmd) {
        tk_say(" (");
        tk_say(cmd);
        tk_say(")");
    }
    tk_say(": ");
    tk_say(tk_signal_name(sig));
    tk_say_sender(info);
    if (sig == SIGPIPE) {
        // The write fails with EPIPE and the test goes on to report what it missed.
        tk_say(": a write to a pipe or socket whose reader had gone\n");
        errno = saved;
        return;
    }
    tk_say(cmd ? ": it ends before its exec\n" : ": the test process ends\n");
    signal(sig, SIG_DFL);
    raise(sig);
}

static const bool tk_signals_named = [] {
    struct sigaction sa = {};
    sa.sa_sigaction = tk_on_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : tk_named_signals) {
        struct sigaction old;
        // A signal a test set up for itself (or ignores) keeps its own action.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            sigaction(sig, &sa, nullptr);
    }
    return true;
}();

static long long tk_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static void tk_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The programs tk_start started: name and output file by pid, for telling how one ended.
static struct {
    std::mutex lock;
    std::map<pid_t, std::pair<std::string, std::string>> started;
} tk_peers;

pid_t tk_start(const std::vector<std::string> &argv, const std::string &out_file)
{
    std::string cmd;
    for (const std::string &a : argv)
        cmd += (cmd.empty() ? "" : " ") + a;
    // The named signals wait until the child knows it is a started program.
    sigset_t named, old;
    sigemptyset(&named);
    for (int sig : tk_named_signals)
        sigaddset(&named, sig);
    pthread_sigmask(SIG_BLOCK, &named, &old);
    pid_t pid = fork();
    if (pid == 0)
        tk_started_cmd = cmd.c_str();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid > 0) {
        std::lock_guard<std::mutex> hold(tk_peers.lock);
        tk_peers.started[pid] = {argv.empty() ? "" : argv[0], out_file};
    }
    if (pid != 0)
        return pid;
    if (!out_file.empty()) {
        int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
    }
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    fprintf(stderr, "tk_start: %s: %s\n", args[0], strerror(errno));
    _exit(127);
}

// Names a started program that a fault signal ended (a crash, a sanitizer's abort, a
// write to a gone reader) unless expected_sig was sent, with the end of its output file
// where a report would be. The kills tests send themselves are no news.
static void tk_peer_ended(pid_t pid, int status, int expected_sig)
{
    std::pair<std::string, std::string> peer;
    {
        std::lock_guard<std::mutex> hold(tk_peers.lock);
        auto it = tk_peers.started.find(pid);
        if (it == tk_peers.started.end())
            return;
        peer = it->second;
        tk_peers.started.erase(it);
    }
    static const int faults[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE};
    if (!WIFSIGNALED(status) || WTERMSIG(status) == expected_sig ||
        std::find(std::begin(faults), std::end(faults), WTERMSIG(status)) == std::end(faults))
        return;
    fprintf(stderr, "test kit: %s (pid %d) ended by signal %d (%s)\n", peer.first.c_str(), (int)pid,
            WTERMSIG(status), strsignal(WTERMSIG(status)));
    if (peer.second.empty())
        return;
    std::string out = tk_read_file(peer.second);
    size_t from = out.size() > 4096 ? out.size() - 4096 : 0;
    fprintf(stderr, "test kit: the end of %s:\n%s\n", peer.second.c_str(), out.substr(from).c_str());
}

static int tk_wait_status(pid_t pid, int timeout_ms)
{
    if (pid <= 1)
        return -1; // waitpid() would take any child's status
    long long end = tk_now_ms() + timeout_ms;
    for (;;) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 || tk_now_ms() >= end)
            return -1;
        tk_sleep_ms(10);
    }
}

int tk_wait_exit(pid_t pid, int timeout_ms)
{
    int status = tk_wait_status(pid, timeout_ms);
    if (status != -1)
        tk_peer_ended(pid, status, 0);
    return status;
}

int tk_stop(pid_t pid, int sig, int timeout_ms)
{
    // No process: kill(0, ...) would signal the caller's whole process group, and
    // kill(-1, ...) every process on the board.
    if (pid <= 1)
        return -1;
    kill(pid, sig);
    int status = tk_wait_status(pid, timeout_ms);
    if (status == -1) {
        kill(pid, SIGKILL);
        sig = SIGKILL;
        status = tk_wait_status(pid, TK_WAIT_MS);
    }
    if (status != -1)
        tk_peer_ended(pid, status, sig);
    return status;
}

int tk_exit_code(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int tk_sh(const std::string &cmd, std::string *out)
{
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        if (out)
            out->append(buf, n);
    return tk_exit_code(pclose(p));
}

std::string tk_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int tk_write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good() ? 0 : -1;
}

bool tk_wait_text(const std::string &path, const std::string &needle, int timeout_ms, size_t from)
{
    long long end = tk_now_ms() + timeout_ms;
    do {
        std::string text = tk_read_file(path);
        if (text.size() > from && text.find(needle, from) != std::string::npos)
            return true;
        tk_sleep_ms(20);
    } while (tk_now_ms() < end);
    return false;
}

bool tk_wait_equal(const std::string &path, const std::string &text, int timeout_ms)
{
    long long end = tk_now_ms() + timeout_ms;
    do {
        if (tk_read_file(path) == text)
            return true;
        tk_sleep_ms(20);
    } while (tk_now_ms() < end);
    return false;
}

bool tk_wait_syslog(const std::string &needle, int timeout_ms)
{
    return tk_wait_text("/var/log/messages", needle, timeout_ms);
}

bool tk_wait_path(const std::string &path, bool exists, int timeout_ms)
{
    long long end = tk_now_ms() + timeout_ms;
    do {
        struct stat st;
        if ((lstat(path.c_str(), &st) == 0) == exists)
            return true;
        tk_sleep_ms(20);
    } while (tk_now_ms() < end);
    return false;
}

pid_t tk_start_peer(const std::vector<std::string> &argv, const std::string &ready_path, const std::string &out_file)
{
    pid_t pid = tk_start(argv, out_file);
    if (pid <= 0)
        return -1;
    if (tk_wait_path(ready_path))
        return pid;
    tk_stop(pid);
    return -1;
}

static int tk_connect_retry(int family, const struct sockaddr *addr, socklen_t len, int timeout_ms)
{
    long long end = tk_now_ms() + timeout_ms;
    do {
        int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, addr, len) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        tk_sleep_ms(20);
    } while (tk_now_ms() < end);
    return -1;
}

int tk_connect_unix(const std::string &path, int timeout_ms)
{
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return tk_connect_retry(AF_UNIX, (struct sockaddr *)&addr, sizeof addr, timeout_ms);
}

int tk_connect_tcp(int port, int timeout_ms)
{
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return tk_connect_retry(AF_INET, (struct sockaddr *)&addr, sizeof addr, timeout_ms);
}

size_t tk_read_exact(int fd, void *buf, size_t n, int timeout_ms)
{
    long long end = tk_now_ms() + timeout_ms;
    size_t got = 0;
    while (got < n) {
        long long left = end - tk_now_ms();
        struct pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, (int)left) <= 0)
            break;
        ssize_t r = read(fd, (char *)buf + got, n - got);
        if (r <= 0)
            break;
        got += (size_t)r;
    }
    return got;
}

bool tk_read_line(int fd, std::string &line, int timeout_ms)
{
    line.clear();
    char c;
    while (tk_read_exact(fd, &c, 1, timeout_ms) == 1) {
        if (c == '\n')
            return true;
        line += c;
    }
    return false;
}

int tk_pty_open(std::string &slave_path, const std::string &link)
{
    int master, slave;
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) < 0)
        return -1;
    struct termios t;
    for (int fd : {master, slave}) {
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    // The slave stays open here so the line keeps its settings between the program's opens.
    slave_path = name;
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(name, link.c_str()) < 0) {
            close(master);
            close(slave);
            return -1;
        }
    }
    return master;
}

std::string tk_board(const std::string &command)
{
    std::string out;
    tk_sh("board_ctl " + command, &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

bool tk_recorder_board_start(tk_recorder_board_t &board, int card_mb)
{
    auto step = [](bool ok, const char *what) {
        if (!ok)
            fprintf(stderr, "recorder board: %s failed\n", what);
        return ok;
    };
    board.sim = tk_start_peer({"k4x7_sim"}, "/dev/ttyS5", "/var/log/k4x7_sim.out");
    if (!step(board.sim > 0 && tk_wait_path("/board/.frame/link.sock"), "k4x7_sim"))
        return false;
    size_t mark = tk_read_file("/var/log/messages").size();
    board.devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    if (!step(tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark),
              "vq_devctl"))
        return false;
    board.keyboard = tk_start_peer({"vq_keyboard"}, "/tmp/vq_keyboard.sock", "/var/log/vq_keyboard.out");
    if (!step(board.keyboard > 0, "vq_keyboard"))
        return false;
    board.card = tk_start_peer({"sd_sim"}, "/board/.frame/sd.sock");
    if (!step(board.card > 0, "sd_sim"))
        return false;
    return step(tk_board("sd insert " + std::to_string(card_mb)).rfind("OK", 0) == 0, "sd insert") &&
           step(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard") == 0, "mount");
}

void tk_recorder_board_stop(tk_recorder_board_t &board)
{
    tk_sh("umount /mnt/sdcard");
    for (pid_t *p : {&board.card, &board.keyboard, &board.devctl, &board.sim}) {
        if (*p > 0)
            tk_stop(*p);
        *p = -1;
    }
}

std::vector<tk_mp4_box_t> tk_mp4_top_boxes(const std::string &file)
{
    std::vector<tk_mp4_box_t> out;
    for (size_t at = 0; at + 8 <= file.size();) {
        const uint8_t *b = (const uint8_t *)file.data() + at;
        size_t size = (size_t)b[0] << 24 | (size_t)b[1] << 16 | (size_t)b[2] << 8 | b[3];
        if (size < 8 || at + size > file.size())
            break;
        out.push_back({file.substr(at + 4, 4), at, size});
        at += size;
    }
    return out;
}
