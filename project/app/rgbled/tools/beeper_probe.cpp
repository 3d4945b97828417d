// beeper_probe: two series of ten test beeps (1 s and 500 ms apart) on the board's
// beeper at 2000 Hz; SIGINT or SIGTERM skips what is left.
#include "beeper_ctrl.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

static volatile sig_atomic_t beeper_probe_running = 1;

static void beeper_probe_stop(int) { beeper_probe_running = 0; }

static void beeper_probe_series(beeper_ctrl_t *b, const char *title, int pause_ms)
{
    printf("%s\n", title);
    for (int i = 1; i <= 10 && beeper_probe_running; i++) {
        printf("Beep %d\n", i);
        fflush(stdout);
        beeper_on(b);
        usleep(200 * 1000);
        beeper_off(b);
        usleep((useconds_t)pause_ms * 1000);
    }
}

int main()
{
    puts("========================================");
    puts("    VQ Beeper Alarm Test Program");
    puts("========================================");
    struct sigaction sa = {};
    sa.sa_handler = beeper_probe_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    puts("\nInitializing beeper...");
    beeper_ctrl_t beeper{};
    if (beeper_init(&beeper) < 0) {
        puts("ERROR: Failed to initialize beeper!");
        return 255;
    }
    puts("Beeper initialized successfully.");
    beeper_set_frequency(&beeper, 2000);
    beeper_set_volume(&beeper, 100);
    beeper_probe_series(&beeper, "\n=== Test 1: Beep 10 times, interval 1s ===", 1000);
    beeper_probe_series(&beeper, "\n=== Test 2: Beep 10 times, interval 500ms ===", 500);
    puts("\n========================================");
    puts("    Test Completed");
    puts("========================================");
    beeper_cleanup(&beeper);
    puts("Beeper cleanup done.");
    return 0;
}
