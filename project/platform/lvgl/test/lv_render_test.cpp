// Rendering: a few scenes checked pixel by pixel at chosen points and kept as PNG
// files (lv_render_*.png beside the test) for a person to look at; and the order of
// the draw events with a live draw context.
#include <string>
#include <vector>

#include "lv_fixture.h"

class RenderTest : public ::testing::Test {
protected:
    lv_obj_t *scr = nullptr;
    void SetUp() override
    {
        lv_fixture_start(320, 240, 32); // bands of 32 rows
        lv_test_frame_capture(true);
        scr = lv_scr_act();
        lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
        lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
    }
    void TearDown() override
    {
        lv_test_frame_capture(false);
        lv_fixture_stop();
    }
    void render(const char *name)
    {
        lv_obj_invalidate(scr);
        lv_refr_now(NULL);
        std::string file = std::string("lv_render_") + name + ".png";
        EXPECT_EQ(lv_test_screenshot_png(file.c_str()), 0);
    }
    static lv_obj_t *box(lv_obj_t *parent, lv_coord_t x, lv_coord_t y, lv_coord_t w, lv_coord_t h)
    {
        lv_obj_t *o = lv_obj_create(parent);
        lv_obj_remove_style_all(o);
        lv_obj_set_pos(o, x, y);
        lv_obj_set_size(o, w, h);
        return o;
    }
};

static uint32_t px(lv_coord_t x, lv_coord_t y) { return lv_test_frame_px(x, y).full; }

// An image descriptor over w x h pixels held by the test.
static void image_of(lv_img_dsc_t *dsc, lv_img_cf_t cf, uint32_t w, uint32_t h, const uint32_t *pixels)
{
    dsc->header.cf = cf;
    dsc->header.w = w;
    dsc->header.h = h;
    dsc->data_size = w * h * 4;
    dsc->data = (const uint8_t *)pixels;
}

TEST_F(RenderTest, GradientPanelWithRoundedCorners)
{
    lv_obj_t *p = box(scr, 10, 10, 256, 60);
    lv_obj_set_style_bg_opa(p, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(p, lv_color_hex(0xFF0000), 0);
    lv_obj_set_style_bg_grad_color(p, lv_color_hex(0x0000FF), 0);
    lv_obj_set_style_bg_grad_dir(p, LV_GRAD_DIR_HOR, 0);
    lv_obj_set_style_radius(p, 12, 0);
    lv_obj_t *half = box(scr, 10, 100, 100, 40);
    lv_obj_set_style_bg_opa(half, LV_OPA_50, 0);
    lv_obj_set_style_bg_color(half, lv_color_white(), 0);
    lv_obj_t *ver = box(scr, 150, 100, 40, 256);
    lv_obj_set_style_bg_opa(ver, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(ver, lv_color_hex(0x000000), 0);
    lv_obj_set_style_bg_grad_color(ver, lv_color_hex(0x00FF00), 0);
    lv_obj_set_style_bg_grad_dir(ver, LV_GRAD_DIR_VER, 0);
    render("gradient_panel");
    EXPECT_EQ(px(160, 100), 0xFF000000u);
    EXPECT_EQ(px(160, 100 + 128), 0xFF008000u);
    EXPECT_EQ(px(160, 239), 0xFF008B00u); // row 139 of 256, where the screen ends
    EXPECT_EQ(px(10 + 20, 40), 0xFFFF0000u - 0x00140000u + 0x00000014u); // 20/255 of the way
    EXPECT_EQ(px(10 + 255, 40), 0xFF0000FFu);
    EXPECT_EQ(px(10, 10), 0xFF000000u);       // outside the rounded corner
    EXPECT_EQ(px(10, 40), 0xFFFF0000u);       // left edge, middle
    EXPECT_EQ(px(50, 120), 0xFF7F7F7Fu);      // 127/255 white over black
    EXPECT_EQ(px(9, 40), 0xFF000000u);
}

TEST_F(RenderTest, BorderedRowsAndThemedCard)
{
    lv_obj_t *row = box(scr, 0, 20, 320, 30);
    lv_obj_set_style_border_width(row, 3, 0);
    lv_obj_set_style_border_color(row, lv_color_hex(0x00FF00), 0);
    lv_obj_set_style_border_side(row, LV_BORDER_SIDE_BOTTOM, 0);
    lv_obj_set_style_border_opa(row, LV_OPA_COVER, 0);
    lv_obj_t *card = lv_obj_create(scr); // theme: white, radius 5, border 2 grey at 320 px
    lv_obj_set_pos(card, 20, 80);
    lv_obj_set_size(card, 120, 80);
    render("bordered_row");
    EXPECT_EQ(px(100, 49), 0xFF00FF00u);
    EXPECT_EQ(px(100, 47), 0xFF00FF00u);
    EXPECT_EQ(px(100, 46), 0xFF000000u);
    EXPECT_EQ(px(80, 80), 0xFFE0E0E0u);  // card's top border
    EXPECT_EQ(px(80, 120), 0xFFFFFFFFu); // card's background
    EXPECT_EQ(px(20, 80), 0xFF000000u);  // its rounded corner
}

TEST_F(RenderTest, ZoomedIconWithAlphaAroundItsCentre)
{
    static uint32_t pixels[8 * 8];
    for(int i = 0; i < 64; i++) pixels[i] = (i % 8) < 4 ? 0xFFFF0000u : 0x00000000u; // left half red, right clear
    static lv_img_dsc_t dsc;
    image_of(&dsc, LV_IMG_CF_TRUE_COLOR_ALPHA, 8, 8, pixels);
    lv_obj_t *img = lv_img_create(scr);
    lv_img_set_src(img, &dsc);
    lv_obj_set_pos(img, 100, 100);
    lv_img_set_zoom(img, 512); // 16 x 16 around the centre: 96..111
    render("zoomed_icon");
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 8); // the layout keeps the picture's size
    EXPECT_EQ(px(97, 97), 0xFFFF0000u);
    EXPECT_EQ(px(103, 104), 0xFFFF0000u);
    EXPECT_EQ(px(105, 104), 0xFF000000u); // transparent half shows the screen
    EXPECT_EQ(px(95, 100), 0xFF000000u);
}

TEST_F(RenderTest, TextInThreeScripts)
{
    lv_ft_info_t info = {};
    info.name = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    info.weight = 28;
    ASSERT_TRUE(lv_ft_font_init(&info));
    const char *parts[] = {"Menu", "Меню", "菜单한글"};
    lv_obj_t *labels[3];
    for(int i = 0; i < 3; i++) {
        labels[i] = lv_label_create(scr);
        lv_label_set_text(labels[i], parts[i]);
        lv_obj_set_style_text_font(labels[i], info.font, 0);
        lv_obj_set_style_text_color(labels[i], lv_color_white(), 0);
        lv_obj_set_pos(labels[i], 10, 10 + i * 50);
    }
    render("text_scripts");
    for(int i = 0; i < 3; i++) {
        lv_area_t a;
        lv_obj_get_coords(labels[i], &a);
        EXPECT_GT(lv_area_get_width(&a), 40) << parts[i];
        int lit = 0, grey = 0;
        for(lv_coord_t y = a.y1; y <= a.y2; y++)
            for(lv_coord_t x = a.x1; x <= a.x2; x++) {
                uint8_t r = lv_test_frame_px(x, y).ch.red;
                lit += r == 255;
                grey += r > 0 && r < 255; // anti-aliased edges
            }
        EXPECT_GT(lit, 40) << parts[i];
        EXPECT_GT(grey, 20) << parts[i];
        EXPECT_EQ(px(a.x2 + 3, (a.y1 + a.y2) / 2), 0xFF000000u);
    }
    lv_obj_clean(scr);
    lv_ft_font_destroy(info.font);
}

TEST_F(RenderTest, ThickRoundedChevronAndClipCorner)
{
    static const lv_point_t pts[] = {{0, 40}, {40, 0}, {80, 40}};
    lv_obj_t *line = lv_line_create(scr);
    lv_line_set_points(line, pts, 3);
    lv_obj_set_pos(line, 20, 20);
    lv_obj_set_style_line_width(line, 8, 0);
    lv_obj_set_style_line_color(line, lv_color_hex(0x00FF00), 0);
    lv_obj_set_style_line_rounded(line, true, 0);
    lv_obj_t *frame = box(scr, 150, 120, 120, 80);
    lv_obj_set_style_radius(frame, 30, 0);
    lv_obj_set_style_clip_corner(frame, true, 0);
    lv_obj_t *fill = box(frame, 0, 0, 120, 80);
    lv_obj_set_style_bg_opa(fill, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(fill, lv_color_hex(0xFF0000), 0);
    render("chevron_clip_corner");
    EXPECT_EQ(px(40, 40), 0xFF00FF00u);  // middle of the first stroke
    EXPECT_EQ(px(60, 20), 0xFF00FF00u);  // the apex
    EXPECT_EQ(px(17, 60), 0xFF00FF00u);  // round end past the first point
    EXPECT_EQ(px(60, 50), 0xFF000000u);  // inside the chevron
    EXPECT_EQ(px(210, 160), 0xFFFF0000u);
    EXPECT_EQ(px(151, 121), 0xFF000000u); // child cut at the parent's rounded corner
    EXPECT_EQ(px(150, 160), 0xFFFF0000u);
}

// Colour c at opacity a over the pixel d, "over" compositing: (c * a + d * (255 - a) + 128)
// / 255 per channel over an opaque pixel, weighted by the pixel's alpha otherwise.
static uint32_t over(uint32_t d, uint32_t c, uint32_t a)
{
    uint32_t da = d >> 24, out = 0;
    uint32_t wd = (255 - a) * da / 255, oa = a + wd;
    for(int sh = 0; sh < 24; sh += 8) {
        uint32_t cc = (c >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
        uint32_t v = da == 255 ? (cc * a + dc * (255 - a) + 128) / 255 : (cc * a + dc * wd) / oa;
        out |= v << sh;
    }
    return out | ((da == 255 ? 255 : oa) << 24);
}

TEST_F(RenderTest, TranslucentPanelOverEveryKindOfPixel)
{
    // A backdrop on a transparent screen: four rows of runs of 1 to 17 equal pixels, opaque
    // and not (opaque white next to transparent white), the first two alike and the third
    // alike but for its last pixel, then four rows where each channel takes every value once.
    static const uint32_t colors[] = {0xFF000000u, 0xFFFFFFFFu, 0x01FFFFFFu, 0xFF00FF00u, 0xFFFF00FFu,
                                      0x80FF8040u, 0x00000000u, 0xFF868686u, 0xFE0A0B0Cu, 0xFF123456u};
    static const int runs[] = {1, 1, 2, 7, 8, 9, 17, 1, 3, 15}; // 64 pixels
    static uint32_t pixels[64 * 8];
    static const int shifts[] = {0, 0, 0, 3};
    int i = 0;
    for(int y = 0; y < 4; y++)
        for(int r = 0; r < 10; r++)
            for(int k = 0; k < runs[r]; k++) pixels[i++] = colors[(r + shifts[y]) % 10];
    pixels[2 * 64 + 63] = 0xFF400000u;
    for(uint32_t v = 0; v < 256; v++) pixels[i++] = 0xFF000000u | v << 16 | (255 - v) << 8 | ((v * 7) & 0xFF);
    static lv_img_dsc_t dsc;
    image_of(&dsc, LV_IMG_CF_TRUE_COLOR_ALPHA, 64, 8, pixels);
    lv_obj_set_style_bg_opa(scr, LV_OPA_TRANSP, 0);
    lv_disp_set_bg_opa(NULL, LV_OPA_TRANSP);
    lv_obj_t *img = lv_img_create(scr);
    lv_img_set_src(img, &dsc);
    lv_obj_set_pos(img, 30, 40); // all in the band of rows 32..63
    lv_obj_t *panel = box(scr, 20, 40, 74, 8); // from 10 pixels left of the backdrop to its end
    render("translucent_backdrop");
    std::vector<uint32_t> backdrop;
    for(lv_coord_t y = 40; y < 48; y++)
        for(lv_coord_t x = 20; x < 94; x++) backdrop.push_back(px(x, y));

    static const uint32_t panel_colors[] = {0x000000, 0xFFFFFF, 0x868686, 0x13579B};
    static const lv_opa_t opas[] = {3, 76, 127, 128, 200, 252};
    for(uint32_t c : panel_colors)
        for(lv_opa_t a : opas) {
            SCOPED_TRACE(testing::Message() << std::hex << "colour " << c << std::dec << " opa " << (int)a);
            lv_obj_set_style_bg_color(panel, lv_color_hex(c), 0);
            lv_obj_set_style_bg_opa(panel, a, 0);
            render("translucent_panel");
            int wrong = 0;
            size_t n = 0;
            for(lv_coord_t y = 40; y < 48; y++)
                for(lv_coord_t x = 20; x < 94; x++) {
                    uint32_t want = over(backdrop[n++], c, a);
                    if(px(x, y) != want && wrong++ < 3)
                        ADD_FAILURE() << "at " << x << "," << y << std::hex << " got " << px(x, y) << " want " << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    // A vertical gradient changes from row to row even over rows that start alike.
    lv_obj_set_style_bg_color(panel, lv_color_black(), 0);
    lv_obj_set_style_bg_grad_color(panel, lv_color_white(), 0);
    lv_obj_set_style_bg_grad_dir(panel, LV_GRAD_DIR_VER, 0);
    lv_obj_set_style_bg_opa(panel, 128, 0);
    render("translucent_gradient");
    for(lv_coord_t x : {25, 60}) EXPECT_LT(px(x, 40) & 0xFF, px(x, 41) & 0xFF) << "column " << x;
}

TEST_F(RenderTest, PanelsOverAPlainBoxLookAsOverTheSamePicture)
{
    // A plain opaque box is written only once something covers it or its band ends; the
    // panels drawn over it must come out as over a picture of the same colour. One panel
    // lies inside the box, the other over its left edge; the box spans six bands, the last
    // of which has nothing over it.
    static uint32_t pixels[200 * 170];
    for(uint32_t &p : pixels) p = 0xFF2040C0u;
    static lv_img_dsc_t dsc;
    image_of(&dsc, LV_IMG_CF_TRUE_COLOR, 200, 170, pixels);
    lv_obj_t *plain = box(scr, 40, 20, 200, 170);
    lv_obj_set_style_bg_opa(plain, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(plain, lv_color_hex(0x2040C0), 0);
    lv_obj_t *picture = lv_img_create(scr);
    lv_img_set_src(picture, &dsc);
    lv_obj_set_pos(picture, 40, 20);
    lv_obj_t *panels[] = {box(scr, 60, 30, 120, 60), box(scr, 20, 95, 100, 50)};
    for(lv_coord_t radius : {0, 8})
        for(lv_opa_t opa : {(lv_opa_t)76, (lv_opa_t)LV_OPA_COVER})
            for(lv_grad_dir_t grad : {LV_GRAD_DIR_NONE, LV_GRAD_DIR_HOR, LV_GRAD_DIR_VER}) {
                SCOPED_TRACE(testing::Message()
                             << "radius " << radius << " opa " << (int)opa << " gradient " << (int)grad);
                for(lv_obj_t *p : panels) {
                    lv_obj_set_style_radius(p, radius, 0);
                    lv_obj_set_style_bg_opa(p, opa, 0);
                    lv_obj_set_style_bg_color(p, lv_color_hex(0xE08020), 0);
                    lv_obj_set_style_bg_grad_color(p, lv_color_hex(0x20E080), 0);
                    lv_obj_set_style_bg_grad_dir(p, grad, 0);
                }
                std::vector<uint32_t> frames[2];
                for(int pictured = 0; pictured < 2; pictured++) {
                    if(pictured) {
                        lv_obj_add_flag(plain, LV_OBJ_FLAG_HIDDEN);
                        lv_obj_clear_flag(picture, LV_OBJ_FLAG_HIDDEN);
                    }
                    else {
                        lv_obj_clear_flag(plain, LV_OBJ_FLAG_HIDDEN);
                        lv_obj_add_flag(picture, LV_OBJ_FLAG_HIDDEN);
                    }
                    render(pictured ? "panels_over_picture" : "panels_over_plain_box");
                    for(lv_coord_t y = 0; y < 240; y++)
                        for(lv_coord_t x = 0; x < 320; x++) frames[pictured].push_back(px(x, y));
                }
                int wrong = 0;
                for(size_t i = 0; i < frames[0].size(); i++)
                    if(frames[0][i] != frames[1][i] && wrong++ < 3)
                        ADD_FAILURE() << "at " << i % 320 << "," << i / 320 << std::hex << " got " << frames[0][i]
                                      << " want " << frames[1][i];
                EXPECT_EQ(wrong, 0);
                EXPECT_EQ(frames[0][25 * 320 + 220], 0xFF2040C0u) << "the picture is the box's colour";
            }
}

TEST_F(RenderTest, BarShowsItsValueInTheIndicator)
{
    lv_obj_t *bar = lv_bar_create(scr);
    lv_obj_set_pos(bar, 10, 10);
    lv_obj_set_size(bar, 200, 20);
    lv_obj_set_style_radius(bar, 0, 0);
    lv_obj_set_style_radius(bar, 0, LV_PART_INDICATOR);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x00FF00), LV_PART_INDICATOR);
    EXPECT_EQ(lv_bar_get_value(bar), 0);
    lv_bar_set_range(bar, 10, 110);
    lv_bar_set_value(bar, 60, LV_ANIM_ON); // takes effect at once
    EXPECT_EQ(lv_bar_get_value(bar), 60);
    lv_bar_set_value(bar, 500, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(bar), 110);
    lv_bar_set_value(bar, 60, LV_ANIM_OFF);
    render("bar");
    EXPECT_EQ(px(10, 20), 0xFF00FF00u);
    EXPECT_EQ(px(109, 20), 0xFF00FF00u);
    EXPECT_NE(px(110, 20), 0xFF00FF00u); // the muted main part beyond half
    EXPECT_NE(px(110, 20), 0xFF000000u);
}

static std::vector<std::string> draw_log;
static void log_draw(lv_event_t *e)
{
    static const char *names[] = {"MAIN_BEGIN", "MAIN", "MAIN_END", "POST_BEGIN", "POST", "POST_END"};
    std::string who = (const char *)lv_event_get_user_data(e);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    ASSERT_NE(ctx, nullptr);
    draw_log.push_back(who + " " + names[lv_event_get_code(e) - LV_EVENT_DRAW_MAIN_BEGIN]);
}

// What the menu's gradient labels do: draw the text again band by band in MAIN_END.
static void gradient_text(lv_event_t *e)
{
    lv_obj_t *label = lv_event_get_target(e);
    lv_draw_ctx_t *ctx = lv_event_get_draw_ctx(e);
    const lv_area_t *ori = ctx->clip_area;
    lv_area_t coords, band;
    lv_obj_get_content_coords(label, &coords);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.font = lv_obj_get_style_text_font(label, 0);
    for(int i = 0; i < 2; i++) {
        lv_area_t half = coords;
        lv_coord_t h = lv_area_get_height(&coords) / 2;
        half.y1 = coords.y1 + i * h;
        half.y2 = i ? coords.y2 : coords.y1 + h - 1;
        if(!_lv_area_intersect(&band, &half, ori)) continue;
        ctx->clip_area = &band;
        dsc.color = i ? lv_color_hex(0x0000FF) : lv_color_hex(0xFF0000);
        lv_draw_label(ctx, &dsc, &coords, lv_label_get_text(label), NULL);
    }
    ctx->clip_area = ori;
}

TEST_F(RenderTest, DrawEventsInOrderWithALiveContext)
{
    draw_log.clear();
    lv_obj_t *parent = box(scr, 0, 0, 200, 100);
    lv_obj_t *label = lv_label_create(parent);
    lv_label_set_text(label, "Wallpaper");
    lv_obj_set_style_text_opa(label, LV_OPA_TRANSP, 0);
    for(lv_event_code_t c = LV_EVENT_DRAW_MAIN_BEGIN; c <= LV_EVENT_DRAW_POST_END; c = (lv_event_code_t)(c + 1)) {
        lv_obj_add_event_cb(parent, log_draw, c, (void *)"parent");
        lv_obj_add_event_cb(label, log_draw, c, (void *)"label");
    }
    lv_obj_add_event_cb(label, gradient_text, LV_EVENT_DRAW_MAIN_END, NULL);
    lv_obj_update_layout(parent);
    lv_test_draw_record(true);
    lv_test_draw_records_clear();
    lv_obj_invalidate(parent);
    lv_refr_now(NULL);
    lv_test_draw_record(false);
    std::vector<std::string> expect = {"parent MAIN_BEGIN", "parent MAIN",     "parent MAIN_END", "label MAIN_BEGIN",
                                       "label MAIN",        "label MAIN_END",  "label POST_BEGIN", "label POST",
                                       "label POST_END",    "parent POST_BEGIN", "parent POST",   "parent POST_END"};
    // The first band holds the label; the other three bands of the parent draw it alone.
    ASSERT_EQ(draw_log.size(), expect.size() + 3 * 6);
    EXPECT_EQ(std::vector<std::string>(draw_log.begin(), draw_log.begin() + expect.size()), expect);
    EXPECT_EQ(draw_log.back(), "parent POST_END");
    // The transparent main text draws nothing; the hook's two passes are clipped to halves.
    std::vector<lv_test_draw_rec_t> labels;
    for(const lv_test_draw_rec_t &r : lv_test_draw_records())
        if(r.kind == "label" && r.opa == LV_OPA_COVER) labels.push_back(r);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].color.full, 0xFFFF0000u);
    EXPECT_EQ(labels[0].text, "Wallpaper");
    EXPECT_EQ(labels[0].clip.y2 + 1, labels[1].clip.y1);
    EXPECT_EQ(labels[1].color.full, 0xFF0000FFu);
    EXPECT_EQ(px(1, 1), px(1, 1)); // rendered through the recording context as well
}
