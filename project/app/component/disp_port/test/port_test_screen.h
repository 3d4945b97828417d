// Test helpers of the port: a display that only acknowledges flushes (to attach
// input devices to), and an opaque square box without border on the active screen.
#pragma once
#include "lvgl.h"

inline lv_disp_t *tiny_display_register(lv_coord_t hor = 8, lv_coord_t ver = 8)
{
    static lv_color_t px[64];
    static lv_disp_draw_buf_t db;
    static lv_disp_drv_t drv;
    lv_disp_draw_buf_init(&db, px, nullptr, 64);
    lv_disp_drv_init(&drv);
    drv.hor_res = hor;
    drv.ver_res = ver;
    drv.draw_buf = &db;
    drv.flush_cb = [](lv_disp_drv_t *d, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(d); };
    return lv_disp_drv_register(&drv);
}

inline lv_obj_t *port_test_box(lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h, uint32_t hex)
{
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(o, x, y);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(hex), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    lv_obj_set_style_border_width(o, 0, 0);
    lv_obj_set_style_radius(o, 0, 0); // square corners: the themed card is rounded
    return o;
}
