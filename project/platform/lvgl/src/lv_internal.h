// Internal records shared by the library's source files: the object record, the
// live-object registry, and the hooks between modules (layout, refresh, input, groups).
#pragma once
#include <vector>

#include "lvgl.h"

struct lv_obj_style_t {
    lv_style_t *style;
    lv_style_selector_t selector;
    bool is_local;
};

struct _lv_obj_t {
    const lv_obj_class_t *class_p;
    lv_obj_t *parent;
    std::vector<lv_obj_t *> children;
    std::vector<lv_obj_style_t> styles; // highest priority first: local, then newest added
    std::vector<lv_event_dsc_t *> events;
    void *user_data;
    void *ext; // widget data, owned by the widget's destructor
    lv_group_t *group;
    lv_area_t coords;
    uint32_t flags;
    lv_state_t state;
    lv_coord_t scroll_x; // how far the content is scrolled right/down
    lv_coord_t scroll_y;
    lv_dir_t scroll_dir;
    lv_scroll_snap_t snap_x;
    lv_scroll_snap_t snap_y;
    lv_scrollbar_mode_t scrollbar_mode;
    lv_coord_t ext_click_pad;
    uint8_t layout_inv : 1;
    uint8_t scr_layout_inv : 1;
    uint8_t w_layout : 1;
    uint8_t h_layout : 1;
    uint8_t being_deleted : 1;
};

// Live objects: every API entry checks its object against this registry, so a handle
// used after its object was deleted stops the program with a message.
void _lv_obj_registry_add(lv_obj_t *obj);
void _lv_obj_registry_remove(lv_obj_t *obj);
bool _lv_obj_registry_has(const lv_obj_t *obj);
#define LV_ASSERT_OBJ(obj)                                                                                             \
    do {                                                                                                               \
        if(!_lv_obj_registry_has(obj)) _lv_assert_fail("invalid or deleted object handle", __FILE__, __LINE__);       \
    } while(0)

// Creates an object of class_p (the widget's constructor runs after the theme).
lv_obj_t *_lv_obj_create_of(const lv_obj_class_t *class_p, lv_obj_t *parent);
// Calls the class's event handler chain, most derived first.
void _lv_obj_class_event(const lv_obj_class_t *class_p, lv_event_t *e);
// The base object's own event handling (focus state, draw of the main part).
void _lv_obj_base_event(const lv_obj_class_t *class_p, lv_event_t *e);


// Flex layout of cont's children.
void _lv_flex_update(lv_obj_t *cont);

// Display bookkeeping.
void _lv_disp_add_screen(lv_disp_t *disp, lv_obj_t *scr);
void _lv_disp_remove_screen(lv_disp_t *disp, lv_obj_t *scr);
void _lv_disp_obj_deleted(lv_obj_t *obj);
lv_disp_t *_lv_disp_creating(void);

// Input and groups: forget obj before it is freed.
void _lv_indev_obj_deleted(lv_obj_t *obj);
void _lv_group_obj_deleted(lv_obj_t *obj);

// Theme styles: built per display when it registers.
void _lv_theme_default_build(lv_disp_t *disp);
void _lv_theme_deinit(void);

// Each module's reset at lv_deinit.
void _lv_timer_core_init(void);
void _lv_timer_core_deinit(void);
void _lv_indev_deinit(void);
void _lv_disp_deinit(void);
void _lv_group_deinit(void);
void _lv_obj_registry_clear(void);

// Drawing of one object into a band (main part, then children, then post).
void _lv_obj_redraw(lv_draw_ctx_t *draw_ctx, lv_obj_t *obj);
// The software renderer's draw context for a band.
void _lv_draw_sw_ctx_init(lv_draw_ctx_t *ctx);
// An opaque plain fill of the band is held back until something else draws or the band
// is flushed, so what is drawn over it next can be written in one pass (a panel mixed
// with the colour under it). Every draw that touches the band's pixels settles it first.
void _lv_draw_sw_defer_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_color_t color);
void _lv_draw_sw_settle(void);
// Takes the held fill when it covers `area` of ctx's band: the caller then writes all of
// `under` (colour `color`). Otherwise settles it and returns false.
bool _lv_draw_sw_take_fill(lv_draw_ctx_t *ctx, const lv_area_t *area, lv_area_t *under, lv_color_t *color);



// Marks running events of obj as deleted so their senders stop touching it.
void _lv_event_mark_deleted(lv_obj_t *obj);
// Draw descriptors from an object's styles (opacity multiplied along the parents).
void lv_obj_init_draw_rect_dsc(lv_obj_t *obj, uint32_t part, lv_draw_rect_dsc_t *dsc);
void lv_obj_init_draw_label_dsc(lv_obj_t *obj, uint32_t part, lv_draw_label_dsc_t *dsc);
void lv_obj_init_draw_img_dsc(lv_obj_t *obj, uint32_t part, lv_draw_img_dsc_t *dsc);
void lv_obj_init_draw_line_dsc(lv_obj_t *obj, uint32_t part, lv_draw_line_dsc_t *dsc);
lv_opa_t _lv_obj_get_opa_recursive(const lv_obj_t *obj);
// Name of a built-in font (NULL for others), for the tree dump.
const char *_lv_font_name(const lv_font_t *font);
void _lv_fs_deinit(void);

// Images: decoder set-up, whole-file reads through the drive letters, the cache.
void _lv_img_decoder_init(void);
void _lv_img_decoder_deinit(void);
void _lv_png_deinit(void);
void _lv_bmp_deinit(void);
bool _lv_fs_read_all(const char *path, std::vector<uint8_t> &out, size_t max_bytes);
// The opened image of src (decoded once, kept by the cache), or NULL.
const lv_img_decoder_dsc_t *_lv_img_cache_open(const void *src);
uint32_t _lv_img_cache_invalidations(void);
void _lv_img_cache_deinit(void);

// Text: UTF-8 letters, line breaking (see lv_txt.cpp).
uint32_t _lv_txt_utf8_next(const char *txt, uint32_t *i);
uint32_t _lv_txt_letter_count(const char *txt);
uint32_t _lv_txt_byte_of_letter(const char *txt, uint32_t letter_id);
uint32_t _lv_txt_get_next_line(const char *txt, const lv_font_t *font, lv_coord_t letter_space,
                               lv_coord_t max_width, lv_text_flag_t flag);
uint32_t _lv_txt_line_visible_len(const char *line, uint32_t len);
lv_coord_t _lv_txt_align_x(lv_text_align_t align, lv_coord_t max_w, lv_coord_t line_w);
// Clip corner: the band's pixels in the corners of a rounded box (the r columns at each
// side of its r top and bottom rows) are saved before its children draw and put back
// outside the rounded shape afterwards.
struct _lv_corner_save_t {
    lv_area_t box;
    lv_coord_t r;
    lv_area_t area;               // the band's part of the box
    lv_coord_t left_x2, right_x1; // saved columns: area.x1..left_x2 and right_x1..area.x2
    std::vector<lv_color_t> px;   // per saved row its left, then its right columns
    std::vector<lv_coord_t> row_y;
};
void _lv_draw_sw_corners_save(lv_draw_ctx_t *ctx, const lv_area_t *box, lv_coord_t r, const lv_area_t *clip,
                              _lv_corner_save_t *out);
void _lv_draw_sw_corners_restore(lv_draw_ctx_t *ctx, const _lv_corner_save_t *saved);
// Test hooks of the refresh (recording context, frame capture).
void _lv_test_band_ctx(lv_draw_ctx_t *ctx);
void _lv_test_band_flushed(lv_disp_t *disp, const lv_area_t *area, const lv_color_t *px);
lv_coord_t _lv_obj_get_ext_draw_size(const lv_obj_t *obj);
