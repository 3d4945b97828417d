// Every write of the control driver's pin nodes, in order. A node file keeps only its
// last value, so a module that looks late would take "0" then "1" for a single "1".
// Instead the module holds each node open under a read lease: a writer's open of the
// node waits (the lease is broken) until the module has taken in every write before it.
// The module then renames a fresh leased copy of the node over its name, lets the lease
// go and watches the old inode, which the waiting writer writes and closes; that close
// hands over the value written, and the copy is refreshed to it for readers.
#include "esp8285_pins.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#define ESP_PINS_OLD_MAX 32 // replaced inodes still watched; a writer waiting on one is done long before

struct esp_pins_node_t {
    std::string name;
    int fd;            // the inode at the node's name, leased
    std::string value; // its content
};

struct esp_pins_old_t {
    int wd;
    int fd;
    size_t node;
};

static struct {
    std::string dir;
    std::vector<esp_pins_node_t> nodes;
    std::deque<esp_pins_old_t> old;
    int signo;
    int sig_fd;
    int notify;
} esp_pins = {{}, {}, {}, 0, -1, -1};

static std::string esp_pins_read(int fd)
{
    char buf[64];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

static int esp_pins_lease(int fd)
{
    if (fcntl(fd, F_SETSIG, esp_pins.signo) < 0)
        return -1;
    return fcntl(fd, F_SETLEASE, F_RDLCK);
}

static std::string esp_pins_next(const esp_pins_node_t &n) { return esp_pins.dir + "/." + n.name + ".next"; }

// A leased copy of the node holding value, at its hidden name; the descriptor or -1.
static int esp_pins_copy(const esp_pins_node_t &n, const std::string &value)
{
    std::string next = esp_pins_next(n);
    unlink(next.c_str());
    int w = open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w < 0)
        return -1;
    bool ok = write(w, value.data(), value.size()) == (ssize_t)value.size();
    close(w);
    int fd = ok ? open(next.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0 && esp_pins_lease(fd) < 0) {
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        unlink(next.c_str());
    return fd;
}

// Puts a leased copy holding value at the node's name and lets the writers waiting on
// the inode there through; their closes are heard on that inode.
static void esp_pins_replace(size_t i, const std::string &value)
{
    esp_pins_node_t &n = esp_pins.nodes[i];
    int fd = esp_pins_copy(n, value);
    std::string proc = "/proc/self/fd/" + std::to_string(n.fd);
    int wd = inotify_add_watch(esp_pins.notify, proc.c_str(), IN_CLOSE_WRITE);
    if (fd < 0 || wd < 0) {
        // No copy: the node stays as it is, unleased, and the module reads it as it comes.
        fprintf(stderr, "esp8285_sim: pin %s: %s\n", n.name.c_str(), strerror(errno));
        if (fd >= 0)
            close(fd);
        fcntl(n.fd, F_SETLEASE, F_UNLCK);
        return;
    }
    if (rename(esp_pins_next(n).c_str(), (esp_pins.dir + "/" + n.name).c_str()) < 0) {
        fprintf(stderr, "esp8285_sim: pin %s: rename: %s\n", n.name.c_str(), strerror(errno));
        unlink(esp_pins_next(n).c_str());
        inotify_rm_watch(esp_pins.notify, wd);
        fcntl(n.fd, F_SETLEASE, F_UNLCK);
        close(fd);
        return;
    }
    fcntl(n.fd, F_SETLEASE, F_UNLCK);
    esp_pins.old.push_back({wd, n.fd, i});
    n.fd = fd;
    n.value = value;
    while (esp_pins.old.size() > ESP_PINS_OLD_MAX) {
        inotify_rm_watch(esp_pins.notify, esp_pins.old.front().wd);
        close(esp_pins.old.front().fd);
        esp_pins.old.pop_front();
    }
}

int esp_pins_open(const std::string &dir, const std::vector<std::string> &names, std::vector<std::string> *values)
{
    esp_pins.dir = dir;
    esp_pins.signo = SIGRTMIN + 1;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, esp_pins.signo);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) < 0)
        return -1;
    esp_pins.sig_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    esp_pins.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (esp_pins.sig_fd < 0 || esp_pins.notify < 0)
        return -1;
    values->clear();
    for (const std::string &name : names) {
        esp_pins_node_t n = {name, open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC), ""};
        if (n.fd < 0 || esp_pins_lease(n.fd) < 0)
            return -1;
        n.value = esp_pins_read(n.fd);
        values->push_back(n.value);
        esp_pins.nodes.push_back(n);
    }
    return 0;
}

void esp_pins_fds(int *signal_fd, int *notify_fd)
{
    *signal_fd = esp_pins.sig_fd;
    *notify_fd = esp_pins.notify;
}

void esp_pins_service(void (*written)(const std::string &name, const std::string &value))
{
    // Writes that ended come first: each ended before any writer now waiting began.
    alignas(struct inotify_event) char buf[4096];
    ssize_t got;
    while ((got = read(esp_pins.notify, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const struct inotify_event *e = (const struct inotify_event *)(buf + at);
            at += (ssize_t)(sizeof *e + e->len);
            if (!(e->mask & IN_CLOSE_WRITE))
                continue;
            for (const esp_pins_old_t &o : esp_pins.old) {
                if (o.wd != e->wd)
                    continue;
                std::string value = esp_pins_read(o.fd);
                size_t node = o.node;
                written(esp_pins.nodes[node].name, value);
                if (value != esp_pins.nodes[node].value)
                    esp_pins_replace(node, value); // readers see the value written
                break;
            }
        }
    }
    struct signalfd_siginfo si;
    while (read(esp_pins.sig_fd, &si, sizeof si) == (ssize_t)sizeof si) {
        for (size_t i = 0; i < esp_pins.nodes.size(); i++)
            if ((int)si.ssi_fd == esp_pins.nodes[i].fd)
                esp_pins_replace(i, esp_pins.nodes[i].value);
        // A break of an inode already replaced was let through then.
    }
}
