// Benchmark inside the simulated board: time from a button's release on the ADC to the
// menu's next frame at the video output, over RUNS presses of LEFT_DOWN/LEFT_UP.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vo_panel.h"

#define ADC0 "/sys/bus/iio/devices/iio:device0/in_voltage0_raw"

static long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

static int adc_write(int level)
{
    FILE *f = fopen(ADC0, "w");
    if (!f)
        return -1;
    fprintf(f, "%d\n", level);
    return fclose(f);
}

// Frames sent on layer 0 channel 0 so far, or -1.
static long frames_sent()
{
    int fd = open(VO_PANEL_FILE, O_RDONLY);
    if (fd < 0)
        return -1;
    vo_panel_head_t head;
    ssize_t n = pread(fd, &head, sizeof head, 0);
    close(fd);
    return n == (ssize_t)sizeof head && head.magic == VO_PANEL_MAGIC ? (long)head.chn[0].frames : -1;
}

// Waits until no frame has been sent for quiet_ms; returns the count then.
static long frames_settled(int quiet_ms)
{
    long last = frames_sent();
    long long since = now_us();
    while (now_us() - since < quiet_ms * 1000LL) {
        sleep_ms(5);
        long f = frames_sent();
        if (f != last) {
            last = f;
            since = now_us();
        }
    }
    return last;
}

// Press for hold_ms, then time the release to the next frame (ms, or -1 on time-out).
static double press_and_time(int level, int hold_ms)
{
    if (adc_write(level) < 0)
        return -1;
    sleep_ms(hold_ms);
    long before = frames_settled(100);
    long long t0 = now_us();
    adc_write(0);
    while (now_us() - t0 < 3000000LL) {
        if (frames_sent() > before)
            return (now_us() - t0) / 1000.0;
        usleep(500);
    }
    return -1;
}

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 20;
    if (frames_settled(1000) < 0) {
        fprintf(stderr, "menu_key_bench: no video output at %s\n", VO_PANEL_FILE);
        return 1;
    }
    if (press_and_time(5800, 200) < 0) { // the first OK builds the menu
        fprintf(stderr, "menu_key_bench: the menu did not open\n");
        return 1;
    }
    frames_settled(1000);
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        double t = press_and_time(i % 2 ? 2040 : 2520, 150); // LEFT_UP / LEFT_DOWN
        if (t >= 0)
            ms.push_back(t);
        sleep_ms(100);
    }
    if (ms.empty()) {
        fprintf(stderr, "menu_key_bench: no key changed the menu\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    printf("release to changed frame: median %.1f ms, min %.1f ms, max %.1f ms over %zu presses\n",
           ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    printf("reference: the release needs 3 scans of 20 ms (40-60 ms), the display refreshes every 33 ms\n");
    return 0;
}
