// Shared styles and the gradient label, drawn through the recording draw context; the
// font file is missing here, so every slot is the built-in font.
#include <gtest/gtest.h>

#include "fonts.h"
#include "gradient_label.h"
#include "menu_display.h"
#include "styles.h"
#include "ui_scale.h"

static lv_style_value_t prop(const lv_style_t *st, lv_style_prop_t p)
{
    lv_style_value_t v = {};
    EXPECT_EQ(lv_style_get_prop(st, p, &v), LV_RES_OK) << lv_style_prop_get_name(p);
    return v;
}

struct MenuDisplay : testing::Test {
    void SetUp() override { menu_display_start(400, 300); }
    void TearDown() override { menu_display_stop(); }
};

TEST_F(MenuDisplay, MissingFontFileLeavesTheBuiltInFont)
{
    testing::internal::CaptureStdout();
    fonts_load_from("/nonexistent/fonts");
    fonts_select(2);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[FONT] WARN: failed to load /nonexistent/fonts/font_all.ttf @28\n"), std::string::npos);
    EXPECT_NE(log.find("[FONT] WARN: failed to load /nonexistent/fonts/font_all.ttf @160\n"), std::string::npos);
    const font_slots_t &f = fonts_slots();
    for (const lv_font_t *slot : {f.font_title, f.font_large, f.font_medium, f.font_small, f.font_caption, f.font_huge})
        EXPECT_EQ(slot, LV_FONT_DEFAULT);
}

TEST_F(MenuDisplay, StylesAreScaledAndRebuilt)
{
    fonts_select(0);
    for (int pass = 0; pass < 2; pass++) { // the second build resets and rebuilds
        ui_scale_set(pass ? 1280 : 1920, pass ? 720 : 1080);
        styles_build();
        menu_styles_t *s = styles();
        int px4 = pass ? 3 : 4, px16 = pass ? 11 : 16, px10 = pass ? 7 : 10;
        EXPECT_EQ(prop(&s->style_screen, LV_STYLE_BG_COLOR).color.full, 0xFF0F0F23u);
        EXPECT_EQ(prop(&s->style_screen, LV_STYLE_BG_OPA).num, 255);
        EXPECT_EQ(prop(&s->style_item, LV_STYLE_BG_COLOR).color.full, 0xFF868686u);
        EXPECT_EQ(prop(&s->style_item, LV_STYLE_BG_OPA).num, 76);
        EXPECT_EQ(prop(&s->style_item_selected, LV_STYLE_BG_COLOR).color.full, 0xFF9C44B0u);
        EXPECT_EQ(prop(&s->style_item_selected, LV_STYLE_BG_GRAD_COLOR).color.full, 0xFF2A1030u);
        EXPECT_EQ(prop(&s->style_item_selected, LV_STYLE_BG_GRAD_DIR).num, LV_GRAD_DIR_HOR);
        EXPECT_EQ(prop(&s->style_item_selected, LV_STYLE_BG_OPA).num, 178);
        for (const lv_style_t *row : {&s->style_item, &s->style_item_selected}) {
            EXPECT_EQ(prop(row, LV_STYLE_RADIUS).num, px4);
            EXPECT_EQ(prop(row, LV_STYLE_PAD_LEFT).num, px16);
            EXPECT_EQ(prop(row, LV_STYLE_PAD_RIGHT).num, px16);
            EXPECT_EQ(prop(row, LV_STYLE_PAD_TOP).num, px10);
            EXPECT_EQ(prop(row, LV_STYLE_PAD_BOTTOM).num, px10);
            EXPECT_EQ(prop(row, LV_STYLE_TEXT_COLOR).color.full, 0xFFFFFFFFu);
            EXPECT_EQ(prop(row, LV_STYLE_TEXT_FONT).ptr, fonts_slots().font_medium);
        }
        EXPECT_EQ(prop(&s->style_slider_main, LV_STYLE_BG_COLOR).color.full, 0xFF1E1E32u);
        EXPECT_EQ(prop(&s->style_slider_main, LV_STYLE_BORDER_COLOR).color.full, 0xFF0099FFu);
        EXPECT_EQ(prop(&s->style_slider_main, LV_STYLE_BORDER_OPA).num, 127);
        EXPECT_EQ(prop(&s->style_slider_main, LV_STYLE_BORDER_WIDTH).num, 1);
        EXPECT_EQ(prop(&s->style_slider_main, LV_STYLE_RADIUS).num, px4);
        EXPECT_EQ(prop(&s->style_slider_indicator, LV_STYLE_BG_COLOR).color.full, 0xFF009DFFu);
        EXPECT_EQ(prop(&s->style_slider_indicator, LV_STYLE_BG_GRAD_COLOR).color.full, 0xFF00CCFFu);
        EXPECT_EQ(prop(&s->style_slider_indicator, LV_STYLE_BG_GRAD_DIR).num, LV_GRAD_DIR_HOR);
        EXPECT_EQ(prop(&s->style_slider_indicator, LV_STYLE_RADIUS).num, px4);
    }
    // An object using a style sees the rebuilt values.
    lv_obj_t *row = lv_obj_create(lv_scr_act());
    lv_obj_add_style(row, &styles()->style_item, 0);
    ui_scale_set(1920, 1080);
    styles_build();
    EXPECT_EQ(lv_obj_get_style_pad_left(row, LV_PART_MAIN), 16);
}

TEST(GradientLabel, BandCountsAndColours)
{
    EXPECT_EQ(gradient_label_band_count(1), 1);
    EXPECT_EQ(gradient_label_band_count(10), 10);
    EXPECT_EQ(gradient_label_band_count(16), 16);
    EXPECT_EQ(gradient_label_band_count(200), 16);
    // mix(m) per channel: (c0 * (255 - m) + 255 * m + 128) * 32897 >> 23
    const struct {
        int i, n;
        uint32_t rgb;
    } cases[] = {
        {0, 16, 0xC070E0}, {15, 16, 0xFFFFFF}, {1, 16, 0xC47AE2}, {8, 16, 0xE2BCF1},
        {0, 1, 0xC070E0},  {0, 2, 0xC070E0},   {1, 2, 0xFFFFFF},
    };
    for (const auto &c : cases) {
        int m = c.i * 255 / (c.n - 1 > 1 ? c.n - 1 : 1);
        auto ch = [m](int c0) { return (uint32_t)(((c0 * (255 - m) + 255 * m + 128) * 32897) >> 23); };
        EXPECT_EQ(ch(192) << 16 | ch(112) << 8 | ch(224), c.rgb) << c.i << "/" << c.n; // the table itself
        EXPECT_EQ(gradient_label_band_color(c.i, c.n).full & 0xFFFFFF, c.rgb) << c.i << "/" << c.n;
    }
}

// The draw calls of text made by the gradient hooks (the label's own text is transparent).
static std::vector<lv_test_draw_rec_t> text_draws(const char *text)
{
    std::vector<lv_test_draw_rec_t> out;
    for (const auto &r : lv_test_draw_records())
        if (r.kind == "label" && r.text == text && r.opa > 0)
            out.push_back(r);
    return out;
}

TEST_F(MenuDisplay, GradientLabelDrawsBandsTopToBottom)
{
    gradient_label_t tall, small, plain;
    lv_obj_t *a = gradient_label_create(&tall, lv_scr_act(), "Tall", LV_FONT_DEFAULT, LV_ALIGN_TOP_LEFT, 10, 10);
    lv_obj_set_size(a, 120, 200);
    lv_obj_t *b = gradient_label_create(&small, lv_scr_act(), "Small", LV_FONT_DEFAULT, LV_ALIGN_TOP_LEFT, 200, 20);
    lv_obj_set_size(b, 120, 10);
    lv_obj_t *c = gradient_label_create(&plain, lv_scr_act(), "Plain", LV_FONT_DEFAULT, LV_ALIGN_TOP_LEFT, 200, 100);
    plain.plain = true;
    plain.opa = 102;
    EXPECT_EQ(tall.opa, 255);
    EXPECT_FALSE(tall.plain);
    EXPECT_EQ(lv_obj_get_style_text_opa(a, LV_PART_MAIN), LV_OPA_TRANSP);

    lv_test_draw_records_clear();
    lv_test_draw_record(true);
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);
    lv_test_draw_record(false);

    std::vector<lv_test_draw_rec_t> t = text_draws("Tall");
    ASSERT_EQ(t.size(), 16u);
    lv_area_t ca;
    lv_obj_get_content_coords(a, &ca);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(t[i].clip.y1, ca.y1 + i * 200 / 16) << i;
        EXPECT_EQ(t[i].clip.y2, i == 15 ? ca.y2 : ca.y1 + (i + 1) * 200 / 16 - 1) << i;
        EXPECT_EQ(t[i].clip.x1, ca.x1);
        EXPECT_EQ(t[i].clip.x2, ca.x2);
        EXPECT_EQ(t[i].area.y1, ca.y1); // the whole text over the content area each time
        EXPECT_EQ(t[i].color.full, gradient_label_band_color(i, 16).full) << i;
        EXPECT_EQ(t[i].opa, 255);
    }
    EXPECT_EQ(t[0].color.full & 0xFFFFFF, 0xC070E0u);
    EXPECT_EQ(t[15].color.full & 0xFFFFFF, 0xFFFFFFu);

    std::vector<lv_test_draw_rec_t> s = text_draws("Small");
    ASSERT_EQ(s.size(), 10u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(s[i].clip.y1, s[i].clip.y2) << i; // one pixel each

    std::vector<lv_test_draw_rec_t> p = text_draws("Plain");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].color.full & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(p[0].opa, 102);
    (void)c;
}

TEST_F(MenuDisplay, GradientLabelKeepsToTheClipAndSkipsEmptyText)
{
    gradient_label_t g, empty;
    lv_obj_t *a = gradient_label_create(&g, lv_scr_act(), "Clip", LV_FONT_DEFAULT, LV_ALIGN_TOP_LEFT, 0, 0);
    lv_obj_set_size(a, 100, 160);
    gradient_label_create(&empty, lv_scr_act(), "", LV_FONT_DEFAULT, LV_ALIGN_TOP_LEFT, 0, 200);
    g.opa = 0; // counts as 255
    lv_obj_update_layout(a);
    lv_area_t ca;
    lv_obj_get_content_coords(a, &ca);

    // Only the lower half on screen: the upper bands are skipped and the clip restored.
    lv_area_t clip = {0, ca.y1 + 80, 399, 299};
    lv_draw_ctx_t ctx;
    lv_test_recording_ctx_init(&ctx, &clip);
    lv_test_draw_records_clear();
    lv_event_send(a, LV_EVENT_DRAW_MAIN_END, &ctx);
    EXPECT_EQ(ctx.clip_area->y1, clip.y1);
    std::vector<lv_test_draw_rec_t> t = text_draws("Clip");
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].clip.y1, ca.y1 + 80);
    EXPECT_EQ(t[0].color.full, gradient_label_band_color(8, 16).full);
    EXPECT_EQ(t[0].opa, 255);

    lv_test_draw_records_clear();
    lv_event_send(lv_obj_get_child(lv_scr_act(), 1), LV_EVENT_DRAW_MAIN_END, &ctx);
    EXPECT_TRUE(lv_test_draw_records().empty());
}

TEST_F(MenuDisplay, ScaleFollowsTheDefaultDisplay)
{
    ui_scale_set(1920, 1080);
    testing::internal::CaptureStdout();
    ui_scale_init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ui_scale] screen 400x300  scale=0.208  font_tier=0\n");
    EXPECT_EQ(ui_scale_get().long_side, 400);
    EXPECT_EQ(ui_px(100), 21); // the smaller of 400/1920 and 300/1080
}
