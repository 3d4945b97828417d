// vq_rgbled_test: a colour cycle (red, green, blue, white, off) written straight to
// the LED driver's set_all, once or until a number of seconds has passed.
#include "rgbled_client.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#define RGBLED_TEST_SET_ALL "/sys/class/sk6812/fpv/set_all"
#define RGBLED_TEST_WRITES 10
#define RGBLED_TEST_PAUSE_US 100000

static const struct {
    const char *name;
    int r, g, b;
} rgbled_test_colours[] = {
    {"red", 50, 0, 0}, {"green", 0, 50, 0}, {"blue", 0, 0, 50}, {"white", 50, 50, 50}, {"off", 0, 0, 0},
};

// One write of the set_all line: 0, or the errno of the failure (-1 for a short write).
static int rgbled_test_write(int r, int g, int b)
{
    char line[48];
    snprintf(line, sizeof line, "%d %d %d\n", r, g, b);
    sysfs_io_t io;
    if (sysfs_write_text(RGBLED_TEST_SET_ALL, line, &io) == 0)
        return 0;
    return io.opened && io.done >= 0 ? -1 : errno;
}

// One cycle; the number of colours that failed.
static int rgbled_test_cycle()
{
    int failed = 0;
    for (const auto &c : rgbled_test_colours) {
        bool ok = false;
        int last = 0;
        for (int i = 0; i < RGBLED_TEST_WRITES; i++) {
            int rc = rgbled_test_write(c.r, c.g, c.b);
            if (rc == 0)
                ok = true;
            else
                last = rc;
            usleep(RGBLED_TEST_PAUSE_US);
        }
        const char *result = ok ? "OK" : last > 0 ? strerror(last) : "FAIL";
        printf("[vq_rgbled_test] %s rgb=(%d,%d,%d) -> %s\n", c.name, c.r, c.g, c.b, result);
        fflush(stdout);
        failed += !ok;
    }
    return failed;
}

static long rgbled_test_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

int main(int argc, char **argv)
{
    long duration = 0;
    if (argc > 1) {
        char *end;
        duration = strtol(argv[1], &end, 10);
        if (*argv[1] == 0 || *end != 0 || duration <= 0) {
            fprintf(stderr, "Usage: %s [duration_seconds]\n", argv[0]);
            return 1;
        }
    }
    if (rgbled_set_fill_effect(RGBLED_EFFECT_STATIC, 0, 0) != 0)
        fprintf(stderr, "[vq_rgbled_test] warn: could not switch daemon effect to STATIC (daemon down?)\n");
    if (duration == 0)
        return rgbled_test_cycle() ? 1 : 0;
    long start = rgbled_test_seconds();
    int failures = 0;
    while (rgbled_test_seconds() - start < duration)
        failures += rgbled_test_cycle();
    rgbled_test_write(0, 0, 0);
    printf("[vq_rgbled_test] timed mode done (%ld s), failures=%d\n", duration, failures);
    return failures ? 1 : 0;
}
