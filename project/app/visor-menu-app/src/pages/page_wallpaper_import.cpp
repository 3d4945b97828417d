// Pick-from-SD page: scans the card at the first 16 ms tick, then decodes one
// thumbnail per tick under "Loading (n/N)"; lists the pictures four rows at a time and
// imports the chosen one as the custom wallpaper, returning to the Wallpaper page
// 800 ms after "Wallpaper applied".
#include <cstdio>
#include <dirent.h>

#include "backgrounds.h"
#include "fonts.h"
#include "lang.h"
#include "page_blocks.h"
#include "page_wallpaper.h"
#include "pages.h"
#include "settings.h"
#include "ui_scale.h"

enum { PICK_MODE_LOADING = 0, PICK_MODE_LIST = 1, PICK_MODE_MESSAGE = 2, PICK_MODE_APPLYING = 3 };
enum {
    TXT_NO_CARD = 90, TXT_NO_PICTURE = 91, TXT_APPLIED = 92, TXT_FAILED = 93, TXT_APPLYING = 94, TXT_LOADING = 95,
    TXT_PICK = 96,
};

#define PICK_LOAD_MS 16
#define PICK_DONE_MS 800
#define PICK_ROWS 5 // the title and four entries
#define PICK_SHOWN 4
#define THUMB_W 178
#define THUMB_H 100
#define NAME_X 54
#define NAME_W 640
#define THUMB_X (-16)
#define PLACEHOLDER_BG 0x282838
#define PLACEHOLDER_OPA 153

static struct {
    wallpaper_list_t list;
    int32_t selection;
    int32_t top;        // entry shown in the first row
    int32_t load_index; // -1 before the scan, then the next thumbnail to decode
    int32_t mode;
    lv_timer_t *load_timer;
    lv_timer_t *done_timer;
    lv_obj_t *container; // the page container, for chaining
    lv_obj_t *root;
    lv_obj_t *list_box;
    lv_obj_t *rows[PICK_ROWS];
    lv_obj_t *thumbs[PICK_ROWS];
    lv_obj_t *placeholders[PICK_ROWS];
    lv_obj_t *status;
    gradient_label_t names[PICK_ROWS];
    gradient_label_t dots[PICK_ROWS];
    gradient_label_t status_text;
    scroll_hints_t hints;
    char status_buf[64];
} pick;

static void pick_status(const char *text)
{
    if (!pick.status) {
        lv_obj_t *s = pick.status = lv_obj_create(pick.root);
        lv_obj_remove_style_all(s);
        lv_obj_set_size(s, lv_pct(100), lv_pct(60));
        lv_obj_center(s);
        lv_obj_set_style_bg_opa(s, LV_OPA_TRANSP, 0);
        lv_obj_clear_flag(s, LV_OBJ_FLAG_SCROLLABLE);
        gradient_label_create(&pick.status_text, s, "", fonts_slots().font_title, LV_ALIGN_CENTER, 0, 0);
    }
    lv_label_set_text(pick.status_text.label, text);
    lv_obj_clear_flag(pick.status, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(pick.list_box, LV_OBJ_FLAG_HIDDEN);
    scroll_hints_show(&pick.hints, false, false);
}

static void pick_set_hidden(lv_obj_t *obj, bool hidden)
{
    if (hidden)
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

static void pick_refresh_rows()
{
    int32_t count = pick.list.count;
    if (pick.selection < pick.top)
        pick.top = pick.selection;
    if (pick.top + PICK_SHOWN - 1 < pick.selection)
        pick.top = pick.selection - (PICK_SHOWN - 1);
    int32_t max_top = count - PICK_SHOWN > 0 ? count - PICK_SHOWN : 0;
    if (pick.top > max_top)
        pick.top = max_top;
    if (pick.top < 0)
        pick.top = 0;
    for (int32_t r = 1; r < PICK_ROWS; r++) {
        int32_t i = pick.top + r - 1;
        lv_obj_t *row = pick.rows[r];
        if (i >= count) {
            lv_obj_add_flag(row, LV_OBJ_FLAG_HIDDEN);
            continue;
        }
        wallpaper_entry_t *e = &pick.list.entries[i];
        lv_obj_clear_flag(row, LV_OBJ_FLAG_HIDDEN);
        lv_label_set_text(pick.names[r].label, e->display_name);
        if (e->thumb_loaded) {
            lv_img_cache_invalidate_src(&e->thumb.dsc);
            lv_img_set_src(pick.thumbs[r], &e->thumb.dsc);
        }
        pick_set_hidden(pick.thumbs[r], !e->thumb_loaded);
        pick_set_hidden(pick.placeholders[r], e->thumb_loaded);
        page_row_style(row, i == pick.selection);
        lv_obj_set_style_border_side(row, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_width(row, 1, 0);
        lv_obj_set_style_border_color(row, lv_color_hex(PAGE_BORDER_COLOR), 0);
        lv_obj_set_style_border_opa(row, PAGE_BORDER_OPA, 0);
    }
    if (count <= PICK_SHOWN)
        scroll_hints_show(&pick.hints, false, false);
    else
        scroll_hints_show(&pick.hints, pick.selection >= PICK_SHOWN, pick.selection != count - 1);
}

static void pick_stop_loading()
{
    lv_timer_del(pick.load_timer);
    pick.load_timer = nullptr;
}

static void pick_load_cb(lv_timer_t *)
{
    if (pick.load_index < 0) {
        wallpaper_scan(&pick.list);
        pick.selection = pick.top = pick.load_index = 0;
        if (pick.list.count == 0) {
            pick_stop_loading();
            DIR *dir = opendir(WALLPAPER_SD_ROOT);
            if (dir)
                closedir(dir);
            pick_status(lang_text(dir ? TXT_NO_PICTURE : TXT_NO_CARD));
            pick.mode = PICK_MODE_MESSAGE;
            return;
        }
    }
    if (pick.load_index < pick.list.count) {
        wallpaper_entry_t *e = &pick.list.entries[pick.load_index];
        snprintf(pick.status_buf, sizeof pick.status_buf, "%s (%d/%d)", lang_text(TXT_LOADING),
                 (int)pick.load_index + 1, (int)pick.list.count);
        pick_status(pick.status_buf);
        pick.mode = PICK_MODE_LOADING;
        if (thumbnail_load(e->path, ui_px(THUMB_W), ui_px(THUMB_H), &e->thumb) == 0)
            e->thumb_loaded = 1;
        pick.load_index++;
        pick_refresh_rows();
        return;
    }
    pick_stop_loading();
    pick.mode = PICK_MODE_LIST;
    lv_obj_add_flag(pick.status, LV_OBJ_FLAG_HIDDEN);
    lv_obj_clear_flag(pick.list_box, LV_OBJ_FLAG_HIDDEN);
    pick_refresh_rows();
}

static void pick_done_cb(lv_timer_t *)
{
    pick.done_timer = nullptr; // one-shot: the library deletes it
    page_chain(page_wallpaper_get(), pick.container);
}

static void pick_apply()
{
    wallpaper_entry_t *e = &pick.list.entries[pick.selection];
    pick_status(lang_text(TXT_APPLYING));
    pick.mode = PICK_MODE_APPLYING;
    // A picture that cannot be decoded would replace a good custom wallpaper with one
    // that never shows.
    if (!e->thumb_loaded) {
        printf("[WALLPAPER] %s cannot be decoded, not applied\n", e->path);
        pick_status(lang_text(TXT_FAILED));
        return;
    }
    if (wallpaper_import_copy(e->path) != 0) {
        pick_status(lang_text(TXT_FAILED));
        return;
    }
    menu_settings_t *s = settings_get_mutable();
    s->wallpaper_custom = true;
    snprintf(s->wallpaper_filename, sizeof s->wallpaper_filename, "%s", e->display_name);
    settings_save();
    apply_custom();
    pick_status(lang_text(TXT_APPLIED));
    pick.done_timer = lv_timer_create(pick_done_cb, PICK_DONE_MS, nullptr);
    lv_timer_set_repeat_count(pick.done_timer, 1);
}

static void pick_on_key(uint32_t key)
{
    if (pick.mode == PICK_MODE_LIST) {
        if (key == LV_KEY_UP && pick.selection > 0) {
            pick.selection--;
            pick_refresh_rows();
        } else if (key == LV_KEY_DOWN && pick.selection < pick.list.count - 1) {
            pick.selection++;
            pick_refresh_rows();
        } else if (key == LV_KEY_ENTER) {
            pick_apply();
        } else if (key == LV_KEY_ESC) {
            page_chain(page_wallpaper_get(), pick.container);
        }
    } else if (key == LV_KEY_ESC || (key == LV_KEY_ENTER && pick.mode == PICK_MODE_MESSAGE)) {
        page_chain(page_wallpaper_get(), pick.container);
    }
}

static void pick_build_row(int32_t r)
{
    const lv_font_t *font = fonts_slots().font_title;
    lv_obj_t *row = pick.rows[r] = page_row_create(pick.list_box, lv_pct(20), true);
    if (r == 0) {
        page_row_text(&pick.names[0], row, lang_text(TXT_PICK), true);
        return;
    }
    lv_obj_t *name = gradient_label_create(&pick.names[r], row, "", font, LV_ALIGN_LEFT_MID, ui_px(NAME_X), 0);
    lv_obj_set_size(name, ui_px(NAME_W), lv_font_get_line_height(font)); // one line, ending in "..."
    lv_label_set_long_mode(name, LV_LABEL_LONG_DOT);

    lv_obj_t *img = pick.thumbs[r] = lv_img_create(row);
    lv_obj_set_size(img, ui_px(THUMB_W), ui_px(THUMB_H));
    lv_obj_align(img, LV_ALIGN_RIGHT_MID, ui_px(THUMB_X), 0);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(img, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);

    lv_obj_t *box = pick.placeholders[r] = lv_obj_create(row);
    lv_obj_remove_style_all(box);
    lv_obj_set_size(box, ui_px(THUMB_W), ui_px(THUMB_H));
    lv_obj_align(box, LV_ALIGN_RIGHT_MID, ui_px(THUMB_X), 0);
    lv_obj_set_style_bg_color(box, lv_color_hex(PLACEHOLDER_BG), 0);
    lv_obj_set_style_bg_opa(box, PLACEHOLDER_OPA, 0);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);
    gradient_label_create(&pick.dots[r], box, "...", font, LV_ALIGN_CENTER, 0, 0);
    lv_obj_add_flag(box, LV_OBJ_FLAG_HIDDEN);
    lv_obj_add_flag(row, LV_OBJ_FLAG_HIDDEN);
}

static void pick_free_thumbs()
{
    for (int32_t i = 0; i < pick.list.count; i++) {
        wallpaper_entry_t *e = &pick.list.entries[i];
        if (!e->thumb_loaded)
            continue;
        lv_img_cache_invalidate_src(&e->thumb.dsc);
        thumbnail_free(&e->thumb);
        e->thumb_loaded = 0;
    }
}

static lv_obj_t *pick_create(lv_obj_t *parent)
{
    pick_free_thumbs();
    pick = {};
    pick.container = parent;
    pick.load_index = -1;
    pick.root = page_panel_create(parent);
    pick.list_box = page_list_create(pick.root, 0, 0, false);
    for (int32_t r = 0; r < PICK_ROWS; r++)
        pick_build_row(r);
    scroll_hints_create(&pick.hints, pick.list_box);
    pick_status(lang_text(TXT_LOADING));
    pick.load_timer = lv_timer_create(pick_load_cb, PICK_LOAD_MS, nullptr);
    return pick.root;
}

static void pick_destroy()
{
    if (pick.load_timer)
        lv_timer_del(pick.load_timer);
    if (pick.done_timer)
        lv_timer_del(pick.done_timer);
    pick.load_timer = pick.done_timer = nullptr;
    pick_free_thumbs();
    scroll_hints_delete(&pick.hints);
    pick.root = pick.list_box = pick.status = pick.container = nullptr;
    pick.list.count = pick.selection = pick.top = pick.load_index = pick.mode = 0;
}

static const menu_page_t PAGE_WALLPAPER_IMPORT = {pick_create, pick_on_key, pick_destroy};

const menu_page_t *page_wallpaper_import_get() { return &PAGE_WALLPAPER_IMPORT; }
