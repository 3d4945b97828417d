// Test helper: a small LVGL display whose flush only acknowledges, for tests that
// need a display to attach input devices to.
#pragma once
#include "lvgl.h"

inline lv_disp_t *tiny_display_register(void)
{
    static lv_color_t px[64];
    static lv_disp_draw_buf_t db;
    static lv_disp_drv_t drv;
    lv_disp_draw_buf_init(&db, px, nullptr, 64);
    lv_disp_drv_init(&drv);
    drv.hor_res = 8;
    drv.ver_res = 8;
    drv.draw_buf = &db;
    drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(d); };
    return lv_disp_drv_register(&drv);
}
