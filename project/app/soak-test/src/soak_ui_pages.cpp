// Soak screens: the wait, RUN, FAIL and DONE pages and their 500 ms refresh, which loads
// the requested page, fills its texts from the result record and shifts every element a
// little each time so that no pixel stays lit in one place for hours.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_workflow.h"
#include "disp_port.h"
#include "soak_ui.h"

#include <stdio.h>
#include <string.h>

// Builds the pages once as separate LVGL screens; later refreshes swap between them and update
// their labels. ui_init brings up LVGL, the display port and the fonts, builds the screens and
// starts the timer that calls ui_refresh_cb. ui_set_page and ui_set_message store a request in
// soak_ui without touching LVGL, and the next refresh puts it on the panel. The message passes
// between the two sides under message_lock. ui_deinit deletes the timer before it gives back the
// display.
#define UI_BG_BLACK 0x000000
#define UI_BG_RED 0xCC0000
#define UI_BG_GREEN 0x00AA00
#define UI_TEXT_GREY 0x808080
#define UI_TEXT_FAIL 0xFCA5A5

// State shared by the functions here. built becomes true once the screens and the timer exist; the
// refresh and the teardown test it before they touch the display.
soak_ui_t soak_ui;

// Indexed by page number, so the order of the colours has to follow the AG_PAGE values.
static const uint32_t ui_page_bg[UI_PAGE_COUNT] = {UI_BG_BLACK, UI_BG_BLACK, UI_BG_RED, UI_BG_GREEN};

static lv_obj_t *ui_label(lv_obj_t *parent, const lv_font_t *font, uint32_t color, lv_coord_t width)
{
    lv_obj_t *label = lv_label_create(parent);
    lv_label_set_text(label, "");
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_style_text_color(label, lv_color_hex(color), 0);
    // A positive width fixes the label's width, so long text wraps and is centred in it. With 0
    // the label stays as wide as its text and does not wrap.
    if (width > 0) {
        lv_obj_set_width(label, width);
        lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
        lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_CENTER, 0);
    }
    return label;
}

static void ui_build_page(int index, lv_coord_t width)
{
    soak_ui_page_t *p = &soak_ui.pages[index];
    // A null parent makes the object a screen of its own, which lv_scr_load can show later.
    p->screen = lv_obj_create(nullptr);
    lv_obj_set_style_bg_color(p->screen, lv_color_hex(ui_page_bg[index]), 0);
    lv_obj_set_style_bg_opa(p->screen, LV_OPA_COVER, 0);
    // The shift can push labels towards or past the edge, which must not turn the page into a
    // scrolling one.
    lv_obj_clear_flag(p->screen, LV_OBJ_FLAG_SCROLLABLE);

    p->sn = ui_label(p->screen, soak_ui.font48, UI_TEXT_GREY, width - 40);
    lv_label_set_text(p->sn, "SN: -");
    lv_obj_align(p->sn, LV_ALIGN_TOP_MID, 0, 16);
    // The wait page gets its fixed title here, because ui_texts_update returns before the title
    // update for this page. The titles of the other pages start empty and are filled by the
    // refresh.
    if (index == AG_PAGE_WAIT) {
        p->title = ui_label(p->screen, soak_ui.font48, UI_TEXT_GREY, 0);
        lv_label_set_text(p->title, "SoakTest");
        lv_obj_align(p->title, LV_ALIGN_TOP_MID, 0, 56);
        p->text = ui_label(p->screen, soak_ui.font48, UI_TEXT_GREY, width - 60);
        lv_label_set_text(p->text, soak_ui.message);
        lv_obj_align(p->text, LV_ALIGN_CENTER, 0, 10);
    } else {
        p->title = ui_label(p->screen, soak_ui.font64, UI_TEXT_GREY, width - 40);
        lv_obj_align(p->title, LV_ALIGN_CENTER, 0, -40);
        p->text = ui_label(p->screen, soak_ui.font48, index == AG_PAGE_FAIL ? UI_TEXT_FAIL : UI_TEXT_GREY,
                           width - 40);
        lv_obj_align(p->text, LV_ALIGN_CENTER, 0, 40);
    }
}

static lv_font_t *ui_font_load(uint16_t px)
{
    lv_ft_info_t info;
    memset(&info, 0, sizeof info);
    info.name = UI_FONT_PATH;
    info.weight = px;
    info.style = FT_FONT_STYLE_NORMAL;
    // A null result makes ui_init choose a built-in font instead.
    return lv_ft_font_init(&info) ? info.font : nullptr;
}

int ui_init()
{
    soak_ui.shown = UI_PAGE_NONE;
    soak_ui.page = AG_PAGE_WAIT;
    {
        std::lock_guard<std::mutex> hold(soak_ui.message_lock);
        snprintf(soak_ui.message, sizeof soak_ui.message, "%s", UI_INITIAL_MESSAGE);
    }
    soak_ui.shift_x = soak_ui.shift_y = 0;
    soak_ui.step_x = soak_ui.step_y = UI_SHIFT_STEP;
    soak_ui.paused = false;
    soak_ui.display_back = true;
    soak_ui.released = false;
    soak_ui.screen_off = false;
    soak_ui.page_shown_ms = 0;
    soak_ui.key_attempt_ms = 0;
    keyboard_subscriber_init(&soak_ui.keys);

    lv_init();
    if (lv_port_disp_init(0) != 0) {
        AG_LOGE("ui: lv_port_disp_init failed, running without screens");
        // A missing display is no error to the caller: 0 is returned with built still unset, so
        // the refresh does nothing and ui_deinit skips the display port.
        return 0;
    }
    lv_freetype_init(8, 8, 65536);
    soak_ui.ft_fonts[0] = ui_font_load(32);
    soak_ui.ft_fonts[1] = ui_font_load(48);
    soak_ui.ft_fonts[2] = ui_font_load(64);
    if (soak_ui.ft_fonts[0])
        AG_LOGI("ui: freetype font loaded");
    else
        AG_LOGW("ui: freetype font load failed, falling back to montserrat");
    // The two sizes fall back separately, so one of them can be FreeType while the other is a
    // Montserrat font.
    soak_ui.font48 = soak_ui.ft_fonts[1] ? soak_ui.ft_fonts[1] : &lv_font_montserrat_20;
    soak_ui.font64 = soak_ui.ft_fonts[2] ? soak_ui.ft_fonts[2] : &lv_font_montserrat_24;

    lv_coord_t width = lv_disp_get_hor_res(nullptr);
    for (int i = 0; i < UI_PAGE_COUNT; i++)
        ui_build_page(i, width);
    lv_scr_load(soak_ui.pages[AG_PAGE_WAIT].screen);
    // Recorded here because the screen was loaded directly; otherwise the first refresh would load
    // it again.
    soak_ui.shown = AG_PAGE_WAIT;
    soak_ui.refresh = lv_timer_create(ui_refresh_cb, UI_REFRESH_MS, nullptr);
    soak_ui.built = true;
    AG_LOGI("ui: lvgl ready (BUILD_UI)");
    return 0;
}

void ui_deinit()
{
    key_watch_close();
    // The timer goes first, so that no refresh can run on a display that has been given back.
    // Clearing the pointer and built makes a second call skip both steps.
    if (soak_ui.refresh)
        lv_timer_del(soak_ui.refresh);
    soak_ui.refresh = nullptr;
    if (soak_ui.built)
        lv_port_disp_deinit();
    soak_ui.built = false;
}

void ui_set_page(int index)
{
    // The number later indexes soak_ui.pages, so a value out of range is dropped and the page
    // requested before stays.
    if (index >= 0 && index < UI_PAGE_COUNT)
        soak_ui.page = index;
}

void ui_set_message(const char *text)
{
    std::lock_guard<std::mutex> hold(soak_ui.message_lock);
    // A null text empties the message, and one longer than the buffer is cut.
    snprintf(soak_ui.message, sizeof soak_ui.message, "%s", text ? text : "");
}

// Sets a label only when its text changes (a relabel redraws it).
static void ui_label_update(lv_obj_t *label, const char *text)
{
    if (strcmp(lv_label_get_text(label), text) != 0)
        lv_label_set_text(label, text);
}

// One step of an offset that travels 0, 10, ..., 100, 90, ..., -100, -90, ...
static void ui_shift_step(int *offset, int *step)
{
    *offset += *step;
    // The unsigned cast tests both ends at once: below -UI_SHIFT_LIMIT the sum is negative and
    // wraps to a huge value. The offset has already moved when the step is reversed, so the way
    // back begins with the next call.
    if ((unsigned)(*offset + UI_SHIFT_LIMIT) > 2 * UI_SHIFT_LIMIT)
        *step = -*step;
}

static void ui_shift_apply(lv_obj_t *screen)
{
    uint32_t n = lv_obj_get_child_cnt(screen);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t *child = lv_obj_get_child(screen, (int32_t)i);
        // The translation is added to the aligned position and replaces the previous one, so
        // shifts do not add up and the layout stays as built.
        lv_obj_set_style_translate_x(child, (lv_coord_t)soak_ui.shift_x, 0);
        lv_obj_set_style_translate_y(child, (lv_coord_t)soak_ui.shift_y, 0);
    }
}

static void ui_hms(long seconds, int *h, int *m, int *s)
{
    // Hours are not wrapped at 24. For example, 3725 s gives 1, 2 and 5, shown as 01:02:05.
    if (seconds < 0)
        seconds = 0;
    *h = (int)(seconds / 3600);
    *m = (int)(seconds % 3600 / 60);
    *s = (int)(seconds % 60);
}

static void ui_texts_update(int index)
{
    const ag_result_t *rec = ag_result();
    soak_ui_page_t *p = &soak_ui.pages[index];
    char sn[96];
    snprintf(sn, sizeof sn, "SN: %s", rec->sn[0] ? rec->sn : "-");
    ui_label_update(p->sn, sn);
    char title[128], text[640];
    time_t now = ag_now();
    int h, m, s;
    switch (index) {
    case AG_PAGE_WAIT: {
        std::lock_guard<std::mutex> hold(soak_ui.message_lock);
        // lv_label_set_text copies the string, so the lock is needed just until it returns;
        // without it a half-written message could be shown.
        lv_label_set_text(p->text, soak_ui.message);
        return;
    }
    case AG_PAGE_RUN: {
        snprintf(title, sizeof title, "Aging Running - %s", stage_name_cn(rec->stage));
        long elapsed = (long)(now - rec->start_time);
        if (elapsed < 0)
            elapsed = 0;
        // A plan of 0 s gives 0 % instead of a division by zero. With 1800 s planned, 450 s
        // elapsed gives 25 %; a run that takes longer than planned stays at 100 %.
        long progress = rec->planned_s > 0 ? elapsed * 100 / rec->planned_s : 0;
        if (progress > 100)
            progress = 100;
        ui_hms(elapsed, &h, &m, &s);
        snprintf(text, sizeof text,
                 "Elapsed %02d:%02d:%02d, Progress %ld%%, CPU=%dC, FPGA=%dC, Fan=%d RPM, Please do not power off", h,
                 m, s, progress, rec->cpu_now, rec->fpga_now, rec->fan_now);
        break;
    }
    case AG_PAGE_FAIL: {
        snprintf(title, sizeof title, "Aging Failed - %s", stage_name_cn(rec->fail_stage));
        char when[32] = "";
        fmt_wall_time(rec->fail_time, when, sizeof when);
        snprintf(text, sizeof text, "Failure Source: %s | Failure Time: %s | Failure Detail: %s",
                 src_name_en(rec->fail_src), when, rec->fail_detail);
        break;
    }
    default: {
        snprintf(title, sizeof title, "AGING PASSED");
        // While no end time is recorded the current time stands in, so the total keeps counting
        // until end_time is set.
        time_t end = rec->end_time ? rec->end_time : now;
        ui_hms((long)(end - rec->start_time), &h, &m, &s);
        char when[32] = "";
        fmt_wall_time(end, when, sizeof when);
        snprintf(text, sizeof text,
                 "Total %02d:%02d:%02d | End %s | FPV:PASS  Playback:PASS  DP:PASS | Please confirm and move to "
                 "next station",
                 h, m, s, when);
        break;
    }
    }
    ui_label_update(p->title, title);
    lv_label_set_text(p->text, text);
}

void ui_refresh_cb(lv_timer_t *)
{
    if (soak_ui.paused || !soak_ui.built)
        return;
    // Read once, so that the screen loaded and the texts filled belong to the same page even if
    // another is requested meanwhile.
    int index = soak_ui.page;
    if (index != soak_ui.shown) {
        lv_scr_load(soak_ui.pages[index].screen);
        soak_ui.shown = index;
    }
    ui_shift_step(&soak_ui.shift_x, &soak_ui.step_x);
    ui_shift_step(&soak_ui.shift_y, &soak_ui.step_y);
    ui_shift_apply(soak_ui.pages[soak_ui.shown].screen);
    ui_texts_update(index);
}
