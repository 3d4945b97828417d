// Backlight item (0x02): a background loop steps the backlight through 0, 50, 100 and
// 80 % every 700 ms until the next command stops it, leaving it at 80 %.
#include <atomic>
#include <mutex>
#include <pthread.h>

#include "devctl_client.h"
#include "item_util.h"
#include "items.h"
#include "stn_items.h"

#define BL_STEP_WAITS 35 // 700 ms as 35 waits of 20 ms
#define BL_WAIT_MS 20
#define BL_REST_PERCENT 80
#define BL_LEFT "/sys/class/backlight/backlight_left/brightness"

static const int bl_steps[] = {0, 50, 100, 80};

// A plain thread handle: a loop still running when the program ends is simply cut off.
// The link and the screens' runner may start and stop the loop at once: the lock keeps
// one start or stop at a time, so one loop runs and each is joined once.
static struct {
    std::mutex lock; // guards started and thread
    std::atomic<int> running{0};
    bool started = false;
    pthread_t thread;
} bl_state;

static void *bl_loop(void *)
{
    for (unsigned i = 0; bl_state.running.load(); i++) {
        int value = bl_steps[i % 4];
        int rc = devctl_set_brightness(value);
        if (rc != 0)
            stn_log_w("bl_loop: devctl_set_brightness(%d) rc=%d", value, rc);
        for (int w = 0; w < BL_STEP_WAITS && bl_state.running.load(); w++)
            test_sleep_ms(BL_WAIT_MS);
    }
    if (devctl_set_brightness(BL_REST_PERCENT) == 0)
        item_rest_drop(BL_LEFT); // the loop's own end: the level it is made to end on
    bl_state.running = 0;
    return nullptr;
}

static int bl_loop_stop_locked()
{
    if (!bl_state.started)
        return 0;
    bl_state.running = 0;
    pthread_join(bl_state.thread, nullptr);
    bl_state.started = false;
    return 1;
}

int bl_loop_stop()
{
    std::lock_guard<std::mutex> hold(bl_state.lock);
    return bl_loop_stop_locked();
}

bool bl_loop_running() { return bl_state.running.load() != 0; }

// Notes the left backlight's value before the item drives it.
static void bl_note()
{
    char value[32];
    if (item_first_line(BL_LEFT, value, sizeof value) == 0)
        item_rest_note(BL_LEFT, value);
    else
        stn_log_w("rest note: cannot read %s: its level before the loop is not noted", BL_LEFT);
}

static int backlight_run(const test_item_t *, test_ctx_t *ctx)
{
    std::lock_guard<std::mutex> hold(bl_state.lock);
    bl_loop_stop_locked();
    test_progress(ctx, 20, "启动背光循环线程");
    bl_note();
    if (devctl_set_brightness(0) != 0) {
        item_rest_drop(BL_LEFT);
        test_set_result(ctx, FAIL, "vq_devctl 调用失败", "检查 vq_devctl daemon 是否运行 (/tmp/vq_devctl.sock)");
        return -1;
    }
    bl_state.running = 1;
    bl_state.started = pthread_create(&bl_state.thread, nullptr, bl_loop, nullptr) == 0;
    if (!bl_state.started) {
        bl_state.running = 0; // left at 0 %: the note puts it back at the next start
        test_set_result(ctx, FAIL, "线程创建失败", "pthread_create");
        return -1;
    }
    test_set_result(ctx, PASS, "背光循环中，收到下一条指令后停止", "stops: 0/50/100/80，间隔 700ms");
    return 0;
}

const test_item_t item_backlight = {0x02, "背光测试", "Backlight", TEST_FLAG_MANUAL, backlight_run};
