// The display back-end of the stage and screen tests.
#include "fake_display.h"

#include "disp_port.h"

// Satisfies the display layer without a panel by counting inits and exits and reporting a fixed
// size and density.
std::atomic<int> disp_inits{0}, disp_exits{0};

static int32_t fake_disp_init(int32_t)
{
    disp_inits++;
    return 0;
}
static void fake_disp_deinit(void) { disp_exits++; }
static void fake_disp_info(int32_t *w, int32_t *h, int32_t *dpi)
{
    if (w)
        *w = FAKE_DISP_W;
    if (h)
        *h = FAKE_DISP_H;
    if (dpi)
        *dpi = 130;
}
// LVGL waits for this call before it reuses the draw buffer, so rendering would stall without it.
static void fake_disp_flush(lv_disp_drv_t *drv, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(drv); }
static const disp_ops_t fake_disp_ops = {fake_disp_init, fake_disp_deinit, fake_disp_info, fake_disp_flush};
static const disp_backend_t fake_disp_backend = {"TEST", &fake_disp_ops};
const disp_backend_t *disp_program_backend(void) { return &fake_disp_backend; }
