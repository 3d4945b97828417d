// MMI test page (factory only): five operator-judged tests. The key test marks every
// button once pressed, the buzzer beeps five times, the screen test fills the display
// with seven colours (one with dead-pixel particles), the LED test runs the LED test
// program, and the playback test hands the display to dvr_player. The page records no
// verdict: the operator watches.
#include <cstdio>

#include "app_ui.h"
#include "fonts.h"
#include "keyboard_event.h"
#include "lang.h"
#include "page_blocks.h"
#include "page_host.h"
#include "page_mmi_jobs.h"
#include "pages.h"
#include "styles.h"
#include "ui_scale.h"

enum { MMI_MENU = 0, MMI_KEYS = 1, MMI_BUZZER = 2, MMI_SCREEN = 3, MMI_LED = 4, MMI_PLAYBACK = 5 };
enum {
    TXT_MMI_TITLE = 151, TXT_MMI_KEY_HEADER = 152, TXT_MMI_KEY = 155, TXT_MMI_BUZZER = 156, TXT_MMI_LED = 158,
    TXT_MMI_LEFT_UP = 169, TXT_MMI_RIGHT_UP = 170, TXT_MMI_LEFT_DOWN = 171, TXT_MMI_OK = 172, TXT_MMI_RIGHT_DOWN = 173,
    TXT_MMI_BACK = 174, TXT_MMI_3D = 175, TXT_MMI_REC = 176,
};

#define MMI_TESTS 5
#define MMI_KEYS_COUNT 8
#define MMI_COLOURS 7
#define MMI_PARTICLE_COLOUR 5
#define MMI_PARTICLES 4
#define MMI_KEY_TIMER_MS 100
#define MMI_KEY_OK_COLOR 0x00FF00

struct mmi_key_t {
    int32_t id;
    int32_t text; // the cell's label in the UI's language
};
// Cells in pairs by row: REC | Back, 3D | OK, Left-Up | Right-Up, Left-Down | Right-Down.
static const mmi_key_t MMI_KEY_TABLE[MMI_KEYS_COUNT] = {
    {KEY_REC, TXT_MMI_REC},         {KEY_BACK, TXT_MMI_BACK},         {KEY_3D_SELECT, TXT_MMI_3D},
    {KEY_OK, TXT_MMI_OK},           {KEY_LEFT_UP, TXT_MMI_LEFT_UP},   {KEY_RIGHT_UP, TXT_MMI_RIGHT_UP},
    {KEY_LEFT_DOWN, TXT_MMI_LEFT_DOWN}, {KEY_RIGHT_DOWN, TXT_MMI_RIGHT_DOWN},
};

static const uint32_t MMI_COLOUR_TABLE[MMI_COLOURS] = {0x000000, 0x0000FF, 0x7F7F7F, 0x00FF00,
                                                       0xFF0000, 0xFFFFFF, 0xFFFFFF};

struct mmi_particle_t {
    lv_coord_t w, h;
    const char *label; // not the drawn size: the labels name the spots the operator looks for
};
static const mmi_particle_t MMI_PARTICLE_TABLE[MMI_PARTICLES] = {
    {1, 1, "1*1"}, {1, 1, "2*2"}, {1, 2, "2*3"}, {2, 2, "3*3"}};

struct page_mmi_t {
    int32_t mode;
    int32_t selection; // 1..5
    uint8_t key_seen[MMI_KEYS_COUNT];
    uint8_t exit_armed;
    lv_timer_t *key_timer;
    int32_t colour;
    lv_obj_t *overlay;
    lv_obj_t *particles[MMI_PARTICLES];
    lv_obj_t *particle_labels[MMI_PARTICLES];
    lv_obj_t *root;
    lv_obj_t *list;
    lv_obj_t *rows[MMI_TESTS + 1];
    lv_obj_t *status;
    lv_obj_t *status_label;
    lv_obj_t *key_panel;
    lv_obj_t *key_status[MMI_KEYS_COUNT];
    gradient_label_t labels[MMI_TESTS + 3];
    int32_t label_count;
};
static page_mmi_t page_mmi;

static gradient_label_t *mmi_holder() { return &page_mmi.labels[page_mmi.label_count++]; }

static void mmi_show(lv_obj_t *obj, bool on)
{
    if (on)
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

static void mmi_restyle() { page_rows_restyle(page_mmi.rows + 1, MMI_TESTS, page_mmi.selection - 1); }

static void mmi_show_menu()
{
    page_mmi.mode = MMI_MENU;
    mmi_show(page_mmi.status, false);
    mmi_show(page_mmi.key_panel, false);
    mmi_show(page_mmi.list, true);
    page_mmi.selection = 1;
    mmi_restyle();
}

static void mmi_show_status(const char *text)
{
    mmi_show(page_mmi.list, false);
    mmi_show(page_mmi.key_panel, false);
    lv_label_set_text(page_mmi.status_label, text);
    mmi_show(page_mmi.status, true);
}

// ---- key test ----

static void mmi_key_hook(const keyboard_event_t *ev)
{
    if (ev->state != KEY_STATE_PRESSED)
        return;
    for (int i = 0; i < MMI_KEYS_COUNT; i++) {
        if (MMI_KEY_TABLE[i].id != ev->key_id)
            continue;
        if (!page_mmi.key_seen[i]) {
            page_mmi.key_seen[i] = 1;
            printf("[mmi] key test: %s(%d) -> OK\n", vq_keyboard_key_name(ev->key_id), (int)ev->key_id);
        } else if (ev->key_id == KEY_BACK) {
            page_mmi.exit_armed = 1;
            printf("[mmi] key test: BACK pressed again, exit armed\n");
        }
        return;
    }
}

static void mmi_key_timer_cb(lv_timer_t *)
{
    for (int i = 0; i < MMI_KEYS_COUNT; i++) {
        if (!page_mmi.key_seen[i])
            continue;
        lv_label_set_text(page_mmi.key_status[i], "OK");
        lv_obj_set_style_text_color(page_mmi.key_status[i], lv_color_hex(MMI_KEY_OK_COLOR), 0);
    }
}

static void mmi_key_test_end()
{
    page_host()->set_key_test_cb(nullptr);
    if (page_mmi.key_timer) {
        lv_timer_del(page_mmi.key_timer);
        page_mmi.key_timer = nullptr;
    }
}

static void mmi_key_test_start()
{
    page_mmi.mode = MMI_KEYS;
    page_mmi.exit_armed = 0;
    for (uint8_t &seen : page_mmi.key_seen)
        seen = 0;
    page_host()->set_key_test_cb(mmi_key_hook);
    for (lv_obj_t *label : page_mmi.key_status) {
        lv_label_set_text(label, "--");
        lv_obj_set_style_text_color(label, lv_color_white(), 0);
    }
    mmi_show(page_mmi.list, false);
    mmi_show(page_mmi.status, false);
    mmi_show(page_mmi.key_panel, true);
    page_mmi.key_timer = lv_timer_create(mmi_key_timer_cb, MMI_KEY_TIMER_MS, nullptr);
}

// ---- screen test ----

static void mmi_particles_delete()
{
    for (int i = 0; i < MMI_PARTICLES; i++) {
        if (page_mmi.particle_labels[i])
            lv_obj_del(page_mmi.particle_labels[i]);
        if (page_mmi.particles[i])
            lv_obj_del(page_mmi.particles[i]);
        page_mmi.particle_labels[i] = page_mmi.particles[i] = nullptr;
    }
}

static void mmi_overlay_delete()
{
    mmi_particles_delete();
    if (page_mmi.overlay)
        lv_obj_del(page_mmi.overlay);
    page_mmi.overlay = nullptr;
}

// Four black spots in a row around the middle of the screen, each labelled below.
static void mmi_particles_create()
{
    lv_coord_t hor = lv_disp_get_hor_res(nullptr);
    lv_coord_t x = (hor - 192) / 2;
    lv_coord_t y = lv_disp_get_ver_res(nullptr) / 2 - 10;
    for (int i = 0; i < MMI_PARTICLES; i++) {
        const mmi_particle_t &p = MMI_PARTICLE_TABLE[i];
        lv_obj_t *sq = page_mmi.particles[i] = lv_obj_create(page_mmi.overlay);
        lv_obj_remove_style_all(sq);
        lv_obj_set_size(sq, p.w, p.h);
        lv_obj_set_pos(sq, x, y);
        lv_obj_set_style_bg_color(sq, lv_color_black(), 0);
        lv_obj_set_style_bg_opa(sq, LV_OPA_COVER, 0);
        lv_obj_t *label = page_mmi.particle_labels[i] = lv_label_create(page_mmi.overlay);
        lv_label_set_text(label, p.label);
        lv_obj_set_style_text_font(label, fonts_slots().font_caption, 0);
        lv_obj_set_style_text_color(label, lv_color_black(), 0);
        lv_obj_align_to(label, sq, LV_ALIGN_OUT_BOTTOM_MID, 0, 6);
        x += p.w < 3 ? 63 : p.w + 60;
    }
}

static void mmi_paint(int32_t colour)
{
    mmi_particles_delete();
    page_mmi.colour = colour;
    lv_obj_set_style_bg_color(page_mmi.overlay, lv_color_hex(MMI_COLOUR_TABLE[colour]), 0);
    lv_obj_set_style_bg_opa(page_mmi.overlay, LV_OPA_COVER, 0);
    if (colour == MMI_PARTICLE_COLOUR)
        mmi_particles_create();
}

static void mmi_screen_test_start()
{
    page_mmi.mode = MMI_SCREEN;
    page_host()->hide_menu_layers();
    lv_obj_t *o = page_mmi.overlay = lv_obj_create(lv_layer_top());
    lv_obj_remove_style_all(o);
    lv_obj_set_pos(o, 0, 0);
    lv_obj_set_size(o, lv_disp_get_hor_res(nullptr), lv_disp_get_ver_res(nullptr));
    lv_obj_clear_flag(o, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    mmi_paint(0);
}

// ---- playback ----

// The display is back after the playback, at once or later: the page's menu, unless the
// wearer has left the playback meanwhile (the keys work while the panels are dark).
static void mmi_playback_done()
{
    if (page_mmi.root && page_mmi.mode == MMI_PLAYBACK)
        mmi_show_menu();
}

// ---- keys ----

static void mmi_start_selected()
{
    switch (page_mmi.selection) {
    case 1:
        mmi_key_test_start();
        break;
    case 2:
        page_mmi.mode = MMI_BUZZER;
        mmi_show_status(lang_text(TXT_MMI_BUZZER));
        mmi_buzzer_start();
        break;
    case 3:
        mmi_screen_test_start();
        break;
    case 4:
        page_mmi.mode = MMI_LED;
        mmi_led_start();
        mmi_show_status(lang_text(TXT_MMI_LED));
        break;
    default:
        page_mmi.mode = MMI_PLAYBACK;
        if (!mmi_playback_run(mmi_playback_done))
            mmi_show_menu();
        break;
    }
}

static void mmi_on_key(uint32_t key)
{
    switch (page_mmi.mode) {
    case MMI_MENU:
        if (key == LV_KEY_UP && page_mmi.selection > 1)
            page_mmi.selection--;
        else if (key == LV_KEY_DOWN && page_mmi.selection < MMI_TESTS)
            page_mmi.selection++;
        else if (key == LV_KEY_ESC)
            app_close_page();
        else if (key == LV_KEY_ENTER)
            mmi_start_selected();
        if (page_mmi.mode == MMI_MENU && page_mmi.root && (key == LV_KEY_UP || key == LV_KEY_DOWN))
            mmi_restyle();
        break;
    case MMI_KEYS:
        // The first BACK press only marks BACK; the second arms the exit and its release,
        // which arrives here as ESC, leaves.
        if (key == LV_KEY_ESC && page_mmi.exit_armed) {
            mmi_key_test_end();
            mmi_show_menu();
        }
        break;
    case MMI_BUZZER:
        if (key == LV_KEY_ESC) {
            mmi_buzzer_stop();
            mmi_show_menu();
        }
        break;
    case MMI_SCREEN:
        if (key == LV_KEY_UP)
            mmi_paint(page_mmi.colour == 0 ? MMI_COLOURS - 1 : page_mmi.colour - 1);
        else if (key == LV_KEY_DOWN)
            mmi_paint(page_mmi.colour == MMI_COLOURS - 1 ? 0 : page_mmi.colour + 1);
        else if (key == LV_KEY_ESC) {
            mmi_overlay_delete();
            page_host()->show_page_container();
            mmi_show_menu();
        }
        break;
    case MMI_LED:
        if (key == LV_KEY_ESC) {
            mmi_led_stop();
            mmi_show_menu();
        }
        break;
    default:
        if (key == LV_KEY_ESC)
            page_mmi.mode = MMI_MENU;
        break;
    }
}

// ---- build ----

static lv_obj_t *mmi_box(lv_obj_t *parent, lv_coord_t w, lv_coord_t h)
{
    lv_obj_t *box = lv_obj_create(parent);
    lv_obj_remove_style_all(box);
    lv_obj_set_size(box, w, h);
    lv_obj_set_style_bg_opa(box, LV_OPA_TRANSP, 0);
    lv_obj_set_style_pad_all(box, 0, 0);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);
    return box;
}

static lv_obj_t *mmi_cell_label(lv_obj_t *box, const char *text, lv_align_t align, lv_coord_t x)
{
    lv_obj_t *label = lv_label_create(box);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_font(label, fonts_slots().font_medium, 0);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_obj_align(label, align, x, 0);
    return label;
}

static void mmi_build_key_panel(lv_obj_t *parent)
{
    lv_obj_t *panel = page_mmi.key_panel = page_view_create(parent);
    mmi_show(panel, false);
    lv_obj_t *header = page_row_create(panel, lv_pct(15), true);
    page_row_text(mmi_holder(), header, lang_text(TXT_MMI_KEY_HEADER), true);
    for (int r = 0; r < MMI_KEYS_COUNT / 2; r++) {
        lv_obj_t *row = page_row_create(panel, LV_SIZE_CONTENT, r < MMI_KEYS_COUNT / 2 - 1);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_grow(row, 1);
        for (int c = 0; c < 2; c++) {
            int k = r * 2 + c;
            const mmi_key_t &key = MMI_KEY_TABLE[k];
            lv_obj_t *cell = mmi_box(row, lv_pct(50), lv_pct(100));
            lv_obj_set_flex_flow(cell, LV_FLEX_FLOW_ROW);
            lv_obj_t *name_box = mmi_box(cell, lv_pct(60), lv_pct(100));
            mmi_cell_label(name_box, lang_text(key.text), LV_ALIGN_LEFT_MID, ui_px(8));
            lv_obj_t *status_box = mmi_box(cell, lv_pct(40), lv_pct(100));
            page_mmi.key_status[k] = mmi_cell_label(status_box, "--", LV_ALIGN_CENTER, 0);
        }
    }
}

static lv_obj_t *mmi_create(lv_obj_t *parent)
{
    page_mmi = {};
    page_mmi.root = page_panel_create(parent);

    lv_obj_t *list = page_mmi.list = page_view_create(page_mmi.root);
    static const int32_t row_texts[MMI_TESTS + 1] = {TXT_MMI_TITLE, TXT_MMI_KEY, TXT_MMI_KEY + 1, TXT_MMI_KEY + 2,
                                                     TXT_MMI_KEY + 3, TXT_MMI_KEY + 4};
    for (int i = 0; i <= MMI_TESTS; i++) {
        page_mmi.rows[i] = page_row_create(list, lv_pct(14), i < MMI_TESTS);
        page_row_text(mmi_holder(), page_mmi.rows[i], lang_text(row_texts[i]), i == 0);
    }

    page_mmi.status = mmi_box(page_mmi.root, lv_pct(100), lv_pct(100));
    mmi_show(page_mmi.status, false);
    page_mmi.status_label = gradient_label_create(mmi_holder(), page_mmi.status, "", fonts_slots().font_title,
                                                  LV_ALIGN_CENTER, 0, 0);
    mmi_build_key_panel(page_mmi.root);

    page_mmi.selection = 1;
    page_mmi.mode = MMI_MENU;
    mmi_restyle();
    return page_mmi.root;
}

// Stops whatever still runs: the page can be closed by the app in any mode.
static void mmi_destroy()
{
    mmi_overlay_delete();
    mmi_buzzer_stop();
    mmi_led_stop();
    mmi_key_test_end();
    page_mmi = {};
}

static const menu_page_t PAGE_MMI = {mmi_create, mmi_on_key, mmi_destroy};

const menu_page_t *page_mmi_get() { return &PAGE_MMI; }
