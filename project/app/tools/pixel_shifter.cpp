// pixel_shifter: moves both display panels by one small random offset around their
// calibrated position every 45 to 75 s against burn-in, pauses while the station
// test's optical tests run, and puts the calibrated position back when it stops.
#include "pixel_shifter_core.h"
#include "tools_pid.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#define PIXEL_LOG "/tmp/pixel_shifter.log"
#define PIXEL_LOCK "/tmp/pixel_shifter.lock"

static struct {
    volatile sig_atomic_t stop;
    pixel_shifter_t ps;
} pixel;

static void pixel_on_signal(int) { pixel.stop = 1; }

// Removes the lock only while it still names this process: a second instance that
// exits, or a guard whose lock was taken over, leaves the other's lock in place.
static void pixel_remove_lock()
{
    if (pid_file_read(PIXEL_LOCK) == getpid())
        unlink(PIXEL_LOCK);
}

static void pixel_sleep_s(int seconds)
{
    for (int i = 0; i < seconds && !pixel.stop; i++) {
        struct timespec ts = {1, 0};
        nanosleep(&ts, nullptr);
    }
}

static void pixel_take_lock()
{
    pid_t other = pid_file_read(PIXEL_LOCK);
    if (other > 0 && pid_alive(other)) {
        printf("[pixel_shifter] already running pid=%ld\n", (long)other);
        exit(0);
    }
    int fd = open(PIXEL_LOCK, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dprintf(fd, "%ld\n", (long)getpid()) < 0) {
        printf("[pixel_shifter] cannot create lock file errno=%d\n", errno);
        exit(0);
    }
    close(fd);
}

int main()
{
    int log = open(PIXEL_LOG, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
        close(log);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    struct sigaction sa = {};
    sa.sa_handler = pixel_on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    atexit(pixel_remove_lock);
    pixel_take_lock();

    srand((unsigned)time(nullptr));
    printf("[pixel_shifter] start\n");
    pixel_sleep_s(5);

    pixel_shifter_t &ps = pixel.ps;
    pixel_setup(ps);
    pixel_load_limits(ps);
    if (pixel_read_base(ps, ps.base) == 0) {
        printf("[pixel_shifter] base lx=%d ly=%d rx=%d ry=%d\n", ps.base[0], ps.base[1], ps.base[2], ps.base[3]);
    } else {
        printf("[pixel_shifter] initial read failed, using zero base\n");
        memset(ps.base, 0, sizeof ps.base);
    }
    ps.interval = pixel_draw_interval(ps);
    while (!pixel.stop) {
        pixel_pass(ps, time(nullptr));
        if (!pixel.stop)
            pixel_sleep_s(1);
    }
    printf("[pixel_shifter] stopping, restoring base\n");
    pixel_write_position(ps, ps.base);
    printf("[pixel_shifter] exit\n");
    return 0;
}
