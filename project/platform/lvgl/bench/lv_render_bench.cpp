// Render benchmark: a 1920x1080 menu-like screen (translucent rounded panel, a tab bar
// with icons, four rows of text with values) refreshed whole and after a one-row
// change, and a plain fill of a frame buffer of the screen's size in the same bands (the
// memory floor); prints the best milliseconds of several runs of each, their ratios to the
// fill and the goals (the one-row change's is its ratio before the renderer was sped up).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <vector>

#include "lvgl.h"

static void flush_cb(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *px)
{
    (void)area;
    (void)px;
    lv_disp_flush_ready(drv);
}

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 200;
    lv_init();
    const lv_coord_t W = 1920, H = 1080, ROWS = H / 8;
    std::vector<lv_color_t> b1((size_t)W * ROWS), b2((size_t)W * ROWS);
    static lv_disp_draw_buf_t db;
    lv_disp_draw_buf_init(&db, b1.data(), b2.data(), W * ROWS);
    static lv_disp_drv_t drv;
    lv_disp_drv_init(&drv);
    drv.hor_res = W;
    drv.ver_res = H;
    drv.draw_buf = &db;
    drv.flush_cb = flush_cb;
    lv_disp_drv_register(&drv);

    lv_obj_t *scr = lv_scr_act();
    lv_obj_set_style_bg_color(scr, lv_color_hex(0x1A1A2E), 0);
    lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_t *panel = lv_obj_create(scr);
    lv_obj_remove_style_all(panel);
    lv_obj_set_size(panel, 920, 575);
    lv_obj_align(panel, LV_ALIGN_CENTER, 0, 5);
    lv_obj_set_style_bg_color(panel, lv_color_hex(0x868686), 0);
    lv_obj_set_style_bg_opa(panel, 76, 0);
    lv_obj_set_style_radius(panel, 20, 0);
    lv_obj_set_style_clip_corner(panel, true, 0);
    lv_obj_set_flex_flow(panel, LV_FLEX_FLOW_ROW);

    lv_obj_t *tabs = lv_obj_create(panel);
    lv_obj_remove_style_all(tabs);
    lv_obj_set_size(tabs, LV_PCT(30), LV_PCT(100));
    lv_obj_set_flex_flow(tabs, LV_FLEX_FLOW_COLUMN);
    static uint32_t icon_px[48 * 48];
    for(int i = 0; i < 48 * 48; i++) icon_px[i] = ((i / 48 + i % 48) % 12 < 6) ? 0xFFFFFFFFu : 0x40FFFFFFu;
    static lv_img_dsc_t icon;
    icon.header.cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
    icon.header.w = 48;
    icon.header.h = 48;
    icon.data_size = sizeof(icon_px);
    icon.data = (const uint8_t *)icon_px;
    const char *tab_names[] = {"Channel", "Display", "Video", "System"};
    for(int i = 0; i < 4; i++) {
        lv_obj_t *t = lv_obj_create(tabs);
        lv_obj_remove_style_all(t);
        lv_obj_set_width(t, LV_PCT(100));
        lv_obj_set_flex_grow(t, 1);
        if(i == 0) {
            lv_obj_set_style_bg_opa(t, LV_OPA_COVER, 0);
            lv_obj_set_style_bg_color(t, lv_color_hex(0x3050A0), 0);
            lv_obj_set_style_bg_grad_color(t, lv_color_hex(0x101830), 0);
            lv_obj_set_style_bg_grad_dir(t, LV_GRAD_DIR_HOR, 0);
            lv_obj_set_style_border_width(t, 12, 0);
            lv_obj_set_style_border_side(t, LV_BORDER_SIDE_LEFT, 0);
            lv_obj_set_style_border_color(t, lv_color_white(), 0);
        }
        lv_obj_t *img = lv_img_create(t);
        lv_img_set_src(img, &icon);
        lv_obj_align(img, LV_ALIGN_LEFT_MID, 30, 0);
        lv_obj_t *l = lv_label_create(t);
        lv_label_set_text(l, tab_names[i]);
        lv_obj_set_style_text_font(l, &lv_font_montserrat_28, 0);
        lv_obj_set_style_text_color(l, lv_color_white(), 0);
        lv_obj_align(l, LV_ALIGN_LEFT_MID, 100, 0);
    }

    lv_obj_t *list = lv_obj_create(panel);
    lv_obj_remove_style_all(list);
    lv_obj_set_size(list, LV_PCT(70), LV_PCT(100));
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    const char *rows[] = {"Brightness", "Recording duration", "Auto record", "Language"};
    lv_obj_t *values[4];
    for(int i = 0; i < 4; i++) {
        lv_obj_t *r = lv_obj_create(list);
        lv_obj_remove_style_all(r);
        lv_obj_set_size(r, LV_PCT(100), LV_PCT(25));
        lv_obj_set_style_border_width(r, 2, 0);
        lv_obj_set_style_border_side(r, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_color(r, lv_color_hex(0xC0C0C0), 0);
        lv_obj_set_style_border_opa(r, LV_OPA_50, 0);
        lv_obj_t *name = lv_label_create(r);
        lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);
        lv_obj_set_size(name, 400, 35);
        lv_label_set_text(name, rows[i]);
        lv_obj_set_style_text_font(name, &lv_font_montserrat_28, 0);
        lv_obj_set_style_text_color(name, lv_color_white(), 0);
        lv_obj_align(name, LV_ALIGN_LEFT_MID, 30, 0);
        values[i] = lv_label_create(r);
        lv_label_set_text(values[i], "70");
        lv_obj_set_style_text_font(values[i], &lv_font_montserrat_28, 0);
        lv_obj_set_style_text_color(values[i], lv_color_hex(0xFFD000), 0);
        lv_obj_align(values[i], LV_ALIGN_RIGHT_MID, -30, 0);
    }
    lv_refr_now(NULL); // glyphs and layout warmed up

    // Runs of the three kinds take turns, so a busy moment of the machine spoils one run
    // of each rather than one kind; the best run of each counts.
    const int RUNS = 25;
    std::vector<lv_color_t> frame((size_t)W * H);
    double full = 1e9, row = 1e9, fill = 1e9;
    for(int run = 0; run < RUNS; run++) {
        double t0 = now_ms();
        for(int i = 0; i < rounds; i++) {
            for(lv_coord_t y = 0; y < H; y += ROWS)
                wmemset((wchar_t *)&frame[(size_t)y * W], (wchar_t)(0xFF1A1A2E + i), (size_t)W * std::min(ROWS, H - y));
        }
        fill = std::min(fill, (now_ms() - t0) / rounds);

        t0 = now_ms();
        for(int i = 0; i < rounds; i++) {
            lv_obj_invalidate(scr);
            lv_refr_now(NULL);
        }
        full = std::min(full, (now_ms() - t0) / rounds);

        t0 = now_ms();
        for(int i = 0; i < rounds * 10; i++) {
            lv_label_set_text(values[1], (i & 1) ? "3 min" : "5 min");
            lv_refr_now(NULL);
        }
        row = std::min(row, (now_ms() - t0) / (rounds * 10));
    }
    printf("plain fill %.3f ms\n", fill);
    printf("full refresh %.3f ms = %.2f x fill (goal: at most 1.30)\n", full, full / fill);
    printf("one-row change %.4f ms = %.4f x fill (goal: at most 0.055, as before)\n", row, row / fill);
    lv_deinit();
    return 0;
}
