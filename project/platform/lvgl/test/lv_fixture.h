// Test fixture: a fresh library with a hand-set tick and one display whose flush
// callback records every band it is handed.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "lv_test.h"
#include "lvgl.h"

struct flush_rec_t {
    lv_area_t area;
    bool last;
};

struct lv_display_fixture {
    lv_disp_draw_buf_t draw_buf;
    lv_disp_drv_t drv;
    std::vector<lv_color_t> buf1, buf2;
    lv_disp_t *disp = nullptr;
    std::vector<flush_rec_t> flushes;
    // Pixels of the whole screen as the flushes left them.
    std::vector<lv_color_t> screen;
};

// lv_init with the tick at 0 and a display of w x h whose draw buffers hold rows rows.
lv_display_fixture *lv_fixture_start(lv_coord_t w, lv_coord_t h, uint32_t rows, bool two_buffers = true);
void lv_fixture_stop(void);
lv_display_fixture *lv_fixture(void);

// A fixture class for tests that need a 1920x1080 display.
class LvTest : public ::testing::Test {
protected:
    void SetUp() override { lv_fixture_start(1920, 1080, 135); }
    void TearDown() override { lv_fixture_stop(); }
};
