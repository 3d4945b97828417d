// Date and time page: the clock read through `date` at opening, six fields edited one at
// a time, and on leaving the system clock set with `date -s` and copied into the
// real-time clock with `hwclock -w` when a field was changed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app_ui.h"
#include "fonts.h"
#include "lang.h"
#include "page_blocks.h"
#include "pages.h"
#include "ui_scale.h"

#define DATETIME_FIELDS 6
#define DATETIME_READ_CMD "date '+%Y %m %d %H %M %S'"
#define DATETIME_LINE_MAX 63
#define DATETIME_CMD_MAX 127
#define DATETIME_BOX_W 260
#define DATETIME_BOX_H 72
#define DATETIME_BOX_X (-24)
#define DATETIME_ARROW_X 18
#define DATETIME_MARKER_W 160
#define DATETIME_MARKER_H 6
#define DATETIME_MARKER_GAP 6
#define TXT_DATETIME 100
#define TXT_YEAR 101 // Month .. Sec follow

struct datetime_field_t {
    int32_t min, max;
    bool wraps;
    int digits;
};

static const datetime_field_t DATETIME_TABLE[DATETIME_FIELDS] = {
    {2020, 2099, false, 4}, {1, 12, true, 2}, {1, 31, true, 2}, {0, 23, true, 2}, {0, 59, true, 2}, {0, 59, true, 2},
};

static struct {
    int32_t clock_fields[DATETIME_FIELDS] = {2025, 1, 1, 0, 0, 0};
    int32_t opened_fields[DATETIME_FIELDS]; // the values at opening: unchanged means no set
    int32_t selected_row;
    bool editing;
    lv_obj_t *panel;
    lv_obj_t *title;
    lv_obj_t *list;
    lv_obj_t *rows[DATETIME_FIELDS];
    lv_obj_t *boxes[DATETIME_FIELDS];
    lv_obj_t *values[DATETIME_FIELDS];
    gradient_label_t title_label;
    gradient_label_t row_labels[DATETIME_FIELDS];
    gradient_label_t value_labels[DATETIME_FIELDS];
    lv_obj_t *marker;
    scroll_hints_t hints;
} page_datetime;

// The value's last decimal places, zero-padded to the field's width.
static void datetime_digits(int32_t field, char *buf, size_t size)
{
    int digits = DATETIME_TABLE[field].digits;
    uint32_t value = (uint32_t)llabs((long long)page_datetime.clock_fields[field]);
    snprintf(buf, size, "%0*u", digits, (unsigned)(value % (digits == 4 ? 10000u : 100u)));
}

static void datetime_read_clock()
{
    FILE *p = popen(DATETIME_READ_CMD, "r");
    if (!p) {
        printf("[datetime] popen date failed, using defaults\n");
        return;
    }
    char line[DATETIME_LINE_MAX + 1] = "";
    if (!fgets(line, sizeof line, p))
        line[0] = '\0';
    pclose(p);
    int32_t f[DATETIME_FIELDS];
    if (sscanf(line, "%d %d %d %d %d %d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != DATETIME_FIELDS)
        return;
    memcpy(page_datetime.clock_fields, f, sizeof f);
    printf("[datetime] read RTC: %d-%d-%d %d:%d:%d\n", (int)f[0], (int)f[1], (int)f[2], (int)f[3], (int)f[4],
           (int)f[5]);
}

static void datetime_show_hints()
{
    scroll_hints_show(&page_datetime.hints, page_datetime.selected_row >= 3, page_datetime.selected_row <= 4);
}

static void datetime_restyle()
{
    int32_t sel = page_datetime.selected_row;
    page_rows_restyle(page_datetime.rows, DATETIME_FIELDS, sel);
    lv_obj_t *marker = page_datetime.marker;
    if (page_datetime.editing) {
        lv_obj_set_parent(marker, page_datetime.rows[sel]);
        lv_obj_update_layout(page_datetime.rows[sel]);
        lv_obj_align_to(marker, page_datetime.boxes[sel], LV_ALIGN_OUT_BOTTOM_MID, 0, ui_px(DATETIME_MARKER_GAP));
        lv_obj_clear_flag(marker, LV_OBJ_FLAG_HIDDEN);
    } else {
        lv_obj_add_flag(marker, LV_OBJ_FLAG_HIDDEN);
    }
    lv_obj_scroll_to_view(page_datetime.rows[sel], LV_ANIM_OFF);
    datetime_show_hints();
}

static lv_obj_t *datetime_arrow(lv_obj_t *box, const char *text, lv_align_t align, lv_coord_t x)
{
    lv_obj_t *label = lv_label_create(box);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_obj_set_style_text_font(label, fonts_slots().font_title, 0);
    lv_obj_align(label, align, x, 0);
    return label;
}

static void datetime_value_box(int32_t field)
{
    lv_obj_t *box = lv_obj_create(page_datetime.rows[field]);
    lv_obj_remove_style_all(box);
    lv_obj_set_size(box, ui_px(DATETIME_BOX_W), ui_px(DATETIME_BOX_H));
    lv_obj_set_style_bg_opa(box, LV_OPA_TRANSP, 0);
    lv_obj_set_style_border_width(box, 0, 0);
    lv_obj_set_style_radius(box, ui_px(2), 0);
    lv_obj_align(box, LV_ALIGN_RIGHT_MID, ui_px(DATETIME_BOX_X), 0);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);
    page_datetime.boxes[field] = box;
    datetime_arrow(box, "<", LV_ALIGN_LEFT_MID, ui_px(DATETIME_ARROW_X));
    datetime_arrow(box, ">", LV_ALIGN_RIGHT_MID, ui_px(-DATETIME_ARROW_X));
    char digits[8];
    datetime_digits(field, digits, sizeof digits);
    page_datetime.values[field] = gradient_label_create(&page_datetime.value_labels[field], box, digits,
                                                        fonts_slots().font_title, LV_ALIGN_CENTER, 0, 0);
}

static lv_obj_t *page_datetime_create(lv_obj_t *parent)
{
    page_datetime.selected_row = 0;
    page_datetime.editing = false;
    datetime_read_clock();
    memcpy(page_datetime.opened_fields, page_datetime.clock_fields, sizeof page_datetime.opened_fields);

    page_datetime.panel = page_panel_create(parent);
    lv_coord_t panel_h = lv_obj_get_height(page_datetime.panel);
    page_datetime.title = page_row_create(page_datetime.panel, panel_h / 4, true);
    page_row_text(&page_datetime.title_label, page_datetime.title, lang_text(TXT_DATETIME), true);
    page_datetime.list = page_list_create(page_datetime.panel, panel_h / 4, panel_h * 3 / 4, true);
    lv_coord_t row_h = lv_obj_get_height(page_datetime.list) / 3;
    for (int32_t field = 0; field < DATETIME_FIELDS; field++) {
        lv_obj_t *row = page_row_create(page_datetime.list, row_h, true);
        page_datetime.rows[field] = row;
        page_row_text(&page_datetime.row_labels[field], row, lang_text(TXT_YEAR + field), false);
        printf("[datetime] init field %d = %d\n", (int)field, (int)page_datetime.clock_fields[field]);
        datetime_value_box(field);
    }
    page_datetime.marker = edit_marker_create(page_datetime.rows[0], ui_px(DATETIME_MARKER_W),
                                              ui_px(DATETIME_MARKER_H), 0xFFFFFF, LV_OPA_COVER);
    scroll_hints_create(&page_datetime.hints, page_datetime.panel);
    datetime_restyle();
    return page_datetime.panel;
}

static void datetime_step(int32_t d)
{
    int32_t field = page_datetime.selected_row;
    const datetime_field_t &t = DATETIME_TABLE[field];
    int32_t v = page_datetime.clock_fields[field] + d;
    if (v < t.min)
        v = t.wraps ? t.max : t.min;
    else if (v > t.max)
        v = t.wraps ? t.min : t.max;
    page_datetime.clock_fields[field] = v;
    printf(d > 0 ? "[NAV] datetime: edit field[%d] +1\n" : "[NAV] datetime: edit field[%d] -1\n", (int)field);
    char digits[8];
    datetime_digits(field, digits, sizeof digits);
    lv_label_set_text(page_datetime.values[field], digits);
    printf("[datetime] update field %d => %s\n", (int)field, digits);
}

// Sets both clocks when a field differs from what the page opened with: setting the
// unchanged values would put the clock back by the time the page was open.
static void datetime_save_and_close()
{
    if (memcmp(page_datetime.clock_fields, page_datetime.opened_fields, sizeof page_datetime.opened_fields) == 0) {
        printf("[NAV] datetime: BACK -> exit, clock unchanged\n");
        app_close_page();
        return;
    }
    printf("[NAV] datetime: BACK -> save & exit\n");
    char d[DATETIME_FIELDS][8];
    for (int32_t field = 0; field < DATETIME_FIELDS; field++)
        datetime_digits(field, d[field], sizeof d[field]);
    char cmd[DATETIME_CMD_MAX + 1];
    snprintf(cmd, sizeof cmd, "date -s \"%s-%s-%s %s:%s:%s\" && hwclock -w", d[0], d[1], d[2], d[3], d[4], d[5]);
    int rc = system(cmd);
    (void)rc; // an impossible date makes `date -s` fail; the && then skips hwclock
    printf("[datetime] saved RTC: %s\n", cmd);
    app_close_page();
}

static void page_datetime_on_key(uint32_t key)
{
    int32_t field = page_datetime.selected_row;
    if (page_datetime.editing) {
        switch (key) {
        case LV_KEY_UP:
            datetime_step(1);
            break;
        case LV_KEY_DOWN:
            datetime_step(-1);
            break;
        case LV_KEY_ENTER:
        case LV_KEY_ESC:
            printf(key == LV_KEY_ENTER ? "[NAV] datetime: confirm edit field[%d]\n"
                                       : "[NAV] datetime: exit edit field[%d]\n",
                   (int)field);
            page_datetime.editing = false;
            datetime_restyle();
            break;
        default:
            break;
        }
        return;
    }
    switch (key) {
    case LV_KEY_ENTER:
        printf("[NAV] datetime: ENTER -> edit field[%d]\n", (int)field);
        page_datetime.editing = true;
        datetime_restyle();
        break;
    case LV_KEY_UP:
    case LV_KEY_DOWN:
        field += key == LV_KEY_UP ? -1 : 1;
        if (field < 0)
            field = 0;
        if (field > DATETIME_FIELDS - 1)
            field = DATETIME_FIELDS - 1;
        page_datetime.selected_row = field;
        printf("[NAV] datetime: select item[%d]\n", (int)field);
        datetime_restyle();
        break;
    case LV_KEY_ESC:
        datetime_save_and_close();
        break;
    default:
        break;
    }
}

static void page_datetime_destroy()
{
    scroll_hints_delete(&page_datetime.hints);
    page_datetime.panel = nullptr;
    page_datetime.title = nullptr;
    page_datetime.list = nullptr;
    page_datetime.marker = nullptr;
    for (int32_t field = 0; field < DATETIME_FIELDS; field++)
        page_datetime.rows[field] = page_datetime.boxes[field] = page_datetime.values[field] = nullptr;
}

static const menu_page_t PAGE_DATETIME = {page_datetime_create, page_datetime_on_key, page_datetime_destroy};

const menu_page_t *page_datetime_get() { return &PAGE_DATETIME; }
