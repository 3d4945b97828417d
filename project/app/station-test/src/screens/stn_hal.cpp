// Display layer of the station test: LVGL and the video output, the screen loop of
// 5 ms passes, and the hand-over of the output to the video player and back.
#include <atomic>
#include <mutex>
#include <unistd.h>

#include "disp_port.h"
#include "stn_items.h"
#include "stn_parts.h"
#include "stn_ui.h"
#include "test_mgr.h"

#define STN_HAL_PASS_MS 5
#define STN_HAL_SETTLE_MS 150 // lets a running LVGL pass end before the output goes

std::atomic<int> stn_hal_running{0};
std::atomic<int> stn_hal_paused{0};

// The hand-over is called from the link's and the runner's threads: it takes the lock
// so that it never meets the display thread setting the library up or ending it.
static struct {
    std::mutex lock;
    std::mutex pass; // held by the display thread through each LVGL pass
    bool up;       // the library and the display are set up (init done, deinit not yet)
    bool released; // the output was handed to the player and is not set up again yet
} stn_hal;

// -1 when the display port cannot be set up: nothing can be shown, the loop must not run.
int stn_hal_init()
{
    std::lock_guard<std::mutex> hold(stn_hal.lock);
    lv_init();
    if (lv_port_disp_init(0) != 0)
        return -1;
    stn_hal.up = true;
    stn_hal_running = 1;
    return 0;
}

void stn_hal_loop()
{
    while (stn_hal_running) {
        {
            std::lock_guard<std::mutex> pass(stn_hal.pass);
            if (!stn_hal_paused)
                lv_timer_handler();
        }
        test_sleep_ms(STN_HAL_PASS_MS);
    }
}

void stn_hal_stop() { stn_hal_running = 0; }

// Ends the graphics library with the screens it holds; the display thread calls it last.
void stn_hal_deinit()
{
    std::lock_guard<std::mutex> hold(stn_hal.lock);
    stn_hal_running = 0;
    stn_hal.up = false;
    stn_hal.released = false;
    lv_port_disp_deinit();
    lv_deinit();
}

// Without screens (run-one, bench menu, a display that failed or has ended) there is
// nothing to hand over: suspend and resume do nothing.
void stn_hal_suspend()
{
    std::lock_guard<std::mutex> hold(stn_hal.lock);
    if (!stn_hal.up)
        return;
    stn_hal_paused = 1;
    test_sleep_ms(STN_HAL_SETTLE_MS);
    // A pass that outlasts the settle time (a busy machine) still flushes into the
    // output's buffers: they go only once it has ended.
    { std::lock_guard<std::mutex> pass(stn_hal.pass); }
    disp_exit();
    stn_hal.released = true;
    stn_log_w("stn_hal: display suspended (VO released)");
}

// Only a released output is set up again: the link and a failing Video Link may both
// give the same hand-over back. A failed set-up leaves it released for the next try.
void stn_hal_resume()
{
    std::lock_guard<std::mutex> hold(stn_hal.lock);
    if (!stn_hal.up || !stn_hal.released)
        return;
    stn_hal.released = false;
    if (disp_init(nullptr, 0) != 0) {
        stn_hal.released = true;
        stn_log_e("stn_hal: disp_hw_resume failed");
        stn_hal_paused = 0;
        return;
    }
    lv_obj_invalidate(lv_scr_act());
    stn_hal_paused = 0;
    stn_log_w("stn_hal: display resumed");
}
