// The menu's list: four row slots that are re-labelled as the list scrolls, the values
// they show (live channel from the overlay's shared memory, radio-bridge link, date and
// version), the switch icons moved into the slot of their row, and the scroll chevrons.
#include "menu_list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "devctl_client.h"
#include "fonts.h"
#include "fw_info.h"
#include "gradient_label.h"
#include "lang.h"
#include "menu_rows.h"
#include "nav.h"
#include "osd_shm.h"
#include "settings.h"
#include "thumbnails.h"
#include "ui_scale.h"
#include "video_list.h"

// Shows the rows of one tab at a time in LIST_SLOTS reusable row objects: list_build creates them,
// and list_draw moves the visible window over the rows and re-labels the slots. Readings go
// through a cache: list_values_read stores them in the menu_list record and list_row_value turns
// them into text, while list_values_refresh re-reads them and rewrites just the visible texts that
// depend on them. Row counts and the selection come from the navigation record, switch states from
// the settings. list_build has to run first; list_draw does nothing until the list exists.
#define ROW_COLOR 0x868686
#define ROW_OPA 76
#define SELECTED_COLOR 0x9C44B0
#define SELECTED_GRAD 0x2A1030
#define SELECTED_OPA 178
#define LINE_COLOR 0xE8A5FF
#define LINE_OPA 153
#define ESP_MODE_CONNECTED 3
#define VTX_ROW_3D 3
#define RECORD_ROW_AUTO 1
#define SYSTEM_ROW_REMOTE 0

// The value text and the preview share the right side of a row: a Video row gets an empty value,
// and the other tabs keep thumb hidden.
struct list_slot_t {
    lv_obj_t *row;
    gradient_label_t name;
    gradient_label_t value;
    lv_obj_t *thumb;
};

// One chevron: a glow line under a core line over the same three points.
struct chevron_t {
    lv_obj_t *glow;
    lv_obj_t *core;
    // LVGL keeps the pointer given to lv_line_set_points instead of copying the points, so they
    // must live as long as the two lines do.
    lv_point_t points[3];
};

static struct {
    lv_obj_t *list;
    list_slot_t slots[LIST_SLOTS];
    lv_obj_t *icon_3d, *icon_auto, *icon_remote;
    lv_obj_t *empty_label;
    lv_obj_t *separators[3];
    chevron_t up, down;
    // Row shown in slot 0; list_draw keeps it between 0 and the row count minus LIST_SLOTS.
    int32_t first_visible;
    // Set once a tab has been read, so list_draw reads a tab by itself only if nobody did so
    // before.
    bool values_read[TAB_COUNT];
    // -1 means not read yet, because 0 is a valid channel; list_row_value then shows the saved
    // setting. live_power works the same way.
    int32_t live_channel;
    int32_t live_power;
    bool link_connected;
    char datetime[32];
    char version[64];
    bool indicators_suppressed;
    const vq_osd_shm_t *osd;
    thumb_view_t thumb_view;
} menu_list = {};

static bool latin() { return lang_is_latin(lang_get()); }

// The dots appear only when the label has a fixed height, so the height is set to one line of the
// label's current font. Call this again after the font changes, or the line is clipped or too
// tall.
void list_label_cut(lv_obj_t *label, lv_coord_t width)
{
    lv_obj_set_width(label, width);
    lv_obj_set_height(label, lv_font_get_line_height(lv_obj_get_style_text_font(label, LV_PART_MAIN)));
    lv_label_set_long_mode(label, LV_LABEL_LONG_DOT);
}

// The given row is just the first parent; switch_icon_place moves the icon to another slot when
// the list scrolls.
static lv_obj_t *switch_icon_create(lv_obj_t *slot_row)
{
    lv_obj_t *img = lv_img_create(slot_row);
    lv_img_set_src(img, SWITCH_OFF_SRC);
    lv_obj_align(img, LV_ALIGN_RIGHT_MID, ui_px(-8), 0);
    lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
    return img;
}

// With w 28 and h 12 the up chevron runs (0,12), (14,0), (28,12) and the down one (0,0), (14,12),
// (28,0). The lines are children of the screen because they lie outside the list, which would clip
// them. Their position is taken from the list once, so the list must already exist.
static void chevron_build(chevron_t *c, bool up)
{
    lv_coord_t w = ui_px(28), h = ui_px(12);
    c->points[0] = {0, up ? h : 0};
    c->points[1] = {(lv_coord_t)(w / 2), up ? 0 : h};
    c->points[2] = {w, up ? h : 0};
    // The order matters: LVGL draws later siblings on top, so the narrow, nearly opaque core ends
    // up over the wide, faint glow.
    struct {
        lv_obj_t **line;
        uint32_t color;
        lv_opa_t opa;
        int32_t width;
    } parts[] = {{&c->glow, 0x00CCFF, 102, 6}, {&c->core, 0xE8D0FF, 229, 2}};
    for (const auto &p : parts) {
        lv_obj_t *line = lv_line_create(lv_scr_act());
        *p.line = line;
        lv_line_set_points(line, c->points, 3);
        lv_obj_set_style_line_color(line, lv_color_hex(p.color), 0);
        lv_obj_set_style_line_opa(line, p.opa, 0);
        lv_obj_set_style_line_width(line, ui_px(p.width), 0);
        lv_obj_set_style_line_rounded(line, true, 0);
        lv_obj_align_to(line, menu_list.list, up ? LV_ALIGN_OUT_TOP_MID : LV_ALIGN_OUT_BOTTOM_MID, 0,
                        up ? -ui_px(6) : ui_px(6));
        lv_obj_add_flag(line, LV_OBJ_FLAG_HIDDEN);
    }
}

static void chevron_show(chevron_t *c, bool show)
{
    for (lv_obj_t *line : {c->glow, c->core}) {
        // Both lines are null until chevron_build has run.
        if (!line)
            continue;
        if (show)
            lv_obj_clear_flag(line, LV_OBJ_FLAG_HIDDEN);
        else
            lv_obj_add_flag(line, LV_OBJ_FLAG_HIDDEN);
    }
}

static void show_obj(lv_obj_t *obj, bool show)
{
    if (show)
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

// The order of the steps counts: the slots must exist before the icons and the thumbnail view
// refer to them, and the list before the chevrons align to it. The first draw takes its row count
// from the navigation record, so nav_init has to come earlier.
void list_build(lv_obj_t *panel)
{
    const vq_osd_shm_t *osd = menu_list.osd; // the mapping outlives a rebuild
    // This also drops the separator pointers, the cached readings and the suppressed flag, so a
    // rebuild starts with the chevrons allowed.
    menu_list = {};
    menu_list.osd = osd;
    lv_obj_t *list = lv_obj_create(panel);
    menu_list.list = list;
    lv_obj_remove_style_all(list);
    lv_obj_set_size(list, lv_pct(70), lv_pct(100));
    lv_obj_set_style_bg_color(list, lv_color_hex(ROW_COLOR), 0);
    lv_obj_set_style_bg_opa(list, ROW_OPA, 0);
    lv_obj_set_style_pad_all(list, 0, 0);
    // Scrolling is done by re-labelling the slots, so LVGL must not move the rows itself.
    lv_obj_clear_flag(list, LV_OBJ_FLAG_SCROLLABLE);

    for (int32_t i = 0; i < LIST_SLOTS; i++) {
        list_slot_t *s = &menu_list.slots[i];
        s->row = lv_obj_create(list);
        lv_obj_clear_flag(s->row, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_add_flag(s->row, LV_OBJ_FLAG_HIDDEN);
        gradient_label_create(&s->name, s->row, "", fonts_slots().font_title, LV_ALIGN_LEFT_MID, ui_px(24), 0);
        gradient_label_create(&s->value, s->row, "", fonts_slots().font_medium, LV_ALIGN_RIGHT_MID, ui_px(-24), 0);
        lv_obj_set_style_text_align(s->value.label, LV_TEXT_ALIGN_RIGHT, 0);
        s->thumb = lv_img_create(s->row);
        lv_obj_align(s->thumb, LV_ALIGN_RIGHT_MID, ui_px(-8), 0);
        lv_obj_clear_flag(s->thumb, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_clear_flag(s->thumb, LV_OBJ_FLAG_SCROLLABLE);
        lv_obj_add_flag(s->thumb, LV_OBJ_FLAG_HIDDEN);
    }
    // With first_visible at 0 each icon starts in the slot whose number equals its row: 3D in 3,
    // auto record in 1, remote in 0.
    menu_list.icon_3d = switch_icon_create(menu_list.slots[3].row);
    menu_list.icon_auto = switch_icon_create(menu_list.slots[1].row);
    menu_list.icon_remote = switch_icon_create(menu_list.slots[0].row);

    lv_obj_t *empty = lv_label_create(list);
    menu_list.empty_label = empty;
    lv_label_set_text(empty, lang_text(141));
    lv_obj_set_style_text_font(empty, fonts_slots().font_medium, 0);
    lv_obj_set_style_text_color(empty, lv_color_hex(LINE_COLOR), 0);
    lv_obj_add_flag(empty, LV_OBJ_FLAG_FLOATING);
    lv_obj_center(empty);
    lv_obj_add_flag(empty, LV_OBJ_FLAG_HIDDEN);

    for (int32_t i = 0; i < LIST_SLOTS; i++)
        menu_list.thumb_view.images[i] = menu_list.slots[i].thumb;
    // The view gets functions instead of numbers, so its user can ask for the current video count,
    // path and scroll position at any time.
    menu_list.thumb_view.video_count = video_count;
    menu_list.thumb_view.video_path = video_path;
    menu_list.thumb_view.first_visible = list_first_visible;
    thumb_display_bind(&menu_list.thumb_view);

    chevron_build(&menu_list.up, true);
    chevron_build(&menu_list.down, false);

    menu_list.first_visible = 0;
    // The clearing above left 0 here, which would pass for a real reading of channel 0.
    menu_list.live_channel = -1;
    menu_list.live_power = -1;
    list_values_read_all();
    list_draw(TAB_VTX, 0, false);
}

// Build these after list_build, which clears the record and with it the three pointers stored
// here.
void list_separators_build(lv_obj_t *panel)
{
    // A 575 high panel gives rows of 575 / 4 = 143 whole pixels, so the row borders fall at 143,
    // 286 and 429.
    static const lv_coord_t Y[3] = {143, 286, 429};
    for (int i = 0; i < 4; i++) {
        lv_obj_t *line = lv_obj_create(panel);
        lv_obj_remove_style_all(line);
        lv_obj_add_flag(line, LV_OBJ_FLAG_FLOATING);
        lv_obj_set_style_bg_color(line, lv_color_hex(LINE_COLOR), 0);
        lv_obj_set_style_bg_opa(line, LINE_OPA, 0);
        lv_obj_clear_flag(line, LV_OBJ_FLAG_CLICKABLE);
        lv_obj_clear_flag(line, LV_OBJ_FLAG_SCROLLABLE);
        if (i < 3) {
            lv_obj_set_size(line, 920, 2);
            lv_obj_set_pos(line, 0, Y[i]);
            menu_list.separators[i] = line;
        } else {
            // The vertical line stands at 276, which is 30 % of 920, where the tab bar ends and
            // the list begins. It is not stored, so it stays visible when list_separators_show
            // hides the horizontal ones.
            lv_obj_set_size(line, 2, 575);
            lv_obj_set_pos(line, 276, 0);
        }
    }
}

void list_separators_show(bool show)
{
    // The pointers are still null during the first draw inside list_build.
    for (lv_obj_t *line : menu_list.separators)
        if (line)
            show_obj(line, show);
}

// Hides the chevrons at once, and the flag keeps later draws from showing them again.
void list_indicators_suppress()
{
    menu_list.indicators_suppressed = true;
    chevron_show(&menu_list.up, false);
    chevron_show(&menu_list.down, false);
}

// Lifts the block only; the chevrons come back with the next list_draw, which works out whether
// they are needed.
void list_indicators_allow() { menu_list.indicators_suppressed = false; }

// The live channel from /vq_osd_data, mapped read-only on first success and kept; the
// saved channel when the record is missing, stale, being written or out of range.
static int32_t live_channel_read()
{
    // A failed open leaves the pointer null, so the next read tries again.
    if (!menu_list.osd)
        menu_list.osd = vq_osd_shm_open_reader();
    vq_osd_shm_t copy;
    if (menu_list.osd && vq_osd_shm_read(menu_list.osd, vq_osd_now_ms(), &copy) == 0)
        return copy.channel;
    return settings_get()->channel;
}

// Fills the cache for one tab. Record and Video have nothing to cache and are just marked as read;
// a tab number out of range is ignored.
void list_values_read(int32_t tab)
{
    if (tab < 0 || tab >= TAB_COUNT)
        return;
    // Marked even if a reading below fails, so list_draw does not repeat it; a new attempt needs
    // an explicit read or refresh.
    menu_list.values_read[tab] = true;
    if (tab == TAB_VTX) {
        menu_list.live_channel = live_channel_read();
        menu_list.live_power = settings_get()->power;
    } else if (tab == TAB_SYSTEM) {
        uint8_t mode = 0;
        // The mode counts only when the status call returned 0; a failed call shows the link as
        // not connected.
        menu_list.link_connected = devctl_esp_get_status(&mode) == 0 && mode == ESP_MODE_CONNECTED;
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        strftime(menu_list.datetime, sizeof menu_list.datetime, "%Y/%m/%d %H:%M", &tm);
        char version[48] = "";
        fwinfo_get_version(version, sizeof version);
        std::string text = std::string(lang_text(123)) + version;
        // Label and version together are cut to the 63 characters that fit before the terminator.
        snprintf(menu_list.version, sizeof menu_list.version, "%s", text.c_str());
    }
}

void list_values_read_all()
{
    for (int32_t t = 0; t < TAB_COUNT; t++)
        list_values_read(t);
}

// Tab and row are packed into one switch key, which stays unique while rows are below 16: System
// row 4 is 3 * 16 + 4 = 52. Switch rows fall to the default, since they show an icon instead of
// text. The date and version results point into menu_list and change with the next read, so copy
// them if they must last.
const char *list_row_value(int32_t tab, int32_t row)
{
    const menu_settings_t *s = settings_get();
    switch (tab * 16 + row) {
    case TAB_VTX * 16 + 0: return channel_name(menu_list.live_channel < 0 ? s->channel : menu_list.live_channel);
    case TAB_VTX * 16 + 1: return power_text(menu_list.live_power < 0 ? s->power : menu_list.live_power);
    case TAB_RECORD * 16 + 0: return codec_text(s->record_codec);
    case TAB_RECORD * 16 + 2: return duration_text(s->duration);
    case TAB_SYSTEM * 16 + SYSTEM_PHYS_LINK: return lang_text(menu_list.link_connected ? 74 : 75);
    case TAB_SYSTEM * 16 + 4: return menu_list.datetime;
    case TAB_SYSTEM * 16 + 5: return lang_name(lang_get());
    case TAB_SYSTEM * 16 + 6: return menu_list.version;
    default: return "";
    }
}

// Physical row of a list row of tab main.
static int32_t physical_row(int32_t main, int32_t row) { return main == TAB_SYSTEM ? system_row_physical(row) : row; }

// Updates texts in place, without touching the selection, the scroll position or the styles that a
// full list_draw would set again.
void list_values_refresh(int32_t tab)
{
    list_values_read(tab);
    // The new readings are already cached here, so a tab that is not on screen shows them at its
    // next draw.
    if (!menu_list.list || tab != nav_get()->main)
        return;
    for (int32_t i = 0; i < LIST_SLOTS; i++) {
        int32_t row = menu_list.first_visible + i;
        if (row >= nav_get()->row_counts[tab])
            break;
        int32_t phys = physical_row(tab, row);
        // These are the rows whose text comes from the cache: channel and power on VTX; link, date
        // and version on System. The test uses the physical row, because with the remote off
        // visible row 1 is physical row 2, not the link.
        bool live = (tab == TAB_VTX && phys <= 1) ||
                    (tab == TAB_SYSTEM && (phys == SYSTEM_PHYS_LINK || phys == 4 || phys == 6));
        if (live)
            lv_label_set_text(menu_list.slots[i].value.label, list_row_value(tab, phys));
    }
}

static void row_style(list_slot_t *s, bool selected)
{
    lv_obj_set_style_bg_color(s->row, lv_color_hex(selected ? SELECTED_COLOR : ROW_COLOR), 0);
    lv_obj_set_style_bg_grad_color(s->row, lv_color_hex(SELECTED_GRAD), 0);
    lv_obj_set_style_bg_grad_dir(s->row, selected ? LV_GRAD_DIR_HOR : LV_GRAD_DIR_NONE, 0);
    lv_obj_set_style_bg_opa(s->row, selected ? SELECTED_OPA : ROW_OPA, 0);
    s->name.plain = selected;
    s->value.plain = selected;
    // plain is an ordinary field, so LVGL does not notice the change and the row has to be redrawn
    // explicitly.
    lv_obj_invalidate(s->row);
}

// Slots are shared by all tabs, so each case must set again whatever another case may have left on
// the labels.
static void row_text_layout(list_slot_t *s, bool video, lv_coord_t list_w, lv_coord_t row_h)
{
    lv_obj_t *name = s->name.label, *value = s->value.label;
    if (video) {
        lv_obj_set_style_text_font(name, fonts_slots().font_medium, 0);
        // LVGL's zoom is 256 for full size, so a row half as high as THUMB_SIZE gives 128 and the
        // preview fills the row height.
        lv_img_set_zoom(s->thumb, row_h == THUMB_SIZE ? LV_IMG_ZOOM_NONE : (uint16_t)(row_h * 256 / THUMB_SIZE));
        // The preview takes a square of row_h on the right: with a list 644 wide, rows 143 high
        // and no scaling, the name gets 644 - 143 - 48 = 453.
        list_label_cut(name, list_w - row_h - ui_px(48));
    } else if (latin()) {
        lv_obj_set_style_text_font(name, fonts_slots().font_large, 0);
        list_label_cut(name, ui_px(309 - 24));
        list_label_cut(value, ui_px(373 - 24));
        lv_obj_set_style_text_align(value, LV_TEXT_ALIGN_RIGHT, 0);
    } else {
        lv_obj_set_style_text_font(name, fonts_slots().font_title, 0);
        for (lv_obj_t *l : {name, value}) {
            // Undoes the fixed size and the dots that an earlier Latin or Video draw left on this
            // slot.
            lv_obj_set_size(l, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
            lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
        }
    }
}

// Moves a switch icon into the slot showing row (hidden when that row is not visible).
static void switch_icon_place(lv_obj_t *icon, bool tab_shown, int32_t row, bool on)
{
    // With first_visible 1, row 3 lands in slot 2, while row 0 gives -1 and its icon is hidden.
    int32_t slot = row - menu_list.first_visible;
    if (!tab_shown || slot < 0 || slot >= LIST_SLOTS) {
        lv_obj_add_flag(icon, LV_OBJ_FLAG_HIDDEN);
        return;
    }
    // The parent changes first, because the alignment that follows is relative to it.
    lv_obj_set_parent(icon, menu_list.slots[slot].row);
    lv_obj_align(icon, LV_ALIGN_RIGHT_MID, ui_px(-8), 0);
    lv_img_set_src(icon, on ? SWITCH_ON_SRC : SWITCH_OFF_SRC);
    lv_obj_clear_flag(icon, LV_OBJ_FLAG_HIDDEN);
}

// Drawing the Video tab on the panels runs the thumbnail worker and its display timer;
// any other tab, or a list drawn unseen, stops both and hides the previews.
static void thumbnails_follow_tab(bool video)
{
    if (video) {
        // list_draw comes through here at each draw, so a worker or timer that already runs is
        // left alone.
        if (!thumb_worker_running()) {
            thumb_worker_start();
            thumb_display_clear();
        }
        if (!thumb_display_timer_exists())
            thumb_display_timer_create();
        return;
    }
    thumb_display_timer_delete();
    if (thumb_worker_running())
        thumb_worker_stop();
    thumb_display_clear();
    // The slots are reused, so an old preview would otherwise cover the values of the next tab.
    for (list_slot_t &s : menu_list.slots)
        lv_obj_add_flag(s.thumb, LV_OBJ_FLAG_HIDDEN);
}

// Draws tab main with row sub selected, scrolling only as far as needed to keep sub visible. sub
// is a visible row number, also on System. Values come from the cache, so changed readings need
// list_values_read or list_values_refresh first.
void list_draw(int32_t main, int32_t sub, bool highlight, bool previews)
{
    if (!menu_list.list || main < 0 || main >= TAB_COUNT)
        return;
    if (!menu_list.values_read[main])
        list_values_read(main);
    thumbnails_follow_tab(main == TAB_VIDEO && previews);

    bool video = main == TAB_VIDEO;
    if (video && video_count() == 0) {
        // With no videos the label replaces everything else in the list, so rows, separators,
        // switch icons and chevrons are all hidden before the early return.
        for (list_slot_t &s : menu_list.slots) {
            lv_obj_add_flag(s.row, LV_OBJ_FLAG_HIDDEN);
            lv_obj_add_flag(s.thumb, LV_OBJ_FLAG_HIDDEN);
        }
        // Text and font at each draw: they follow a language change.
        lv_label_set_text(menu_list.empty_label, lang_text(141));
        lv_obj_set_style_text_font(menu_list.empty_label, fonts_slots().font_medium, 0);
        show_obj(menu_list.empty_label, true);
        list_separators_show(false);
        for (lv_obj_t *icon : {menu_list.icon_3d, menu_list.icon_auto, menu_list.icon_remote})
            lv_obj_add_flag(icon, LV_OBJ_FLAG_HIDDEN);
        chevron_show(&menu_list.up, false);
        chevron_show(&menu_list.down, false);
        return;
    }
    show_obj(menu_list.empty_label, false);
    list_separators_show(true);

    int32_t count = video ? video_count() : nav_get()->row_counts[main];
    int32_t first = menu_list.first_visible;
    // The window moves by the least amount: from first 0, selecting row 4 gives 4 - 3 = 1, and
    // going back to row 1 leaves it there.
    if (sub < first)
        first = sub;
    else if (sub > first + LIST_SLOTS - 1)
        first = sub - (LIST_SLOTS - 1);
    // Covers a list that has become shorter: with first 4 and 7 rows left it falls back to 3, and
    // with fewer than four rows to 0.
    menu_list.first_visible = std::clamp(first, (int32_t)0, std::max(count - LIST_SLOTS, (int32_t)0));

    // LVGL computes sizes lazily, so without this the width and height read next could be out of
    // date.
    lv_obj_update_layout(menu_list.list);
    lv_coord_t list_w = lv_obj_get_width(menu_list.list);
    lv_coord_t row_h = lv_obj_get_height(menu_list.list) / LIST_SLOTS;
    for (int32_t i = 0; i < LIST_SLOTS; i++) {
        list_slot_t *s = &menu_list.slots[i];
        int32_t row = menu_list.first_visible + i;
        // A short list, such as two videos, leaves the remaining slots hidden.
        if (row >= count) {
            lv_obj_add_flag(s->row, LV_OBJ_FLAG_HIDDEN);
            continue;
        }
        lv_obj_set_pos(s->row, 0, i * row_h);
        lv_obj_set_size(s->row, list_w, row_h);
        lv_obj_clear_flag(s->row, LV_OBJ_FLAG_HIDDEN);
        // Texts are looked up by physical row, while the selection below compares visible rows.
        int32_t phys = physical_row(main, row);
        lv_label_set_text(s->name.label, video ? video_name(row) : row_name(main, phys));
        lv_label_set_text(s->value.label, video ? "" : list_row_value(main, phys));
        row_style(s, highlight && row == sub);
        row_text_layout(s, video, list_w, row_h);
    }

    const menu_settings_t *st = settings_get();
    // Done after the window is final, since the slot of each icon depends on first_visible. Icons
    // of tabs not shown are hidden by the same calls.
    switch_icon_place(menu_list.icon_3d, main == TAB_VTX, VTX_ROW_3D, st->mode_3d != 0);
    switch_icon_place(menu_list.icon_auto, main == TAB_RECORD, RECORD_ROW_AUTO, st->auto_record);
    switch_icon_place(menu_list.icon_remote, main == TAB_SYSTEM, SYSTEM_ROW_REMOTE, st->remote_enabled);

    // Record has 5 rows in 4 slots: at first 0 only the down chevron shows, and at first 1 the sum
    // 1 + 4 is no longer below 5, so only the up one does.
    bool scrolls = count >= LIST_SLOTS + 1 && !menu_list.indicators_suppressed;
    chevron_show(&menu_list.up, scrolls && menu_list.first_visible != 0);
    chevron_show(&menu_list.down, scrolls && menu_list.first_visible + LIST_SLOTS < count);
}

// Saves the flipped setting and swaps the picture in place; the row keeps its slot, so no redraw
// is needed. Any non-zero mode becomes 0.
void toggle_3d()
{
    menu_settings_t *s = settings_get_mutable();
    s->mode_3d = s->mode_3d == 0 ? 1 : 0;
    settings_save();
    if (menu_list.icon_3d)
        lv_img_set_src(menu_list.icon_3d, s->mode_3d ? SWITCH_ON_SRC : SWITCH_OFF_SRC);
    printf("[3D] setting toggled to %s (FPGA not touched)\n", s->mode_3d ? "ON" : "OFF");
}

void toggle_auto_record()
{
    menu_settings_t *s = settings_get_mutable();
    s->auto_record = !s->auto_record;
    settings_save();
    if (menu_list.icon_auto)
        lv_img_set_src(menu_list.icon_auto, s->auto_record ? SWITCH_ON_SRC : SWITCH_OFF_SRC);
    printf("[AUTO_REC] toggled to %s\n", s->auto_record ? "ON" : "OFF");
}

// Unlike the other two switches this one adds or removes a System row, so the row count, the
// selection and the whole list are brought up to date as well.
void toggle_remote()
{
    menu_settings_t *s = settings_get_mutable();
    s->remote_enabled = !s->remote_enabled;
    settings_save();
    // The result is only logged; the saved setting stays flipped even when the call fails.
    int ret = devctl_esp_set_power(s->remote_enabled ? 1 : 0);
    printf("[REMOTE] switch toggled to %s (set_power ret=%d)\n", s->remote_enabled ? "ON" : "OFF", ret);
    // The cached link state no longer applies after a power change; the next read of the System
    // tab sets it again.
    menu_list.link_connected = false;
    nav_t *nav = nav_get();
    // system_row_count reads the setting, so the setting has to be changed first. Going from 8
    // rows to 7 moves a selection on row 7 to row 6.
    nav->row_counts[TAB_SYSTEM] = system_row_count();
    nav->sub = std::clamp(nav->sub, (int32_t)0, nav->row_counts[TAB_SYSTEM] - 1);
    if (menu_list.icon_remote)
        lv_img_set_src(menu_list.icon_remote, s->remote_enabled ? SWITCH_ON_SRC : SWITCH_OFF_SRC);
    list_draw(nav->main, nav->sub, true);
}

int32_t list_first_visible() { return menu_list.first_visible; }

lv_obj_t *list_obj() { return menu_list.list; }
