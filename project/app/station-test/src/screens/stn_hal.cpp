// Display layer of the station test: LVGL and the video output, the screen loop of
// 5 ms passes, and the hand-over of the output to the video player and back.
#include <atomic>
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

static struct {
    std::atomic<int> released; // the output was handed to the player and is not set up again yet
} stn_hal;

// -1 when the display port cannot be set up: nothing can be shown, the loop must not run.
int stn_hal_init()
{
    lv_init();
    if (lv_port_disp_init(0) != 0)
        return -1;
    stn_hal_running = 1;
    return 0;
}

void stn_hal_loop()
{
    while (stn_hal_running) {
        if (!stn_hal_paused)
            lv_timer_handler();
        test_sleep_ms(STN_HAL_PASS_MS);
    }
}

void stn_hal_stop() { stn_hal_running = 0; }

// Ends the graphics library with the screens it holds; the display thread calls it last.
void stn_hal_deinit()
{
    stn_hal_running = 0;
    lv_port_disp_deinit();
    lv_deinit();
}

void stn_hal_suspend()
{
    stn_hal_paused = 1;
    test_sleep_ms(STN_HAL_SETTLE_MS);
    disp_exit();
    stn_hal.released = 1;
    stn_log_w("stn_hal: display suspended (VO released)");
}

// Only a released output is set up again: the link and a failing Video Link may both
// give the same hand-over back. A failed set-up leaves it released for the next try.
void stn_hal_resume()
{
    if (!stn_hal.released.exchange(0))
        return;
    if (disp_init(nullptr, 0) != 0) {
        stn_hal.released = 1;
        stn_log_e("stn_hal: disp_hw_resume failed");
        stn_hal_paused = 0;
        return;
    }
    lv_obj_invalidate(lv_scr_act());
    stn_hal_paused = 0;
    stn_log_w("stn_hal: display resumed");
}
