// Display refresh: invalidated areas joined or kept apart, each rendered in bands of the
// draw buffer's rows with one flush per band, the last band of the last area marked,
// the refresh timer pausing while idle, and what the flush is handed.
#include "lv_fixture.h"

static std::vector<lv_area_t> areas_of(const lv_display_fixture *f)
{
    std::vector<lv_area_t> v;
    for(const flush_rec_t &r : f->flushes) v.push_back(r.area);
    return v;
}

static bool operator==(const lv_area_t &a, const lv_area_t &b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
static std::ostream &operator<<(std::ostream &os, const lv_area_t &a)
{
    return os << "(" << a.x1 << "," << a.y1 << ")-(" << a.x2 << "," << a.y2 << ")";
}

class RefrTest : public ::testing::Test {
protected:
    lv_display_fixture *f = nullptr;
    void start(lv_coord_t w, lv_coord_t h, uint32_t rows)
    {
        f = lv_fixture_start(w, h, rows);
        lv_obj_clean(lv_scr_act());
        lv_refr_now(NULL);
        f->flushes.clear();
    }
    void TearDown() override { lv_fixture_stop(); }
};

TEST_F(RefrTest, FullScreenIsFlushedInBandsOfTheBufferRows)
{
    struct {
        lv_coord_t w, h;
        uint32_t rows;
        size_t bands;
        lv_coord_t last_band_y1;
    } cases[] = {{800, 480, 64, 8, 448}, {1920, 1080, 135, 8, 945}, {1280, 720, 64, 12, 704}, {100, 50, 64, 1, 0}};
    for(auto &c : cases) {
        start(c.w, c.h, c.rows);
        lv_obj_invalidate(lv_scr_act());
        lv_refr_now(NULL);
        ASSERT_EQ(f->flushes.size(), c.bands) << c.w << "x" << c.h;
        for(size_t i = 0; i < f->flushes.size(); i++) {
            const lv_area_t &a = f->flushes[i].area;
            EXPECT_EQ(a.x1, 0);
            EXPECT_EQ(a.x2, c.w - 1);
            EXPECT_EQ(a.y1, (lv_coord_t)(i * c.rows));
            EXPECT_EQ(f->flushes[i].last, i + 1 == c.bands);
        }
        EXPECT_EQ(f->flushes.back().area.y1, c.last_band_y1);
        EXPECT_EQ(f->flushes.back().area.y2, c.h - 1);
        lv_fixture_stop();
    }
    start(10, 10, 10); // for TearDown
}

TEST_F(RefrTest, SeparateAreasAreFlushedApartAndOverlappingOnesJoined)
{
    start(800, 480, 64);
    lv_area_t a = {10, 10, 109, 109}, b = {500, 300, 599, 399}, inside = {20, 20, 30, 30};
    _lv_inv_area(f->disp, &a);
    _lv_inv_area(f->disp, &b);
    _lv_inv_area(f->disp, &inside); // already covered: dropped
    lv_refr_now(NULL);
    EXPECT_EQ(areas_of(f), (std::vector<lv_area_t>{a, b}));
    EXPECT_FALSE(f->flushes[0].last);
    EXPECT_TRUE(f->flushes[1].last);

    f->flushes.clear();
    lv_area_t c = {0, 0, 99, 99}, d = {0, 50, 99, 149}, e = {50, 50, 149, 149};
    _lv_inv_area(f->disp, &c);
    _lv_inv_area(f->disp, &d); // joined: 100x150 is less than the two together
    lv_refr_now(NULL);
    EXPECT_EQ(areas_of(f), (std::vector<lv_area_t>{{0, 0, 99, 149}}));

    f->flushes.clear();
    _lv_inv_area(f->disp, &c);
    _lv_inv_area(f->disp, &e); // 150x150 is more than the two: kept apart
    lv_refr_now(NULL);
    EXPECT_EQ(f->flushes.size(), 2u);

    f->flushes.clear();
    lv_area_t off = {900, 0, 1000, 10};
    _lv_inv_area(f->disp, &off); // off the screen
    lv_refr_now(NULL);
    EXPECT_TRUE(f->flushes.empty());
}

TEST_F(RefrTest, NarrowAreaUsesMoreRowsPerBand)
{
    start(800, 480, 64); // 51200 pixels: 256 rows of a 200-wide area
    lv_area_t a = {0, 0, 199, 479};
    _lv_inv_area(f->disp, &a);
    lv_refr_now(NULL);
    EXPECT_EQ(areas_of(f), (std::vector<lv_area_t>{{0, 0, 199, 255}, {0, 256, 199, 479}}));
}

TEST_F(RefrTest, TooManyAreasRefreshTheWholeScreen)
{
    start(800, 480, 480);
    for(int i = 0; i < LV_INV_BUF_SIZE + 1; i++) {
        lv_area_t a = {i * 20, 0, i * 20 + 5, 5};
        _lv_inv_area(f->disp, &a);
    }
    lv_refr_now(NULL);
    EXPECT_EQ(areas_of(f), (std::vector<lv_area_t>{{0, 0, 799, 479}}));
}

TEST_F(RefrTest, RefreshTimerRunsAtItsPeriodAndPausesWhenIdle)
{
    start(320, 240, 240);
    lv_timer_t *t = f->disp->refr_timer;
    lv_timer_set_period(t, 33);
    lv_test_run(100);
    EXPECT_TRUE(t->paused);
    EXPECT_TRUE(f->flushes.empty());
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    EXPECT_FALSE(t->paused);
    lv_test_run(5);
    EXPECT_EQ(f->flushes.size(), 1u); // overdue since the last run: drawn at once
    lv_obj_set_x(o, 50);
    lv_test_run(30);
    EXPECT_EQ(f->flushes.size(), 1u);
    lv_test_run(5);
    EXPECT_EQ(f->flushes.size(), 2u);
}

TEST_F(RefrTest, FlushCarriesTheScreenColourOrTransparency)
{
    start(64, 32, 32);
    lv_obj_set_style_bg_color(lv_scr_act(), lv_color_hex(0x336699), 0);
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(NULL);
    EXPECT_EQ(f->screen[5 * 64 + 7].full, 0xFF336699u);

    // A transparent screen on a display with screen_transp leaves untouched areas clear.
    f->drv.screen_transp = 1;
    lv_obj_set_style_bg_opa(lv_scr_act(), LV_OPA_TRANSP, 0);
    lv_obj_t *box = lv_obj_create(lv_scr_act());
    lv_obj_remove_style_all(box);
    lv_obj_set_style_bg_opa(box, LV_OPA_COVER, 0);
    lv_obj_set_style_bg_color(box, lv_color_hex(0xFF0000), 0);
    lv_obj_set_size(box, 10, 10);
    lv_obj_set_pos(box, 20, 5);
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(NULL);
    EXPECT_EQ(f->screen[0].full, 0x00000000u);
    EXPECT_EQ(f->screen[6 * 64 + 21].full, 0xFFFF0000u);
    EXPECT_EQ(f->screen[6 * 64 + 30].full, 0x00000000u);
}

TEST(RefrRotation, QuarterTurnsSwapTheResolution)
{
    lv_fixture_start(480, 800, 64);
    lv_disp_t *d = lv_fixture()->disp;
    EXPECT_EQ(lv_disp_get_hor_res(NULL), 480);
    d->driver->rotated = LV_DISP_ROT_90;
    EXPECT_EQ(lv_disp_get_hor_res(NULL), 800);
    EXPECT_EQ(lv_disp_get_ver_res(NULL), 480);
    d->driver->rotated = LV_DISP_ROT_180;
    EXPECT_EQ(lv_disp_get_hor_res(d), 480);
    d->driver->rotated = LV_DISP_ROT_NONE;
    lv_fixture_stop();
}
