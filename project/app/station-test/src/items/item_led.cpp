// LED item (0x0A): turns the strip off (time 0), back to the daemon's default (255) or
// starts a background colour cycle red, green, blue, white, off with the given step.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/wait.h>
#include <thread>

#include "items.h"
#include "stn_child.h"
#include "stn_items.h"

#define LED_CLI "/oem/usr/bin/vq_rgbled_cli"
#define LED_TIME_OFF 0
#define LED_TIME_RESET 255

static const uint8_t led_colours[5][3] = {{80, 0, 0}, {0, 80, 0}, {0, 0, 80}, {80, 80, 80}, {0, 0, 0}};

// One cycle at a time; a stop wakes the cycle out of its interval sleep.
static struct {
    std::mutex lock;
    std::condition_variable wake;
    bool running = false;
    unsigned generation = 0; // bumped by every start and stop
    int interval_ms = 500;
} led_state;

static int led_system(const char *cmd)
{
    int status = stn_child_system(cmd);
    return status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int cli_rgb(unsigned r, unsigned g, unsigned b)
{
    char cmd[160];
    snprintf(cmd, sizeof cmd, "%s effect static >/dev/null 2>&1", LED_CLI);
    led_system(cmd);
    snprintf(cmd, sizeof cmd, "%s rgb %u %u %u", LED_CLI, r, g, b);
    int rc = led_system(cmd);
    if (rc != 0)
        stn_log_e("cli_rgb(%u,%u,%u) failed rc=%d", r, g, b, rc);
    return rc == 0 ? 0 : -1;
}

static void led_cycle_thread(unsigned generation, int interval_ms)
{
    stn_log_i("LED cycle thread start, interval=%dms", interval_ms);
    std::unique_lock<std::mutex> hold(led_state.lock);
    for (int i = 0; led_state.running && led_state.generation == generation; i = (i + 1) % 5) {
        hold.unlock();
        cli_rgb(led_colours[i][0], led_colours[i][1], led_colours[i][2]);
        hold.lock();
        led_state.wake.wait_for(hold, std::chrono::milliseconds(interval_ms),
                                [&] { return !led_state.running || led_state.generation != generation; });
    }
    hold.unlock();
    stn_log_i("LED cycle thread stopped");
}

void led_cycle_stop()
{
    std::lock_guard<std::mutex> hold(led_state.lock);
    led_state.running = false;
    led_state.generation++;
    led_state.wake.notify_all();
}

bool led_cycle_running()
{
    std::lock_guard<std::mutex> hold(led_state.lock);
    return led_state.running;
}

static int led_run(const test_item_t *, test_ctx_t *ctx)
{
    unsigned seconds = ctx->payload && ctx->payload_len > 0 ? ctx->payload[0] : 1;
    led_cycle_stop();
    test_sleep_ms(10);
    stn_log_i("LED test time=%us", seconds);
    if (seconds == LED_TIME_OFF) {
        if (cli_rgb(0, 0, 0) == 0)
            item_rest_drop(ITEM_REST_LED);
        test_set_result(ctx, PASS, "LED 停止，已关灯", "");
        return 0;
    }
    if (seconds == LED_TIME_RESET) {
        char cmd[160];
        snprintf(cmd, sizeof cmd, "%s reset >/dev/null 2>&1", LED_CLI);
        int rc = led_system(cmd);
        if (rc != 0)
            stn_log_e("cli_reset failed rc=%d", rc);
        else
            item_rest_drop(ITEM_REST_LED); // the strip is the LED daemon's own again
        test_set_result(ctx, PASS, "LED 测试完成，已恢复默认", "");
        return 0;
    }
    led_cycle_stop();
    test_sleep_ms(20);
    // The cycle's stop keeps its last colour: the strip stays noted until a time 0 or 255.
    item_rest_note(ITEM_REST_LED, "off");
    unsigned generation;
    int interval;
    {
        std::lock_guard<std::mutex> hold(led_state.lock);
        led_state.interval_ms = (int)seconds * 1000;
        led_state.running = true;
        generation = ++led_state.generation;
        interval = led_state.interval_ms;
    }
    try {
        std::thread(led_cycle_thread, generation, interval).detach();
    } catch (...) {
        led_cycle_stop();
        stn_log_e("LED: pthread_create failed");
    }
    test_set_result(ctx, PASS, "LED 循环已启动", "");
    return 0;
}

const test_item_t item_led = {0x0A, "灯板测试", "LED", TEST_FLAG_MANUAL, led_run};
