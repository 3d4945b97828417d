// Virtual clock for the soak core tests.
#include "fake_clock.h"

#include "ag_hw.h"

#include <atomic>
#include <ctime>

static struct {
    std::atomic<int64_t> now{0};
    std::atomic<int64_t> boot_offset{0};
    std::atomic<long> sleeps{0};
    time_t wall_start = 0;
} g_fc;

static int64_t fc_mono() { return g_fc.now.load(); }
static int64_t fc_boot() { return g_fc.now.load() + g_fc.boot_offset.load(); }
static time_t fc_wall() { return g_fc.wall_start + (time_t)(g_fc.now.load() / 1000); }
// Each slice gives the processor away for a moment, so that the other threads run while
// virtual time passes. A yield would cost a whole scheduler slice beside CPU-bound
// processes (a monitor interval's 1200 slices took seconds); the shortest sleep costs
// about the timer slack, busy or not.
static void fc_sleep(int ms)
{
    g_fc.sleeps++;
    g_fc.now += ms;
    struct timespec moment = {0, 1000};
    nanosleep(&moment, nullptr);
}

static const ag_clock_ops_t kFakeClock = {fc_mono, fc_boot, fc_wall, fc_sleep};

void fake_clock_install(time_t wall_start, int64_t boot_start_ms)
{
    g_fc.now = 1000000;
    g_fc.boot_offset = boot_start_ms - 1000000;
    g_fc.wall_start = wall_start - 1000;
    g_fc.sleeps = 0;
    ag_clock_override(&kFakeClock);
}

void fake_clock_uninstall() { ag_clock_override(nullptr); }
void fake_clock_advance(int64_t ms) { g_fc.now += ms; }
void fake_clock_set_boot(int64_t boot_ms) { g_fc.boot_offset = boot_ms - g_fc.now.load(); }
int64_t fake_clock_now_ms() { return g_fc.now.load(); }
long fake_clock_sleeps() { return g_fc.sleeps.load(); }
