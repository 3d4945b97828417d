// Wallpaper page: "Default" (the installed picture), "Custom" (the picture kept in
// /userdata, previewed when present) and "Pick from SD"; "Current" marks the wallpaper
// in use. ESC returns to the display page, which opened this one in its place.
#include <cstdio>
#include <initializer_list>

#include "backgrounds.h"
#include "fonts.h"
#include "lang.h"
#include "page_blocks.h"
#include "page_wallpaper.h"
#include "pages.h"
#include "settings.h"
#include "ui_scale.h"

// Shows a title and three selectable rows, and lets the keys switch the wallpaper or move on to
// another page. Whether the custom picture is in use is not stored in the page but worked out by
// wallpaper_custom_active from the setting and the file. wallpaper_create builds the rows, then
// wallpaper_refresh sets the markers and the preview, and wallpaper_restyle the highlight; each is
// called again when the wallpaper or the selection changes. The page owns the preview's pixels and
// releases them before a reload and when it is destroyed.
enum { TXT_WALLPAPER = 86, TXT_DEFAULT = 87, TXT_CUSTOM = 88, TXT_PICK = 96, TXT_CURRENT = 97 };
enum { ROW_TITLE = 0, ROW_DEFAULT = 1, ROW_CUSTOM = 2, ROW_PICK = 3, ROW_COUNT = 4 };

#define PREVIEW_W 231
#define PREVIEW_H 130
#define ROW_TEXT_X 54
// Puts the custom row's marker left of the preview: margin 16, preview width 231 and a gap of 16
// give -263.
#define CUSTOM_MARKER_X (-263)
#define MARKER_X (-16)

static struct {
    int32_t selection;
    lv_obj_t *container; // the page container, for chaining
    lv_obj_t *root;
    lv_obj_t *rows[ROW_COUNT];
    lv_obj_t *preview;
    // Tells whether preview_image holds pixels to free; wallpaper_release_preview relies on it and
    // may therefore be called at any time.
    uint8_t preview_loaded;
    thumbnail_image_t preview_image;
    gradient_label_t texts[ROW_COUNT];   // row names
    gradient_label_t markers[ROW_COUNT]; // rows 1 to 3
} page_wallpaper;

// The setting alone is not enough: with the picture gone, the default row is the one marked as
// current.
static bool wallpaper_custom_active() { return settings_get()->wallpaper_custom && custom_bg_exists(); }

static void wallpaper_release_preview()
{
    if (!page_wallpaper.preview_loaded)
        return;
    // The image cache knows the picture by the address of dsc, so its entry is dropped before the
    // pixels are freed.
    lv_img_cache_invalidate_src(&page_wallpaper.preview_image.dsc);
    thumbnail_free(&page_wallpaper.preview_image);
    page_wallpaper.preview_loaded = 0;
}

static void wallpaper_refresh()
{
    bool custom = wallpaper_custom_active();
    lv_label_set_text(page_wallpaper.markers[ROW_DEFAULT].label, custom ? "" : lang_text(TXT_CURRENT));
    lv_label_set_text(page_wallpaper.markers[ROW_CUSTOM].label, custom ? lang_text(TXT_CURRENT) : "");

    wallpaper_release_preview();
    char path[128];
    lv_obj_t *img = page_wallpaper.preview;
    if (custom_bg_find(path, sizeof path) &&
        thumbnail_load(path, ui_px(PREVIEW_W), ui_px(PREVIEW_H), &page_wallpaper.preview_image) == 0) {
        page_wallpaper.preview_loaded = 1;
        // Each preview reuses the same dsc address, so a cached entry for it would show the
        // earlier picture.
        lv_img_cache_invalidate_src(&page_wallpaper.preview_image.dsc);
        lv_img_set_src(img, &page_wallpaper.preview_image.dsc);
        lv_obj_clear_flag(img, LV_OBJ_FLAG_HIDDEN);
    } else {
        // The image object may still point at the pixels released above, so it must not be drawn
        // when there is no picture or it fails to load.
        lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
    }
}

// The selected row's texts are drawn plain, the others as gradients.
static void wallpaper_restyle()
{
    for (int32_t r = ROW_DEFAULT; r < ROW_COUNT; r++) {
        bool selected = r == page_wallpaper.selection;
        page_row_style(page_wallpaper.rows[r], selected);
        for (gradient_label_t *g : {&page_wallpaper.texts[r], &page_wallpaper.markers[r]}) {
            // The flag is a plain field and triggers no redraw, hence the invalidate that follows.
            g->plain = selected;
            lv_obj_invalidate(g->label);
        }
    }
}

static void wallpaper_set_custom(bool custom)
{
    // The setting is changed first because wallpaper_refresh reads it back to place the "Current"
    // marker.
    settings_get_mutable()->wallpaper_custom = custom;
    settings_save();
    apply_custom();
    wallpaper_refresh();
}

static void wallpaper_on_key(uint32_t key)
{
    // sel keeps the value from before the key. UP needs at least 2 and DOWN at most 2, so
    // selection stays within 1 to 3 and never reaches the title row.
    int32_t sel = page_wallpaper.selection;
    if (key == LV_KEY_UP || key == LV_KEY_DOWN) {
        if (key == LV_KEY_UP && sel >= 2)
            page_wallpaper.selection--;
        if (key == LV_KEY_DOWN && sel <= 2)
            page_wallpaper.selection++;
        wallpaper_restyle();
    } else if (key == LV_KEY_ENTER) {
        // ENTER on the row already in use does nothing. The custom row opens the import page when
        // no picture is kept yet, and otherwise switches to the kept picture.
        bool custom = wallpaper_custom_active();
        if (sel == ROW_PICK || (sel == ROW_CUSTOM && !custom && !custom_bg_exists()))
            page_chain(page_wallpaper_import_get(), page_wallpaper.container);
        else if (sel == ROW_DEFAULT && custom)
            wallpaper_set_custom(false);
        else if (sel == ROW_CUSTOM && !custom)
            wallpaper_set_custom(true);
    } else if (key == LV_KEY_ESC) {
        page_chain(page_display_get(), page_wallpaper.container);
    }
}

static lv_obj_t *wallpaper_create(lv_obj_t *parent)
{
    // Must come before the reset below, which would clear the flag and the pointers and leak a
    // preview that is still loaded.
    wallpaper_release_preview();
    page_wallpaper = {};
    page_wallpaper.selection = ROW_DEFAULT;
    page_wallpaper.container = parent;
    const lv_font_t *font = fonts_slots().font_title;
    page_wallpaper.root = page_panel_create(parent);
    lv_obj_t *column = page_view_create(page_wallpaper.root);
    lv_obj_t **rows = page_wallpaper.rows;
    for (int32_t r = 0; r < ROW_COUNT; r++)
        rows[r] = page_row_create(column, lv_pct(25), true);
    page_row_text(&page_wallpaper.texts[ROW_TITLE], rows[ROW_TITLE], lang_text(TXT_WALLPAPER), true);
    // Both tables are indexed by row number; entry 0 only fills the title's place, as the loop
    // starts at ROW_DEFAULT.
    const int32_t names[ROW_COUNT] = {0, TXT_DEFAULT, TXT_CUSTOM, TXT_PICK};
    const lv_coord_t marker_x[ROW_COUNT] = {0, MARKER_X, CUSTOM_MARKER_X, MARKER_X};
    for (int32_t r = ROW_DEFAULT; r < ROW_COUNT; r++) {
        gradient_label_create(&page_wallpaper.texts[r], rows[r], lang_text(names[r]), font, LV_ALIGN_LEFT_MID,
                              ui_px(ROW_TEXT_X), 0);
        if (r == ROW_CUSTOM) {
            lv_obj_t *img = page_wallpaper.preview = lv_img_create(rows[r]);
            lv_obj_set_size(img, ui_px(PREVIEW_W), ui_px(PREVIEW_H));
            lv_obj_align(img, LV_ALIGN_RIGHT_MID, ui_px(MARKER_X), 0);
            lv_obj_clear_flag(img, LV_OBJ_FLAG_CLICKABLE);
            lv_obj_clear_flag(img, LV_OBJ_FLAG_SCROLLABLE);
            // Starts hidden because it has no source yet; wallpaper_refresh shows it once a
            // thumbnail has loaded.
            lv_obj_add_flag(img, LV_OBJ_FLAG_HIDDEN);
        }
        gradient_label_create(&page_wallpaper.markers[r], rows[r], "", font, LV_ALIGN_RIGHT_MID, ui_px(marker_x[r]),
                              0);
    }
    // Both calls use the labels of rows 1 to 3 and the preview object, so they can run only after
    // the loop has created them.
    wallpaper_refresh();
    wallpaper_restyle();
    return page_wallpaper.root;
}

static void wallpaper_destroy()
{
    wallpaper_release_preview();
    page_wallpaper.root = page_wallpaper.preview = nullptr;
    page_wallpaper.container = nullptr;
}

static const menu_page_t PAGE_WALLPAPER = {wallpaper_create, wallpaper_on_key, wallpaper_destroy};

const menu_page_t *page_wallpaper_get() { return &PAGE_WALLPAPER; }
