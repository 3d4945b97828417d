// Board and screen of the settings pages' tests.
#include "pages1_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "nav.h"
#include "styles.h"
#include "testkit.h"

// Gives page tests a simulator and device-control daemon, one LVGL display with a container to
// open pages in, and the text those pages print. pages1_screen_start builds the container that
// pages1_open and the row lookups work on; pages1_screen_stop deletes it, while the display lives
// on until pages1_board_stop. Printed lines gather in this static record until pages1_log takes
// them or pages1_open clears them. pages1_label_fault judges whether a label's text is drawn whole
// and broken in the right places.
static struct {
    pid_t sim;
    pid_t daemon;
    bool display;
    lv_obj_t *container;
    std::string log; // the pages' lines not yet taken
} pages1_board;

// Only the pages' own calls are captured, so test failures still print.
static void pages1_capture_end()
{
    // Text still in stdio's buffer has to go out while stdout is redirected, or it would miss the
    // capture.
    fflush(stdout);
    pages1_board.log += testing::internal::GetCapturedStdout();
}

int pages1_board_start()
{
    if (pages1_board.daemon > 0)
        return 0;
    pages1_board.sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    if (pages1_board.sim <= 0 || !tk_wait_path("/dev/ttyS5"))
        return -1;
    // The log may already hold a "server listening" line from an earlier run, so the wait below
    // starts from this size.
    size_t mark = tk_read_file("/var/log/messages").size();
    pages1_board.daemon = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    if (pages1_board.daemon <= 0 ||
        !tk_wait_text("/var/log/messages", "server listening on /tmp/vq_devctl.sock", TK_WAIT_MS, mark))
        return -1;
    return 0;
}

void pages1_board_stop()
{
    if (pages1_board.daemon > 0)
        tk_stop(pages1_board.daemon);
    if (pages1_board.sim > 0)
        tk_stop(pages1_board.sim);
    // A pid not above 0 counts as not running: a second stop skips both, and the next start
    // launches them again.
    pages1_board.daemon = pages1_board.sim = -1;
    if (pages1_board.display)
        menu_display_stop();
    pages1_board.display = false;
}

void pages1_screen_start()
{
    // One display for the whole program: the fonts load once per run and live with it.
    if (!pages1_board.display) {
        menu_display_start(1920, 1080);
        pages1_board.display = true;
    }
    lang_set(LANG_EN);
    fonts_load();
    fonts_select(2);
    styles_build();
    // Removed before the load so that settings saved by an earlier test are not read.
    unlink(PAGES1_SETTINGS);
    settings_load();
    unlink(PAGES1_SETTINGS); // written by the load; a page's save makes it again
    nav_init();
    nav_get()->state = SUB_MENU;
    pages1_board.container = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(pages1_board.container);
    lv_obj_set_size(pages1_board.container, 900, 500);
    // Centred on the display: (1920 - 900) / 2 = 510 and (1080 - 500) / 2 = 290.
    lv_obj_set_pos(pages1_board.container, 510, 290);
}

void pages1_screen_stop()
{
    // The page is closed while its objects still exist; deleting the container first would take
    // them from under it.
    if (nav_get()->current_page)
        nav_close_page();
    lv_obj_del(pages1_board.container);
    pages1_board.container = nullptr;
}

lv_obj_t *pages1_container() { return pages1_board.container; }

lv_obj_t *pages1_open(const menu_page_t *page)
{
    pages1_board.log.clear();
    testing::internal::CaptureStdout();
    lv_obj_t *root = nav_open_page(page, pages1_board.container);
    // LVGL puts layout off until a refresh, so it is forced here to make coordinates current for
    // the caller.
    lv_obj_update_layout(lv_scr_act());
    pages1_capture_end();
    return root;
}

// Each letter is one key: "DDE" sends down, down, enter. A character other than U, D, L, R or E
// sends ESC.
void pages1_keys(const char *keys)
{
    testing::internal::CaptureStdout();
    for (const char *k = keys; *k; k++) {
        uint32_t key = *k == 'U'   ? LV_KEY_UP
                       : *k == 'D' ? LV_KEY_DOWN
                       : *k == 'L' ? LV_KEY_LEFT
                       : *k == 'R' ? LV_KEY_RIGHT
                       : *k == 'E' ? LV_KEY_ENTER
                                   : LV_KEY_ESC;
        nav_handle_key(key);
        lv_obj_update_layout(lv_scr_act());
    }
    pages1_capture_end();
}

void pages1_run(uint32_t ms)
{
    testing::internal::CaptureStdout();
    lv_test_run(ms);
    pages1_capture_end();
}

std::string pages1_log()
{
    std::string log;
    log.swap(pages1_board.log);
    return log;
}

bool pages1_page_open() { return nav_get()->current_page != nullptr; }

void pages1_container_clean()
{
    lv_obj_clean(pages1_board.container);
}

bool pages1_saved(menu_settings_t *s)
{
    // pages1_screen_start removed the file, so its presence means something has saved since.
    // Without it s is left untouched.
    if (access(PAGES1_SETTINGS, F_OK) != 0)
        return false;
    settings_defaults(s);
    settings_parse(tk_read_file(PAGES1_SETTINGS).c_str(), s);
    return true;
}

lv_obj_t *pages1_row(const char *text)
{
    lv_obj_t *label = lv_test_find_by_text(pages1_board.container, text);
    return label ? lv_obj_get_parent(label) : nullptr;
}

bool pages1_row_selected(lv_obj_t *row)
{
    // The selected style's horizontal gradient tells the two row styles apart.
    return row && lv_obj_get_style_bg_grad_dir(row, 0) == LV_GRAD_DIR_HOR;
}

std::string pages1_row_image(lv_obj_t *row)
{
    for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
        lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
        // The source is read as a string, so the row's image must be set from a path, not from a
        // descriptor in memory.
        if (lv_obj_check_type(child, &lv_img_class))
            return (const char *)lv_img_get_src(child);
    }
    return "";
}

int pages1_visible_lines()
{
    int n = 0;
    lv_obj_t *scr = lv_scr_act();
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(scr); i++) {
        lv_obj_t *child = lv_obj_get_child(scr, (int32_t)i);
        if (lv_obj_check_type(child, &lv_line_class) && !lv_obj_has_flag(child, LV_OBJ_FLAG_HIDDEN))
            n++;
    }
    return n;
}

static bool area_inside(const lv_area_t &a, const lv_area_t &b)
{
    return a.x1 >= b.x1 && a.y1 >= b.y1 && a.x2 <= b.x2 && a.y2 <= b.y2;
}

// Lead bytes of three-byte UTF-8 from U+3000 up to the Hangul syllables; full-width forms such as
// U+FF0C start with 0xEF and do not count.
static bool cjk_lead(unsigned char c) { return c >= 0xE3 && c <= 0xED; }

// Byte offset of letter n of UTF-8 text.
static size_t letter_byte(const std::string &t, uint32_t n)
{
    // Each step takes one byte and then its continuation bytes (10xxxxxx). With a one-byte letter
    // followed by a three-byte one, n = 2 gives 4; an n past the end gives the text's size.
    size_t b = 0;
    for (uint32_t i = 0; i < n && b < t.size(); i++)
        do
            b++;
        while (b < t.size() && ((unsigned char)t[b] & 0xC0) == 0x80);
    return b;
}

// Returns the first fault found as a message, or an empty string when the label passes. full is
// the text the label was meant to show.
std::string pages1_label_fault(lv_obj_t *label, lv_obj_t *within, const std::string &full)
{
    lv_obj_update_layout(lv_scr_act());
    std::string text = lv_label_get_text(label);
    // In its dot mode LVGL writes the dots into the label's own text, so a shortened label reads
    // back differently from full.
    bool dots = text != full;
    if (dots && (text.size() < 3 || text.compare(text.size() - 3, 3, "...") != 0 ||
                 full.compare(0, text.size() - 3, text, 0, text.size() - 3) != 0))
        return "shows \"" + text + "\" for \"" + full + "\"";
    lv_area_t box, room;
    lv_obj_get_coords(label, &box);
    lv_obj_get_coords(within, &room);
    if (!area_inside(box, room))
        return "\"" + text + "\" reaches out of its row";

    const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    lv_coord_t line_h = lv_font_get_line_height(font) + lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    lv_coord_t w = lv_obj_get_content_width(label);
    lv_point_t size;
    lv_txt_get_size(&size, text.c_str(), font, lv_obj_get_style_text_letter_space(label, LV_PART_MAIN),
                    lv_obj_get_style_text_line_space(label, LV_PART_MAIN), w, LV_TEXT_FLAG_NONE);
    if (size.y > lv_obj_get_content_height(label))
        return "\"" + text + "\" has lines below its label";
    // The measured height leaves out the spacing after the last line. With a 30-pixel font and 4
    // of spacing, line_h is 34: one line measures 30 and passes, two measure 64 and do not.
    if (dots && size.y > line_h)
        return "\"" + text + "\" ends in dots on more than one line";
    if (dots) { // only for a word too wide for any line
        bool too_wide = false;
        for (size_t a = 0, e; a < full.size(); a = e + 1) {
            e = std::min(full.find(' ', a), full.size());
            too_wide |= lv_txt_get_width(full.c_str() + a, (uint32_t)(e - a), font, 0, LV_TEXT_FLAG_NONE) > w;
        }
        if (!too_wide)
            return "\"" + text + "\" ends in dots though its words fit its lines";
    }
    // The lines as the label breaks them: each (without the spaces it ends in) fits, and
    // each after the first begins after a break character or between CJK letters.
    std::vector<size_t> starts = {0};
    // Visits the second line onwards: with line_h 34 and three lines (height 98), y is 34 and then
    // 68.
    for (lv_coord_t y = line_h; y < size.y; y += line_h) {
        lv_point_t at = {0, (lv_coord_t)(y + line_h / 2)};
        // The label answers with a letter index, which differs from the byte offset as soon as the
        // text has multi-byte letters.
        size_t b = letter_byte(text, lv_label_get_letter_on(label, &at));
        size_t p = b;
        // Steps back over continuation bytes to the lead byte of the letter before b, because
        // cjk_lead can judge only lead bytes.
        while (p > 0 && ((unsigned char)text[--p] & 0xC0) == 0x80) {
        }
        bool between_cjk = b < text.size() && cjk_lead((unsigned char)text[b]) && cjk_lead((unsigned char)text[p]);
        // The first comparison also rules out b = 0, so text[b - 1] is read only when it exists.
        if (b <= starts.back() || b >= text.size() || (!strchr(" ,.;:-_)]}", text[b - 1]) && !between_cjk))
            return "\"" + text + "\" is broken inside a word at \"" + text.substr(b) + "\"";
        starts.push_back(b);
    }
    // The text's end closes the last line, so line i runs from starts[i] to starts[i + 1].
    starts.push_back(text.size());
    for (size_t i = 0; i + 1 < starts.size(); i++) {
        size_t e = starts[i + 1];
        while (e > starts[i] && (text[e - 1] == ' ' || text[e - 1] == '\n'))
            e--;
        if (lv_txt_get_width(text.c_str() + starts[i], (uint32_t)(e - starts[i]), font,
                             lv_obj_get_style_text_letter_space(label, LV_PART_MAIN), LV_TEXT_FLAG_NONE) > w)
            return "\"" + text + "\" has a line wider than its label";
    }

    // Drawing clips to every enclosing object.
    for (lv_obj_t *o = lv_obj_get_parent(label); o; o = lv_obj_get_parent(o)) {
        lv_obj_get_coords(o, &room);
        if (!area_inside(box, room))
            return "\"" + text + "\" is clipped by an enclosing object";
    }
    return "";
}
