// Test fixture: library start and stop around each test, one recording display.
#include "lv_fixture.h"

static lv_display_fixture *current;

static void record_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *px)
{
    lv_display_fixture *f = (lv_display_fixture *)drv->user_data;
    f->flushes.push_back({*area, lv_disp_flush_is_last(drv)});
    lv_coord_t w = lv_area_get_width(area);
    lv_coord_t hor = lv_disp_get_hor_res(f->disp);
    for(lv_coord_t y = area->y1; y <= area->y2; y++)
        for(lv_coord_t x = area->x1; x <= area->x2; x++)
            f->screen[(size_t)y * hor + x] = px[(y - area->y1) * w + (x - area->x1)];
    lv_disp_flush_ready(drv);
}

lv_display_fixture *lv_fixture_start(lv_coord_t w, lv_coord_t h, uint32_t rows, bool two_buffers)
{
    lv_test_tick_set(0);
    lv_init();
    current = new lv_display_fixture();
    lv_display_fixture *f = current;
    f->buf1.resize((size_t)w * rows);
    if(two_buffers) f->buf2.resize((size_t)w * rows);
    f->screen.resize((size_t)w * h);
    lv_disp_draw_buf_init(&f->draw_buf, f->buf1.data(), two_buffers ? f->buf2.data() : nullptr, w * rows);
    lv_disp_drv_init(&f->drv);
    f->drv.hor_res = w;
    f->drv.ver_res = h;
    f->drv.draw_buf = &f->draw_buf;
    f->drv.flush_cb = record_flush;
    f->drv.user_data = f;
    f->disp = lv_disp_drv_register(&f->drv);
    return f;
}

void lv_fixture_stop(void)
{
    lv_deinit();
    delete current;
    current = nullptr;
}

lv_display_fixture *lv_fixture(void) { return current; }
