// Style resolution: local over shared, newest shared first, state selectors by weight,
// inheritance of text properties only, defaults, and the default theme's look.
#include "lv_fixture.h"

using StyleTest = LvTest;

TEST_F(StyleTest, LocalBeatsSharedAndNewestSharedBeatsOlder)
{
    static lv_style_t older, newer;
    lv_style_init(&older);
    lv_style_init(&newer);
    lv_style_set_bg_color(&older, lv_color_hex(0x111111));
    lv_style_set_radius(&older, 3);
    lv_style_set_bg_color(&newer, lv_color_hex(0x222222));
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(o);
    lv_obj_add_style(o, &older, 0);
    lv_obj_add_style(o, &newer, 0);
    EXPECT_EQ(lv_obj_get_style_bg_color(o, 0).full, 0xFF222222u);
    EXPECT_EQ(lv_obj_get_style_radius(o, 0), 3);
    lv_obj_set_style_bg_color(o, lv_color_hex(0x333333), 0);
    EXPECT_EQ(lv_obj_get_style_bg_color(o, 0).full, 0xFF333333u);
    lv_obj_remove_style(o, &newer, 0);
    lv_obj_remove_local_style_prop(o, LV_STYLE_BG_COLOR, 0);
    EXPECT_EQ(lv_obj_get_style_bg_color(o, 0).full, 0xFF111111u);
    lv_obj_remove_style_all(o);
    EXPECT_EQ(lv_obj_get_style_bg_color(o, 0).full, 0xFFFFFFFFu); // default white
    lv_style_reset(&older);
    lv_style_reset(&newer);
}

TEST_F(StyleTest, PropertiesComeAndGoInASharedStyle)
{
    // Properties from the first to the last, on both sides of the 64th and next to each
    // other, set, removed and set again; the others in the style stay found throughout.
    static const lv_style_prop_t props[] = {LV_STYLE_WIDTH,       LV_STYLE_TEXT_ALIGN, LV_STYLE_RADIUS,
                                            LV_STYLE_CLIP_CORNER, LV_STYLE_OPA,        LV_STYLE_LAYOUT,
                                            (lv_style_prop_t)(_LV_STYLE_LAST_BUILT_IN_PROP - 1)};
    static lv_style_t style;
    lv_style_init(&style);
    lv_style_value_t v;
    for(size_t i = 0; i < sizeof(props) / sizeof(props[0]); i++) {
        v.num = (int32_t)i + 1;
        lv_style_set_prop(&style, props[i], v);
    }
    for(size_t i = 0; i < sizeof(props) / sizeof(props[0]); i++) {
        SCOPED_TRACE(testing::Message() << "property " << props[i]);
        ASSERT_TRUE(lv_style_remove_prop(&style, props[i]));
        EXPECT_EQ(lv_style_get_prop(&style, props[i], &v), LV_RES_INV);
        for(size_t k = 0; k < sizeof(props) / sizeof(props[0]); k++) {
            if(k == i) continue;
            ASSERT_EQ(lv_style_get_prop(&style, props[k], &v), LV_RES_OK) << "property " << props[k];
            EXPECT_EQ(v.num, (int32_t)k + 1);
        }
        v.num = (int32_t)i + 1;
        lv_style_set_prop(&style, props[i], v);
        ASSERT_EQ(lv_style_get_prop(&style, props[i], &v), LV_RES_OK);
        EXPECT_EQ(v.num, (int32_t)i + 1);
    }
    lv_style_reset(&style);
    EXPECT_EQ(lv_style_get_prop(&style, LV_STYLE_RADIUS, &v), LV_RES_INV);
}

TEST_F(StyleTest, StateSelectorsWinByWeightAndPartsAreSeparate)
{
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_set_style_border_width(o, 1, LV_STATE_DEFAULT);
    lv_obj_set_style_border_width(o, 2, LV_STATE_FOCUSED);
    lv_obj_set_style_border_width(o, 3, LV_STATE_FOCUSED | LV_STATE_PRESSED);
    lv_obj_set_style_border_width(o, 9, LV_PART_INDICATOR);
    struct {
        lv_state_t state;
        lv_coord_t expect;
    } cases[] = {{LV_STATE_DEFAULT, 1},
                 {LV_STATE_FOCUSED, 2},
                 {LV_STATE_PRESSED, 1},
                 {LV_STATE_FOCUSED | LV_STATE_PRESSED, 3},
                 {LV_STATE_FOCUSED | LV_STATE_CHECKED, 2}};
    for(auto &c : cases) {
        lv_obj_clear_state(o, LV_STATE_ANY);
        lv_obj_add_state(o, c.state);
        EXPECT_EQ(lv_obj_get_style_border_width(o, LV_PART_MAIN), c.expect) << "state " << c.state;
        EXPECT_EQ(lv_obj_get_style_border_width(o, LV_PART_INDICATOR), 9);
    }
}

TEST_F(StyleTest, TextPropertiesInheritOthersDoNot)
{
    lv_obj_t *parent = lv_obj_create(lv_scr_act());
    lv_obj_set_style_text_color(parent, lv_color_hex(0xFF0000), 0);
    lv_obj_set_style_text_letter_space(parent, 4, 0);
    lv_obj_set_style_text_font(parent, &lv_font_montserrat_24, 0);
    lv_obj_set_style_pad_top(parent, 33, 0);
    lv_obj_t *child = lv_obj_create(parent);
    lv_obj_remove_style_all(child);
    lv_obj_t *grandchild = lv_obj_create(child);
    lv_obj_remove_style_all(grandchild);
    EXPECT_EQ(lv_obj_get_style_text_color(grandchild, 0).full, 0xFFFF0000u);
    EXPECT_EQ(lv_obj_get_style_text_letter_space(grandchild, 0), 4);
    EXPECT_EQ(lv_obj_get_style_text_font(grandchild, 0), &lv_font_montserrat_24);
    EXPECT_EQ(lv_obj_get_style_pad_top(grandchild, 0), 0);
    // An inheritable property asked of another part falls back to the main part first.
    lv_obj_set_style_text_color(child, lv_color_hex(0x00FF00), 0);
    EXPECT_EQ(lv_obj_get_style_text_color(child, LV_PART_INDICATOR).full, 0xFF00FF00u);
}

TEST_F(StyleTest, DefaultsWhenNothingSetsAProperty)
{
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(o);
    EXPECT_EQ(lv_obj_get_style_bg_opa(o, 0), LV_OPA_TRANSP);
    EXPECT_EQ(lv_obj_get_style_text_opa(o, 0), LV_OPA_COVER);
    EXPECT_EQ(lv_obj_get_style_border_side(o, 0), LV_BORDER_SIDE_FULL);
    EXPECT_EQ(lv_obj_get_style_max_width(o, 0), LV_COORD_MAX);
    EXPECT_EQ(lv_obj_get_style_width(o, 0), LV_DPI_DEF);
    // The screen style gives the text colour and font to everything without one.
    EXPECT_EQ(lv_obj_get_style_text_font(o, 0), LV_FONT_DEFAULT);
    EXPECT_EQ(lv_obj_get_style_text_color(o, 0).full, 0xFF212121u);
}

TEST_F(StyleTest, ReportStyleChangeRelaysOutUsers)
{
    static lv_style_t pad;
    lv_style_init(&pad);
    lv_style_set_pad_left(&pad, 10);
    lv_obj_t *box = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(box);
    lv_obj_add_style(box, &pad, 0);
    lv_obj_t *child = lv_obj_create(box);
    lv_obj_remove_style_all(child);
    lv_obj_update_layout(box);
    lv_area_t a;
    lv_obj_get_coords(child, &a);
    EXPECT_EQ(a.x1, 10);
    lv_style_set_pad_left(&pad, 30); // shared styles change silently...
    lv_obj_update_layout(box);
    lv_obj_get_coords(child, &a);
    EXPECT_EQ(a.x1, 10);
    lv_obj_report_style_change(&pad); // ...until reported
    lv_obj_update_layout(box);
    lv_obj_get_coords(child, &a);
    EXPECT_EQ(a.x1, 30);
    lv_obj_del(box);
    lv_style_reset(&pad);
}

TEST_F(StyleTest, ColourHelpers)
{
    EXPECT_EQ(lv_color_hex(0x123456).full, 0xFF123456u);
    lv_color_t c = lv_color_make(0x12, 0x34, 0x56);
    EXPECT_EQ(c.ch.red, 0x12);
    EXPECT_EQ(c.ch.blue, 0x56);
    const uint8_t *mem = (const uint8_t *)&c; // B, G, R, A in memory
    EXPECT_EQ(mem[0], 0x56);
    EXPECT_EQ(mem[3], 0xFF);
    struct {
        uint32_t a, b;
        uint8_t mix;
        uint32_t expect;
    } mixes[] = {{0xFFFFFF, 0x000000, 255, 0xFFFFFFFF}, {0xFFFFFF, 0x000000, 0, 0xFF000000},
                 {0xFFFFFF, 0x000000, 128, 0xFF808080}, {0xFF0000, 0x0000FF, 64, 0xFF4000BF},
                 {0x10E0F0, 0x204060, 200, 0xFF13BDD1}};
    for(auto &m : mixes)
        EXPECT_EQ(lv_color_mix(lv_color_hex(m.a), lv_color_hex(m.b), m.mix).full, m.expect) << (int)m.mix;
}

struct theme_case_t {
    lv_coord_t hor, ver;
    lv_coord_t pad, gap, radius, border;
};

TEST(ThemeTest, CardLookBySizeClass)
{
    theme_case_t cases[] = {{1920, 1080, 20, 11, 10, 2}, {1280, 720, 20, 11, 10, 2}, {720, 480, 16, 10, 7, 2},
                            {320, 240, 13, 8, 5, 2}};
    for(auto &c : cases) {
        lv_fixture_start(c.hor, c.ver, 16);
        lv_obj_t *card = lv_obj_create(lv_scr_act());
        EXPECT_EQ(lv_obj_get_style_pad_left(card, 0), c.pad) << c.hor;
        EXPECT_EQ(lv_obj_get_style_pad_row(card, 0), c.gap) << c.hor;
        EXPECT_EQ(lv_obj_get_style_radius(card, 0), c.radius) << c.hor;
        EXPECT_EQ(lv_obj_get_style_border_width(card, 0), c.border) << c.hor;
        EXPECT_EQ(lv_obj_get_style_bg_color(card, 0).full, 0xFFFFFFFFu);
        EXPECT_EQ(lv_obj_get_style_border_color(card, 0).full, 0xFFE0E0E0u);
        EXPECT_EQ(lv_obj_get_style_bg_opa(lv_scr_act(), 0), LV_OPA_COVER);
        EXPECT_EQ(lv_obj_get_style_pad_left(lv_scr_act(), 0), 0);
        lv_fixture_stop();
    }
}
