// Position, size and flex layout against coordinates worked out by hand on a 1920x1080
// display (default theme: card padding 20, border 2, gaps 11).
#include "lv_fixture.h"

using LayoutTest = LvTest;

struct box_t {
    lv_coord_t x, y, w, h;
};

static box_t box(const lv_obj_t *o)
{
    lv_area_t a;
    lv_obj_get_coords(o, &a);
    return {a.x1, a.y1, lv_area_get_width(&a), lv_area_get_height(&a)};
}

static bool operator==(const box_t &a, const box_t &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
static std::ostream &operator<<(std::ostream &os, const box_t &b)
{
    return os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

static lv_obj_t *bare(lv_obj_t *parent, lv_coord_t w, lv_coord_t h)
{
    lv_obj_t *o = lv_obj_create(parent);
    lv_obj_remove_style_all(o);
    lv_obj_set_size(o, w, h);
    return o;
}

TEST_F(LayoutTest, AlignmentInsideTheParentsContentBox)
{
    // A themed card at (100,50) 400x300: content box starts 22 px in, 356 x 256.
    lv_obj_t *card = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(card, 100, 50);
    lv_obj_set_size(card, 400, 300);
    struct {
        lv_align_t align;
        lv_coord_t x, y;
        box_t expect;
    } cases[] = {
        {LV_ALIGN_DEFAULT, 0, 0, {122, 72, 50, 40}},      {LV_ALIGN_TOP_LEFT, 7, 9, {129, 81, 50, 40}},
        {LV_ALIGN_TOP_MID, 0, 0, {122 + 153, 72, 50, 40}}, {LV_ALIGN_TOP_RIGHT, 0, 0, {122 + 306, 72, 50, 40}},
        {LV_ALIGN_LEFT_MID, 0, 0, {122, 72 + 108, 50, 40}}, {LV_ALIGN_CENTER, 0, 0, {122 + 153, 72 + 108, 50, 40}},
        {LV_ALIGN_RIGHT_MID, -5, 3, {122 + 301, 72 + 111, 50, 40}},
        {LV_ALIGN_BOTTOM_LEFT, 0, 0, {122, 72 + 216, 50, 40}},
        {LV_ALIGN_BOTTOM_MID, 0, -10, {122 + 153, 72 + 206, 50, 40}},
        {LV_ALIGN_BOTTOM_RIGHT, -5, -5, {122 + 301, 72 + 211, 50, 40}},
    };
    for(auto &c : cases) {
        lv_obj_t *o = bare(card, 50, 40);
        lv_obj_align(o, c.align, c.x, c.y);
        lv_obj_update_layout(o);
        EXPECT_EQ(box(o), c.expect) << "align " << (int)c.align;
        EXPECT_EQ(lv_obj_get_x(o), c.expect.x - 122);
        lv_obj_del(o);
    }
}

TEST_F(LayoutTest, SizesInPixelsPercentOfContentAndContent)
{
    lv_obj_t *card = lv_obj_create(lv_scr_act());
    lv_obj_set_size(card, 400, 300); // content 356 x 256
    lv_obj_t *plain = lv_obj_create(lv_scr_act());
    lv_obj_t *pct = bare(card, LV_PCT(50), LV_PCT(25));
    // Border width counts on both sides even when only the left side is drawn.
    lv_obj_t *side = bare(lv_scr_act(), 200, 100);
    lv_obj_set_style_border_width(side, 12, 0);
    lv_obj_set_style_border_side(side, LV_BORDER_SIDE_LEFT, 0);
    lv_obj_t *side_child = bare(side, LV_PCT(100), 10);
    // Content size: the children's extent plus padding.
    lv_obj_t *fit = bare(lv_scr_act(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(fit, 5, 0);
    lv_obj_t *inner = bare(fit, 30, 40);
    lv_obj_set_pos(inner, 10, 20);
    lv_obj_update_layout(card);
    EXPECT_EQ(lv_obj_get_width(plain), LV_DPI_DEF);
    EXPECT_EQ(lv_obj_get_height(plain), LV_DPI_DEF);
    EXPECT_EQ(box(pct), (box_t{22, 22, 178, 64}));
    EXPECT_EQ(lv_obj_get_content_width(side), 176);
    EXPECT_EQ(box(side_child), (box_t{12, 12, 176, 10}));
    EXPECT_EQ(box(fit), (box_t{0, 0, 50, 70}));
    EXPECT_EQ(box(inner), (box_t{15, 25, 30, 40}));

    // Centred children count at offset 0 only; their offset would make the size chase them.
    lv_obj_t *fit2 = bare(lv_scr_act(), LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    lv_obj_set_style_pad_all(fit2, 5, 0);
    lv_obj_t *mid = bare(fit2, 30, 40);
    lv_obj_center(mid);
    lv_obj_t *shifted = bare(fit2, 90, 90);
    lv_obj_align(shifted, LV_ALIGN_CENTER, 10, 10);
    lv_obj_update_layout(fit2);
    EXPECT_EQ(lv_obj_get_width(fit2), 40);
    EXPECT_EQ(lv_obj_get_height(fit2), 50);
}

TEST_F(LayoutTest, LayoutIsLazyUntilUpdated)
{
    lv_obj_t *o = bare(lv_scr_act(), 10, 10);
    lv_obj_update_layout(o);
    lv_obj_set_pos(o, 300, 200);
    EXPECT_EQ(box(o).x, 0);
    lv_obj_update_layout(o);
    EXPECT_EQ(box(o), (box_t{300, 200, 10, 10}));
    lv_obj_set_width(o, 77);
    lv_refr_now(NULL); // a refresh brings the layout up to date too
    EXPECT_EQ(box(o).w, 77);
}

TEST_F(LayoutTest, AlignToAnotherObjectIsOneTime)
{
    lv_obj_t *base = bare(lv_scr_act(), 200, 100);
    lv_obj_set_pos(base, 500, 500);
    lv_obj_t *up = bare(lv_scr_act(), 20, 10);
    lv_obj_t *down = bare(lv_scr_act(), 20, 10);
    lv_obj_align_to(up, base, LV_ALIGN_OUT_TOP_MID, 0, -6);
    lv_obj_align_to(down, base, LV_ALIGN_OUT_BOTTOM_MID, 0, 6);
    lv_obj_update_layout(up);
    EXPECT_EQ(box(up), (box_t{590, 484, 20, 10}));
    EXPECT_EQ(box(down), (box_t{590, 606, 20, 10}));
    lv_obj_set_pos(base, 0, 0);
    lv_obj_update_layout(up);
    EXPECT_EQ(box(up).x, 590);
}

struct flex_case_t {
    const char *name;
    lv_flex_flow_t flow;
    lv_flex_align_t main, cross;
    lv_coord_t gap;
    std::vector<box_t> items; // w, h in; expected boxes out
    std::vector<uint8_t> grow;
    std::vector<lv_obj_flag_t> flags;
    std::vector<box_t> expect;
};

TEST_F(LayoutTest, FlexPlacesChildrenInTracks)
{
    const lv_obj_flag_t H = LV_OBJ_FLAG_HIDDEN, F = LV_OBJ_FLAG_FLOATING;
    flex_case_t cases[] = {
        {"row start", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 10,
         {{0, 0, 100, 50}, {0, 0, 100, 30}, {0, 0, 100, 50}}, {}, {},
         {{0, 0, 100, 50}, {110, 0, 100, 30}, {220, 0, 100, 50}}},
        {"row centred", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, 10,
         {{0, 0, 100, 50}, {0, 0, 100, 30}, {0, 0, 100, 50}}, {}, {},
         {{140, 0, 100, 50}, {250, 10, 100, 30}, {360, 0, 100, 50}}},
        {"row end", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_END, 0,
         {{0, 0, 100, 50}, {0, 0, 100, 30}}, {}, {}, {{400, 0, 100, 50}, {500, 20, 100, 30}}},
        {"row space between", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_START, 0,
         {{0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}}, {}, {},
         {{0, 0, 100, 50}, {250, 0, 100, 50}, {500, 0, 100, 50}}},
        {"row grow", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 0,
         {{0, 0, 100, 20}, {0, 0, 10, 20}, {0, 0, 10, 20}}, {0, 1, 1}, {},
         {{0, 0, 100, 20}, {100, 0, 250, 20}, {350, 0, 250, 20}}},
        {"row grow 1:3 with gap", LV_FLEX_FLOW_ROW, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 20,
         {{0, 0, 10, 20}, {0, 0, 10, 20}}, {1, 3}, {}, {{0, 0, 145, 20}, {165, 0, 435, 20}}},
        {"column skips hidden and floating", LV_FLEX_FLOW_COLUMN, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 0,
         {{0, 0, 50, 40}, {0, 0, 50, 40}, {0, 0, 50, 40}, {0, 0, 50, 40}}, {}, {0, H, F, 0},
         {{0, 0, 50, 40}, {0, 0, 50, 40}, {0, 0, 50, 40}, {0, 40, 50, 40}}},
        {"column grow equal heights", LV_FLEX_FLOW_COLUMN, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 0,
         {{0, 0, 50, 1}, {0, 0, 50, 1}, {0, 0, 50, 1}}, {1, 1, 1}, {},
         {{0, 0, 50, 33}, {0, 33, 50, 33}, {0, 66, 50, 34}}}, // the rest goes to the last
        {"row wrap", LV_FLEX_FLOW_ROW_WRAP, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, 0,
         {{0, 0, 250, 30}, {0, 0, 250, 30}, {0, 0, 250, 40}}, {}, {},
         {{0, 0, 250, 30}, {250, 0, 250, 30}, {0, 30, 250, 40}}},
    };
    for(auto &c : cases) {
        lv_obj_t *cont = bare(lv_scr_act(), 600, 100);
        lv_obj_set_flex_flow(cont, c.flow);
        lv_obj_set_flex_align(cont, c.main, c.cross, LV_FLEX_ALIGN_START);
        lv_obj_set_style_pad_gap(cont, c.gap, 0);
        std::vector<lv_obj_t *> kids;
        for(size_t i = 0; i < c.items.size(); i++) {
            lv_obj_t *k = bare(cont, c.items[i].w, c.items[i].h);
            if(i < c.grow.size() && c.grow[i]) lv_obj_set_flex_grow(k, c.grow[i]);
            if(i < c.flags.size() && c.flags[i]) lv_obj_add_flag(k, c.flags[i]);
            kids.push_back(k);
        }
        lv_obj_update_layout(cont);
        for(size_t i = 0; i < kids.size(); i++) EXPECT_EQ(box(kids[i]), c.expect[i]) << c.name << " item " << i;
        lv_obj_del(cont);
    }
}

TEST_F(LayoutTest, ThemedFlexColumnUsesPaddingAndGaps)
{
    lv_obj_t *col = lv_obj_create(lv_scr_act());
    lv_obj_set_size(col, 300, LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
    lv_obj_t *a = bare(col, LV_PCT(100), 30);
    lv_obj_t *b = bare(col, LV_PCT(100), 30);
    lv_obj_update_layout(col);
    EXPECT_EQ(box(a), (box_t{22, 22, 256, 30}));
    EXPECT_EQ(box(b), (box_t{22, 22 + 30 + 11, 256, 30}));
    EXPECT_EQ(lv_obj_get_height(col), 22 + 30 + 11 + 30 + 22);
}

TEST_F(LayoutTest, ScrollToViewAndSnapStart)
{
    lv_obj_t *list = bare(lv_scr_act(), 200, 100);
    lv_obj_add_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_t *rows[6];
    for(auto &r : rows) r = bare(list, 200, 40);
    lv_obj_scroll_to_view(rows[3], LV_ANIM_OFF); // bottom 160 > 100: scroll by 60
    EXPECT_EQ(lv_obj_get_scroll_y(list), 60);
    EXPECT_EQ(box(rows[3]).y, 60);
    EXPECT_EQ(lv_obj_get_scroll_bottom(list), 240 - 100 - 60);
    lv_obj_scroll_to_view(rows[0], LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_START);
    lv_obj_scroll_to_view(rows[2], LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 80);
    EXPECT_EQ(box(rows[2]).y, 0);
    lv_obj_scroll_to_y(list, 0, LV_ANIM_OFF);
    EXPECT_EQ(box(rows[0]).y, 0);
    // Without SCROLLABLE on the parent nothing moves.
    lv_obj_clear_flag(list, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_scroll_to_view(rows[5], LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
}

TEST_F(LayoutTest, ScrollToStopsAtTheEndsOfTheContent)
{
    // 240 of content in a 200 x 100 box: scrolls 0..140 down; 80 of content: not at all.
    struct scroll_case_t {
        const char *name;
        int rows;
        lv_coord_t from, to, want;
    } cases[] = {
        {"above the top", 6, 0, -40, 0},     {"above the top, scrolled", 6, 60, -1, 0}, {"top", 6, 60, 0, 0},
        {"inside", 6, 0, 60, 60},            {"end", 6, 0, 140, 140},                   {"past the end", 6, 0, 141, 140},
        {"far past the end", 6, 60, 900, 140}, {"short content", 2, 0, 30, 0},         {"short, above", 2, 0, -30, 0},
    };
    for(const scroll_case_t &c : cases) {
        for(lv_flex_flow_t flow : {LV_FLEX_FLOW_COLUMN, LV_FLEX_FLOW_ROW}) {
            bool ver = flow == LV_FLEX_FLOW_COLUMN;
            SCOPED_TRACE(testing::Message() << c.name << (ver ? " (y)" : " (x)"));
            lv_obj_t *list = bare(lv_scr_act(), ver ? 200 : 100, ver ? 100 : 200);
            lv_obj_add_flag(list, LV_OBJ_FLAG_SCROLLABLE);
            lv_obj_set_flex_flow(list, flow);
            std::vector<lv_obj_t *> rows;
            for(int i = 0; i < c.rows; i++) rows.push_back(bare(list, ver ? 200 : 40, ver ? 40 : 200));
            lv_obj_update_layout(list);
            if(ver) lv_obj_scroll_to_y(list, c.from, LV_ANIM_OFF);
            else lv_obj_scroll_to_x(list, c.from, LV_ANIM_OFF);
            if(ver) lv_obj_scroll_to_y(list, c.to, LV_ANIM_OFF);
            else lv_obj_scroll_to_x(list, c.to, LV_ANIM_OFF);
            EXPECT_EQ(ver ? lv_obj_get_scroll_y(list) : lv_obj_get_scroll_x(list), c.want);
            EXPECT_EQ(ver ? lv_obj_get_scroll_bottom(list) : lv_obj_get_scroll_right(list), c.rows * 40 - 100 - c.want);
            EXPECT_EQ(ver ? box(rows[0]).y : box(rows[0]).x, -c.want);
            lv_obj_del(list);
        }
    }
}
