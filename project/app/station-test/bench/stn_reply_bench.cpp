// Benchmark of StationTest's reply time on its serial link (scripts/bench/stn_reply runs
// it): the real dispatcher and serial writer on a pseudo-terminal whose line carries
// bytes at the link's rate both ways, one short info command after the other, each sent
// as soon as the reply before it has arrived. A write returns once the port's output
// queue is empty, so a slow wait for it delays the next reply.
#include "stn_link.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

typedef std::chrono::steady_clock bench_clock;

static struct {
    int line = -1;   // the PC's end of the pty
    int device = -1; // the program's end, opened by serial_open
    double byte_s = 10.0 / STN_LINK_BAUD; // 8N1: ten bits a byte
    // Bytes the program wrote that the line has not carried yet (a pty passes bytes on
    // at once and always reports an empty queue).
    std::atomic<int> on_line{0};
} bench;

// Every write of the program goes through here, so the bytes it puts on the line are counted.
extern "C" ssize_t write(int fd, const void *data, size_t n)
{
    ssize_t r = syscall(SYS_write, fd, data, n);
    if (r > 0 && fd == bench.device)
        bench.on_line += (int)r;
    return r;
}

// The port's output queue, as a UART's at the link's rate: the bytes written that the
// line has not carried yet.
int serial_output_queued(int fd) { return fd == bench.device ? bench.on_line.load() : 0; }

static void bench_pause_until(bench_clock::time_point t) { std::this_thread::sleep_until(t); }

static bench_clock::duration bench_bytes_time(size_t n)
{
    return std::chrono::duration_cast<bench_clock::duration>(std::chrono::duration<double>(bench.byte_s * (double)n));
}

// The PC sends bytes at the line's rate.
static bool bench_send(const uint8_t *p, size_t n)
{
    bench_clock::time_point start = bench_clock::now();
    for (size_t i = 0; i < n; i++) {
        if (write(bench.line, p + i, 1) != 1)
            return false;
        bench_pause_until(start + bench_bytes_time(i + 1));
    }
    return true;
}

// The line carries the reply to the PC at its rate: each byte is taken off the queue only
// after its time on the line. True when n bytes came within 2 s.
static bool bench_receive(uint8_t *p, size_t n)
{
    bench_clock::time_point end = bench_clock::now() + std::chrono::seconds(2), start{};
    for (size_t i = 0; i < n; i++) {
        struct pollfd w = {bench.line, POLLIN, 0};
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - bench_clock::now()).count();
        if (left <= 0 || poll(&w, 1, left) <= 0)
            return false;
        if (i == 0)
            start = bench_clock::now();
        bench_pause_until(start + bench_bytes_time(i + 1));
        if (read(bench.line, p + i, 1) != 1)
            return false;
        bench.on_line--;
    }
    return true;
}

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 200;
    // The program's log lines go to /dev/null; the figures to the standard output kept here.
    FILE *out = fdopen(dup(1), "w");
    int quiet = open("/dev/null", O_WRONLY);
    if (!out || quiet < 0)
        return 2;
    fflush(stdout);
    char name[128];
    int slave;
    if (runs < 1 || openpty(&bench.line, &slave, name, nullptr, nullptr) != 0) {
        fprintf(stderr, "stn_reply_bench: usage: stn_reply_bench [RUNS]; or no pty: %s\n", strerror(errno));
        return 2;
    }
    int err = dup(2);
    dup2(quiet, 1);
    dup2(quiet, 2);
    bench.device = serial_open(name, STN_LINK_BAUD);
    struct termios t;
    tcgetattr(bench.line, &t);
    cfmakeraw(&t);
    tcsetattr(bench.line, TCSANOW, &t);
    if (bench.device < 0) {
        dprintf(err, "stn_reply_bench: the serial link did not open\n");
        return 2;
    }
    static volatile sig_atomic_t run = 1;
    std::thread device([] { dispatcher_run(bench.device, &run); });

    // Info command 0x20, sub-command 0x01: the stand-in handler answers with one byte.
    const uint8_t request[] = {0xFF, 0xAA, 0x01, 0x20, 0x01, 0x00, 0xAA, 0xFF};
    const uint8_t reply[] = {0xFF, 0xAA, 0x03, 0x20, 0x01, 0x01, 0x20, 0xAA, 0xFF};
    std::vector<double> ms;
    for (int i = 0; i < runs + 5; i++) {
        uint8_t got[sizeof reply] = {};
        bench_clock::time_point t0 = bench_clock::now();
        if (!bench_send(request, sizeof request) || !bench_receive(got, sizeof got) ||
            memcmp(got, reply, sizeof reply) != 0) {
            dprintf(err, "stn_reply_bench: no reply to command %d:", i + 1);
            for (uint8_t b : got)
                dprintf(err, " %02X", b);
            dprintf(err, "\n");
            _exit(1);
        }
        if (i >= 5) // the first ones warm the program up
            ms.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count());
    }
    run = 0;
    device.join();
    std::sort(ms.begin(), ms.end());
    double floor_ms = bench.byte_s * (double)(sizeof request + sizeof reply) * 1000;
    fprintf(out, "short command to its whole reply: median %.2f ms, min %.2f ms, max %.2f ms over %zu commands\n",
           ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    fprintf(out, "floor: the %zu + %zu bytes on the line at %d baud take %.2f ms\n", sizeof request, sizeof reply,
           STN_LINK_BAUD, floor_ms);
    fclose(out);
    return 0;
}
