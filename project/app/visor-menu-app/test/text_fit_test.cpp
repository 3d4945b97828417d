// Text fitting: the font slot picked for a text and its room, from a label's own slot down,
// for words that wrap, for one-line texts and with a bound on the glyphs' height; and a
// label given its width, font and long mode (a system font standing in for the installed
// one).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "picture_files.h"
#include "text_fit.h"

enum { TITLE, LARGE, MEDIUM, SMALL, CAPTION, NO_SLOT };

static const lv_font_t *slot(int s)
{
    const font_slots_t &f = fonts_slots();
    const lv_font_t *slots[] = {f.font_title, f.font_large, f.font_medium, f.font_small, f.font_caption,
                                LV_FONT_DEFAULT};
    return slots[s];
}

class TextFit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *system_font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
        ASSERT_EQ(access(system_font, R_OK), 0) << "scripts/setup installs fonts-noto-cjk";
        std::string dir = picture_temp_dir();
        ASSERT_EQ(symlink(system_font, (dir + "/font_all.ttf").c_str()), 0);
        testing::internal::CaptureStdout();
        menu_display_start(1920, 1080);
        fonts_load_from(dir.c_str());
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() { menu_display_stop(); }
    static void select(int32_t lang, int tier)
    {
        testing::internal::CaptureStdout();
        lang_set(lang);
        fonts_select(tier);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(TextFit, SlotsFromTheLabelsOwnDown)
{
    struct {
        int32_t lang;
        int tier;
        const char *text;
        int from;
        lv_coord_t w;
        bool one_line;
        lv_coord_t ink_h;
        int picked;
        bool fits;
    } cases[] = {
        // 1920 x 1080, latin: 44, 38, 32 and 28 pixels.
        {LANG_EN, 2, "Goggles", LARGE, 160, false, 0, LARGE, true},
        {LANG_EN, 2, "Transmitter", LARGE, 160, false, 0, SMALL, true},   // 209, 177, 157 wide
        {LANG_IT, 2, "Trasmettitore", LARGE, 160, false, 0, SMALL, false}, // 184 wide in font_small
        {LANG_PT, 2, "Papel de parede", TITLE, 247, false, 0, TITLE, true}, // wraps between its words
        {LANG_PT, 2, "Papel de parede", TITLE, 247, true, 0, MEDIUM, true}, // 332, 290, 243 wide
        {LANG_FR, 2, "Luminosit\xC3\xA9", TITLE, 202, false, 0, LARGE, true},
        // Japanese: letters break anywhere, so only one line needs a smaller slot.
        {LANG_JA, 2, "\xE3\x82\xB4\xE3\x83\xBC\xE3\x82\xB0\xE3\x83\xAB", LARGE, 160, false, 0, LARGE, true},
        {LANG_JA, 2, "\xE3\x82\xB4\xE3\x83\xBC\xE3\x82\xB0\xE3\x83\xAB", LARGE, 160, true, 0, MEDIUM, true},
        // 1920 x 1080, Japanese: small is 32 pixels, caption 28; the caption "Version:" is
        // wider than 150 pixels in font_small only.
        {LANG_JA, 2, "\xE3\x83\x90\xE3\x83\xBC\xE3\x82\xB8\xE3\x83\xA7\xE3\x83\xB3:", MEDIUM, 150, true, 45,
         CAPTION, true},
        {LANG_JA, 2, "\xE3\x83\x90\xE3\x83\xBC\xE3\x82\xB8\xE3\x83\xA7\xE3\x83\xB3:", MEDIUM, 100, true, 45,
         CAPTION, false},
        // 1280 x 720, Chinese: 38, 38, 32, 28 pixels; 32-pixel glyphs cover 31 rows.
        {LANG_ZH_CN, 0, "\xE5\x9E\x8B\xE5\x8F\xB7:", MEDIUM, 100, true, 0, MEDIUM, true},
        {LANG_ZH_CN, 0, "\xE5\x9E\x8B\xE5\x8F\xB7:", MEDIUM, 100, true, 30, SMALL, true},
        {LANG_ZH_CN, 0, "\xE5\x9E\x8B\xE5\x8F\xB7:", MEDIUM, 100, true, 10, SMALL, false},
        // 1280 x 720, latin: medium and small are both 28 pixels.
        {LANG_EN, 0, "Version:", MEDIUM, 100, true, 0, SMALL, false},
        {LANG_EN, 0, "Model:", MEDIUM, 100, true, 0, MEDIUM, true},
        // A font that is no slot is tried alone.
        {LANG_EN, 2, "Transmitter", NO_SLOT, 10, false, 0, NO_SLOT, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        select(c.lang, c.tier);
        bool fits = !c.fits;
        EXPECT_EQ(text_fit_font(c.text, slot(c.from), 0, c.w, c.one_line, c.ink_h, &fits), slot(c.picked));
        EXPECT_EQ(fits, c.fits);
    }
}

TEST_F(TextFit, LabelWrapsKeepsOneLineOrEndsInDots)
{
    select(LANG_EN, 2);
    lv_obj_t *screen = lv_scr_act();
    struct {
        const char *text;
        lv_coord_t w;
        bool one_line;
        lv_label_long_mode_t mode;
        int lines;
        int font;
        const char *shown; // null: ends in dots
    } cases[] = {
        {"Papel de parede", 250, false, LV_LABEL_LONG_WRAP, 2, TITLE, "Papel de parede"},
        {"Papel de parede", 250, true, LV_LABEL_LONG_CLIP, 1, MEDIUM, "Papel de parede"},
        {"Trasmettitore", 160, false, LV_LABEL_LONG_DOT, 1, SMALL, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        lv_obj_t *label = lv_label_create(screen);
        lv_label_set_text(label, c.text);
        lv_obj_set_style_text_font(label, slot(TITLE), 0);
        text_fit_label(label, c.w, c.one_line);
        lv_obj_update_layout(screen);
        const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
        EXPECT_EQ(font, slot(c.font));
        EXPECT_EQ(lv_obj_get_width(label), c.w);
        EXPECT_EQ(lv_label_get_long_mode(label), c.mode);
        EXPECT_EQ(lv_obj_get_height(label), c.lines * lv_font_get_line_height(font));
        if (c.shown) {
            EXPECT_STREQ(lv_label_get_text(label), c.shown);
        } else {
            std::string shown = lv_label_get_text(label);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
        }
    }
    lv_obj_clean(screen);
}

// Labels of one kind share the largest slot all of them fit: a short text steps down with
// the longest, and one that fits in no slot takes font_caption with dots, the others whole.
TEST_F(TextFit, LabelsOfOneKindShareOneFont)
{
    select(LANG_RU, 2);
    lv_obj_t *screen = lv_scr_act();
    struct {
        const char *texts[3];
        lv_coord_t w;
        int font;
        bool dots[3];
    } cases[] = {
        {{"Goggles", "Receiver", "Transmitter"}, 160, SMALL, {false, false, false}},
        {{"Goggles", "Receiver", "Trasmettitore"}, 160, CAPTION, {false, false, true}},
        {{"Goggles", "Goggles", "Goggles"}, 160, LARGE, {false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.texts[2]);
        lv_obj_t *labels[3];
        lv_coord_t widths[3] = {c.w, c.w, c.w};
        for (int i = 0; i < 3; i++) {
            labels[i] = lv_label_create(screen);
            lv_label_set_text(labels[i], c.texts[i]);
            lv_obj_set_style_text_font(labels[i], slot(LARGE), 0);
        }
        text_fit_labels(labels, widths, 3, false);
        lv_obj_update_layout(screen);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(lv_obj_get_style_text_font(labels[i], LV_PART_MAIN), slot(c.font)) << c.texts[i];
            EXPECT_EQ(lv_label_get_long_mode(labels[i]), c.dots[i] ? LV_LABEL_LONG_DOT : LV_LABEL_LONG_WRAP)
                << c.texts[i];
        }
        lv_obj_clean(screen);
    }
}
