// Test display for the menu's modules.
#include "menu_display.h"

#include "fonts.h"
#include "ui_scale.h"

static struct {
    lv_disp_draw_buf_t draw_buf;
    lv_disp_drv_t drv;
    std::vector<lv_color_t> buf;
} menu_display;

static void flush_done(lv_disp_drv_t *drv, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(drv); }

void menu_display_start(lv_coord_t w, lv_coord_t h)
{
    lv_test_tick_set(0);
    lv_init();
    menu_display.buf.assign((size_t)w * h, lv_color_t{});
    lv_disp_draw_buf_init(&menu_display.draw_buf, menu_display.buf.data(), nullptr, (uint32_t)(w * h));
    lv_disp_drv_init(&menu_display.drv);
    menu_display.drv.hor_res = w;
    menu_display.drv.ver_res = h;
    menu_display.drv.draw_buf = &menu_display.draw_buf;
    menu_display.drv.flush_cb = flush_done;
    lv_disp_drv_register(&menu_display.drv);
    ui_scale_set(w, h);
}

void menu_display_stop()
{
    fonts_forget(); // lv_deinit frees the loaded faces
    lv_deinit();
    ui_scale_set(1920, 1080);
}
