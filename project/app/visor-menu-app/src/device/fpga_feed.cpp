// Live-feed detection of the FPGA video path: the link monitor's presence marker, or
// six checks at least 1 s apart of an idle main input, an unreachable K4X7 and GPIO 192
// not reading "1"; no feed at all while the presence marker is missing.
#include "fpga_path.h"

#include <cstdio>
#include <cstdlib>

static struct {
    int count;    // counted fallback checks
    int64_t last; // time of the last counted check, -1 before the first
    bool gpio_ready;
} fpga_feed = {0, -1, false};

void fpga_feed_reset() { fpga_feed = {0, -1, false}; }
int fpga_feed_count() { return fpga_feed.count; }
bool fpga_feed_gpio_ready() { return fpga_feed.gpio_ready; }

// A marker counts as "1" when its first byte is the character 1; -1 when it cannot be read.
static int marker_first(const char *path)
{
    char c = 0;
    int n = fpga_path_ops()->read_node(path, &c, 1);
    if (n < 0)
        return -1;
    return n == 1 && c == '1' ? 1 : 0;
}

bool k4x7_reachable() { return marker_first(FPGA_REACHABLE_MARKER) == 1; }

bool main_input_idle()
{
    char buf[32] = {0};
    int n = fpga_path_ops()->read_node(FPGA_MAIN_INPUT_STATUS, buf, sizeof(buf) - 1);
    if (n <= 0)
        return false;
    char *end = nullptr;
    unsigned long v = strtoul(buf, &end, 10);
    if (end == buf)
        return false;
    return (v & 1u) == 0;
}

// Exports GPIO 192 and makes it an input, once; ready only when its folder exists.
static void gpio_prepare()
{
    const fpga_path_ops_t *ops = fpga_path_ops();
    char dir[64], path[96], num[16];
    snprintf(dir, sizeof(dir), "/sys/class/gpio/gpio%d", FPGA_FEED_GPIO);
    snprintf(num, sizeof(num), "%d", FPGA_FEED_GPIO);
    bool opened = false;
    if (!ops->exists(dir)) {
        ops->write_node("/sys/class/gpio/export", num, &opened);
        ops->sleep_ms(FPGA_GPIO_EXPORT_MS);
    }
    if (ops->exists(dir)) {
        snprintf(path, sizeof(path), "%s/direction", dir);
        ops->write_node(path, "in", &opened);
        fpga_feed.gpio_ready = true;
    }
}

// GPIO 192's value byte, or -1 when it cannot be read.
static int gpio_value()
{
    char path[96], c = 0;
    snprintf(path, sizeof(path), "/sys/class/gpio/gpio%d/value", FPGA_FEED_GPIO);
    int n = fpga_path_ops()->read_node(path, &c, 1);
    if (n < 0) {
        fpga_feed.gpio_ready = false;
        return -1;
    }
    return n == 1 ? c : -1;
}

bool feed_present()
{
    bool idle = main_input_idle();
    int present = marker_first(FPGA_PRESENT_MARKER);
    if (present < 0 || present == 1) {
        fpga_feed.count = 0;
        return present == 1;
    }
    bool reachable = k4x7_reachable();
    if (!fpga_feed.gpio_ready)
        gpio_prepare();
    int gpio = gpio_value();
    if (gpio < 0 || !idle || reachable || gpio == '1') {
        fpga_feed.count = 0;
        return false;
    }
    int64_t now = fpga_path_ops()->now_ms();
    // Too soon after the last counted check: not counted, and the answer stands as
    // counted so far, so a detected feed does not flicker between ticks that come twice
    // a second (answering false there would report the feed anew every other second).
    if (fpga_feed.last >= 0 && now - fpga_feed.last < FPGA_FEED_CHECK_GAP_MS)
        return fpga_feed.count >= FPGA_FEED_CHECKS;
    fpga_feed.last = now;
    fpga_feed.count++;
    return fpga_feed.count >= FPGA_FEED_CHECKS;
}
