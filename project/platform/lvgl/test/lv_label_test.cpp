// Labels: size from the real font, wrapping, the DOT rule writing "..." into the text,
// formatting, and text areas.
#include <string>

#include "lv_fixture.h"

using LabelTest = LvTest;

static lv_coord_t text_w(const char *t, const lv_font_t *f = LV_FONT_DEFAULT)
{
    return lv_txt_get_width(t, (uint32_t)strlen(t), f, 0, LV_TEXT_FLAG_NONE);
}

TEST_F(LabelTest, ContentSizeComesFromTheFont)
{
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_label_set_text(l, "Hello");
    lv_obj_update_layout(l);
    lv_coord_t w = text_w("Hello");
    EXPECT_GT(w, 20);
    EXPECT_EQ(lv_obj_get_width(l), w);
    EXPECT_EQ(lv_obj_get_height(l), 16); // montserrat_14 line height
    lv_obj_set_style_text_letter_space(l, 3, 0);
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_width(l), w + 4 * 3);
    lv_label_set_text(l, "");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_width(l), 0);
    EXPECT_EQ(lv_obj_get_height(l), 16);
    lv_label_set_text(l, "a\nb\n");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_height(l), 3 * 16);
    lv_obj_set_style_text_font(l, &lv_font_montserrat_24, 0);
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_height(l), 3 * 27);
}

TEST_F(LabelTest, WrapBreaksAtSpacesAndLongWordsBetweenLetters)
{
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_label_set_long_mode(l, LV_LABEL_LONG_WRAP);
    lv_coord_t w = text_w("alpha beta");
    lv_obj_set_width(l, w);
    lv_label_set_text(l, "alpha beta gamma");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_height(l), 2 * 16);
    lv_label_set_text(l, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    lv_obj_update_layout(l);
    EXPECT_GE(lv_obj_get_height(l), 2 * 16);
    EXPECT_STREQ(lv_label_get_text(l), "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
}

TEST_F(LabelTest, DotRuleTruncatesOnlyWhenTheTextOverflowsAFixedHeight)
{
    const char *long_txt = "Recording duration and automatic segments";
    struct {
        const char *name;
        const char *text;
        lv_coord_t h; // LV_SIZE_CONTENT or a height
        bool dots;
    } cases[] = {
        {"overflowing one-line box", long_txt, 16, true},
        {"content height grows instead", long_txt, LV_SIZE_CONTENT, false},
        {"short text fits", "Short", 16, false},
        {"two letters are never dotted", "ab", 4, false},
    };
    for(auto &c : cases) {
        lv_obj_t *l = lv_label_create(lv_scr_act());
        lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
        lv_obj_set_size(l, 120, c.h);
        lv_label_set_text(l, c.text);
        lv_obj_update_layout(l);
        std::string t = lv_label_get_text(l);
        if(c.dots) {
            ASSERT_GE(t.size(), 4u) << c.name;
            EXPECT_EQ(t.substr(t.size() - 3), "...") << c.name;
            EXPECT_EQ(std::string(c.text).compare(0, t.size() - 3, t, 0, t.size() - 3), 0) << c.name;
            // The dots go at the end of the last line shown, which fits the box.
            EXPECT_LE(text_w(t.c_str()), 120) << c.name;
            EXPECT_EQ(lv_obj_get_height(l), 16) << c.name;
        }
        else {
            EXPECT_EQ(t, c.text) << c.name;
        }
        lv_obj_del(l);
    }
}

TEST_F(LabelTest, DotsGoWhenTheTextOrSizeChanges)
{
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
    lv_obj_set_size(l, 100, 16);
    lv_label_set_text(l, "A rather long tab name that overflows");
    lv_obj_update_layout(l);
    ASSERT_NE(std::string(lv_label_get_text(l)).find("..."), std::string::npos);
    lv_obj_set_width(l, 1000);
    lv_obj_update_layout(l);
    EXPECT_STREQ(lv_label_get_text(l), "A rather long tab name that overflows");
    lv_label_set_text_fmt(l, "%03d %d%%", 7, 50);
    EXPECT_STREQ(lv_label_get_text(l), "007 50%");
    // Setting the label's own text again keeps it.
    lv_label_set_text(l, lv_label_get_text(l));
    EXPECT_STREQ(lv_label_get_text(l), "007 50%");
}

TEST_F(LabelTest, ClipAndCentredWrapKeepTheText)
{
    lv_obj_t *l = lv_label_create(lv_scr_act());
    lv_label_set_long_mode(l, LV_LABEL_LONG_CLIP);
    lv_obj_set_size(l, 30, 16);
    lv_label_set_text(l, "Clipped but kept whole");
    lv_obj_update_layout(l);
    EXPECT_STREQ(lv_label_get_text(l), "Clipped but kept whole");
    lv_point_t p = {0, 0};
    EXPECT_EQ(lv_label_get_letter_on(l, &p), 0u);
}

TEST_F(LabelTest, TextAreaSetAddGetWithMaximum)
{
    lv_obj_t *ta = lv_textarea_create(lv_scr_act());
    lv_textarea_set_text(ta, "line 1\n");
    lv_textarea_add_text(ta, "line 2");
    EXPECT_STREQ(lv_textarea_get_text(ta), "line 1\nline 2");
    lv_textarea_set_max_length(ta, 8);
    lv_textarea_add_text(ta, "xyz");
    EXPECT_STREQ(lv_textarea_get_text(ta), "line 1\nline 2");
    lv_textarea_set_text(ta, "0123456789");
    EXPECT_STREQ(lv_textarea_get_text(ta), "01234567");
}

TEST(FontTest, FreeTypeFontsFromFilesAndFailure)
{
    lv_fixture_start(320, 240, 16);
    lv_ft_info_t info = {};
    info.name = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    info.weight = 28;
    info.style = FT_FONT_STYLE_NORMAL;
    ASSERT_TRUE(lv_ft_font_init(&info));
    ASSERT_NE(info.font, nullptr);
    EXPECT_GE(lv_font_get_line_height(info.font), 28);
    // Latin, Cyrillic, CJK and Hangul all have glyphs.
    for(uint32_t c : {0x41u, 0xE9u, 0x416u, 0x4E2Du, 0x30A2u, 0xD55Cu, 0x2022u}) {
        lv_font_glyph_dsc_t g;
        EXPECT_TRUE(lv_font_get_glyph_dsc(info.font, &g, c, 0)) << std::hex << c;
        EXPECT_GT(g.adv_w, 0) << std::hex << c;
    }
    lv_ft_font_destroy(info.font);
    lv_ft_info_t bad = {};
    bad.name = "/nonexistent/font_all.ttf";
    bad.weight = 28;
    EXPECT_FALSE(lv_ft_font_init(&bad));
    EXPECT_EQ(bad.font, nullptr);
    lv_fixture_stop();
}

// The built-in sizes are Montserrat Medium once scripts/setup installed it (its widths,
// narrower than DejaVu Sans': "12.0v" is 53 pixels at 22, not 62), with Cyrillic from its
// own subset and CJK from the fallback behind it.
TEST(FontTest, BuiltInSizesAreMontserratMediumWhenInstalled)
{
    lv_fixture_start(320, 240, 16);
    if(!lv_test_montserrat_installed()) {
        lv_fixture_stop();
        GTEST_SKIP() << "Montserrat is not installed (scripts/setup): the built-in fonts are "
                     << lv_test_builtin_family();
    }
    EXPECT_EQ(std::string(lv_test_builtin_family()).rfind("Montserrat", 0), 0u) << lv_test_builtin_family();
    EXPECT_EQ(text_w("12.0v", &lv_font_montserrat_22), 53);
    EXPECT_EQ(text_w("999Kbps", &lv_font_montserrat_22), 99);
    EXPECT_EQ(text_w("CH18", &lv_font_montserrat_22), 56);
    for(uint32_t c : {0x416u, 0xDFu, 0x4E2Du, 0xD55Cu}) {
        lv_font_glyph_dsc_t g;
        EXPECT_TRUE(lv_font_get_glyph_dsc(&lv_font_montserrat_22, &g, c, 0)) << std::hex << c;
        EXPECT_GT(g.adv_w, 0) << std::hex << c;
    }
    lv_fixture_stop();
}
