// Buzzer item (0x0E): five 2 kHz beeps of 500 ms in the background; the next test or
// control command stops them within one 50 ms wait.
#include <atomic>
#include <mutex>
#include <pthread.h>

#include "beeper_ctrl.h"
#include "items.h"
#include "stn_items.h"

#define BUZZER_BEEPS 5
#define BUZZER_HZ 2000
#define BUZZER_VOLUME 100
#define BUZZER_SLICES 10 // each 500 ms wait as 10 waits of 50 ms
#define BUZZER_SLICE_MS 50

// A plain thread handle: a worker still beeping when the program ends is simply cut off.
// The link and the screens' runner may start and stop the worker at once: the lock keeps
// one start or stop at a time, so one worker beeps and each is joined once.
static struct {
    std::mutex lock; // guards started and thread
    std::atomic<int> running{0};
    std::atomic<int> stop{0};
    bool started = false;
    pthread_t thread;
} buzzer_state;

// false when a stop was requested meanwhile.
static bool buzzer_wait()
{
    for (int i = 0; i < BUZZER_SLICES; i++) {
        if (buzzer_state.stop.load())
            return false;
        test_sleep_ms(BUZZER_SLICE_MS);
    }
    return !buzzer_state.stop.load();
}

static void *buzzer_thread(void *)
{
    beeper_ctrl_t beeper;
    if (beeper_init(&beeper) != 0) {
        stn_log_e("buzzer_thread: beeper_init failed");
        item_rest_drop(ITEM_REST_BEEPER); // it never sounded
        buzzer_state.running = 0;
        return nullptr;
    }
    beeper_set_frequency(&beeper, BUZZER_HZ);
    beeper_set_volume(&beeper, BUZZER_VOLUME);
    for (int n = 1; n <= BUZZER_BEEPS && !buzzer_state.stop.load(); n++) {
        stn_log_i("buzzer_thread: beep %d/%d", n, BUZZER_BEEPS);
        beeper_on(&beeper);
        bool go_on = buzzer_wait();
        beeper_off(&beeper);
        if (!go_on || !buzzer_wait())
            break;
    }
    beeper_cleanup(&beeper);
    item_rest_drop(ITEM_REST_BEEPER);
    buzzer_state.running = 0;
    stn_log_i("buzzer_thread: exit (stop=%d)", buzzer_state.stop.load());
    return nullptr;
}

static void buzzer_stop_locked()
{
    if (!buzzer_state.started)
        return;
    bool was_running = buzzer_state.running.load() != 0;
    buzzer_state.stop = 1;
    pthread_join(buzzer_state.thread, nullptr); // also reaps a worker that ended by itself
    buzzer_state.started = false;
    buzzer_state.running = 0;
    if (was_running)
        stn_log_i("test_buzzer_stop: joined");
}

int buzzer_rest()
{
    beeper_ctrl_t beeper;
    if (beeper_init(&beeper) != 0)
        return -1;
    beeper_cleanup(&beeper);
    return 0;
}

bool buzzer_running() { return buzzer_state.running.load() != 0; }

void test_buzzer_stop()
{
    std::lock_guard<std::mutex> hold(buzzer_state.lock);
    buzzer_stop_locked();
}

static int buzzer_run(const test_item_t *, test_ctx_t *ctx)
{
    std::lock_guard<std::mutex> hold(buzzer_state.lock);
    buzzer_stop_locked();
    buzzer_state.stop = 0;
    buzzer_state.running = 1;
    item_rest_note(ITEM_REST_BEEPER, "off");
    buzzer_state.started = pthread_create(&buzzer_state.thread, nullptr, buzzer_thread, nullptr) == 0;
    if (!buzzer_state.started) {
        buzzer_state.running = 0;
        item_rest_drop(ITEM_REST_BEEPER);
        test_set_result(ctx, ERROR, "pthread_create 失败", nullptr);
        return -1;
    }
    ctx->resp[0] = 0x00;
    ctx->resp_len = 1;
    test_set_result(ctx, PASS, "蜂鸣器已发声 (2kHz×500ms×5次)，人工判断有无声音", "下一个测试指令到达时自动停止");
    return 0;
}

const test_item_t item_buzzer = {0x0E, "蜂鸣器测试", "Buzzer", TEST_FLAG_MANUAL, buzzer_run};
