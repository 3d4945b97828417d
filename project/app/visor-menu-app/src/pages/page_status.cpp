// OSD status page: switches the overlay's latency and distance widgets, saves both flags
// in the settings and tells the running overlay at once through its command FIFO.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app_ui.h"
#include "lang.h"
#include "page_blocks.h"
#include "pages.h"
#include "settings.h"
#include "ui_scale.h"

#define STATUS_ROWS 3 // title, Latency, Distance
#define STATUS_ICON_X (-24)
#define STATUS_MSG_MAX 31
#define OSD_CMD_FIFO "/tmp/osd_cmd"
#define TXT_OSD_STATUS 6
#define TXT_LATENCY 36
#define TXT_DISTANCE 37
#define ICON_ON "P:/oem/usr/share/visor-menu-app/ic_switch_on.png"
#define ICON_OFF "P:/oem/usr/share/visor-menu-app/ic_switch_off.png"

static struct {
    int32_t selected_row; // 1 Latency, 2 Distance
    bool flags[2];        // show_latency, show_distance
    lv_obj_t *panel;
    lv_obj_t *rows[STATUS_ROWS];
    gradient_label_t labels[STATUS_ROWS];
    lv_obj_t *icons[2];
} page_status;

static int page_status_send(const char *path, const char *text)
{
    // Text and newline in one write: a line of at most PIPE_BUF bytes reaches the reader
    // whole, never mixed with another writer's line.
    char line[STATUS_MSG_MAX + 2];
    int n = snprintf(line, sizeof line, "%.*s\n", STATUS_MSG_MAX, text);
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1; // no reader: the overlay takes the change from the settings file
    // A reader gone since the open gives EPIPE (SIGPIPE is ignored), a full FIFO EAGAIN:
    // either way the message is dropped.
    ssize_t written = write(fd, line, (size_t)n);
    close(fd);
    return written == n ? 0 : -1;
}

static void page_status_set_icon(int32_t index)
{
    if (page_status.icons[index])
        lv_img_set_src(page_status.icons[index], page_status.flags[index] ? ICON_ON : ICON_OFF);
}

static lv_obj_t *page_status_create(lv_obj_t *parent)
{
    const menu_settings_t *s = settings_get();
    page_status.selected_row = 1;
    page_status.flags[0] = s->osd_latency;
    page_status.flags[1] = s->osd_distance;

    page_status.panel = page_panel_create(parent);
    lv_obj_t *column = page_view_create(page_status.panel);
    lv_obj_update_layout(column);
    lv_coord_t row_h = lv_obj_get_height(column) / 4;
    static const int32_t texts[STATUS_ROWS] = {TXT_OSD_STATUS, TXT_LATENCY, TXT_DISTANCE};
    for (int32_t row = 0; row < STATUS_ROWS; row++) {
        lv_obj_t *r = page_row_create(column, row_h, row < STATUS_ROWS - 1);
        page_status.rows[row] = r;
        page_row_text(&page_status.labels[row], r, lang_text(texts[row]), row == 0);
        if (row == 0) {
            page_row_style(r, false);
            continue;
        }
        lv_obj_t *icon = lv_img_create(r);
        lv_obj_align(icon, LV_ALIGN_RIGHT_MID, ui_px(STATUS_ICON_X), 0);
        page_status.icons[row - 1] = icon;
        page_status_set_icon(row - 1);
        page_row_style(r, row == page_status.selected_row);
    }
    return page_status.panel;
}

static void page_status_toggle()
{
    int32_t index = page_status.selected_row - 1;
    bool on = !page_status.flags[index];
    page_status.flags[index] = on;
    printf("[NAV] status: ENTER -> toggle[%d]=%d\n", (int)index, on ? 1 : 0);
    page_status_set_icon(index);
    menu_settings_t *s = settings_get_mutable();
    s->osd_latency = page_status.flags[0];
    s->osd_distance = page_status.flags[1];
    settings_save();
    char text[STATUS_MSG_MAX + 1];
    snprintf(text, sizeof text, index == 0 ? "show_delay %d" : "show_distance %d", on ? 1 : 0);
    page_status_send(OSD_CMD_FIFO, text);
}

static void page_status_move(int32_t row)
{
    page_status.selected_row = row;
    printf("[NAV] status: select item[%d]\n", (int)row);
    page_row_style(page_status.rows[1], row == 1);
    page_row_style(page_status.rows[2], row == 2);
    lv_obj_scroll_to_view(page_status.rows[row], LV_ANIM_OFF);
}

static void page_status_on_key(uint32_t key)
{
    switch (key) {
    case LV_KEY_ENTER:
        page_status_toggle();
        break;
    case LV_KEY_UP:
        page_status_move(1);
        break;
    case LV_KEY_DOWN:
        page_status_move(2);
        break;
    case LV_KEY_ESC:
        app_close_page();
        break;
    default:
        break;
    }
}

static void page_status_destroy()
{
    for (lv_obj_t *&icon : page_status.icons)
        icon = nullptr;
    for (lv_obj_t *&row : page_status.rows)
        row = nullptr;
    page_status.panel = nullptr;
}

static const menu_page_t PAGE_STATUS = {page_status_create, page_status_on_key, page_status_destroy};

const menu_page_t *page_status_get() { return &PAGE_STATUS; }
