// The menu's toast and delete dialog in every UI language: the dialog's title, question
// and buttons, the toast's "Back", the player's messages per exit status, and the
// question drawn readable inside its row at both panel sizes.
#include "app_dialogs.h"
#include "app_state.h"
#include "diopter_motor.h"
#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "player_launch.h"
#include "styles.h"
#include "ui_scale.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// The label texts on the top layer, depth first.
static void texts_under(lv_obj_t *obj, std::vector<std::string> &out)
{
    if (lv_obj_check_type(obj, &lv_label_class))
        out.push_back(lv_label_get_text(obj));
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++)
        texts_under(lv_obj_get_child(obj, (int32_t)i), out);
}

static std::vector<std::string> overlay_texts()
{
    std::vector<std::string> out;
    texts_under(lv_layer_top(), out);
    return out;
}

class AppDialogs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        menu_display_start(1920, 1080);
        fonts_load();
        fonts_select(2);
        styles_build();
    }
    void TearDown() override
    {
        sd_toast_dismiss();
        del_dialog_dismiss();
        lang_set(LANG_EN);
        menu_display_stop();
    }
};

TEST_F(AppDialogs, OverlaysSpeakTheUiLanguage)
{
    const struct {
        int status; // wait status of the player
        bool in_use;
        int text;   // -1: no toast
    } endings[] = {
        {W_EXITCODE(2, 0), false, 147}, {W_EXITCODE(2, 0), true, 147}, {W_EXITCODE(3, 0), false, 149},
        {W_EXITCODE(3, 0), true, 148},  {W_EXITCODE(0, 0), false, -1}, {W_EXITCODE(1, 0), false, -1},
        {SIGKILL, false, -1},
    };
    for (int32_t lang = 0; lang <= LANG_IT; lang++) {
        SCOPED_TRACE(lang_name(lang));
        const char *const *table = lang_table(lang);
        lang_set(lang);
        del_dialog_show(0);
        EXPECT_EQ(overlay_texts(), (std::vector<std::string>{table[142], table[143], table[26], table[72]}));
        del_dialog_dismiss();
        for (const auto &e : endings) {
            const char *msg = player_exit_message(e.status, e.in_use);
            if (e.text < 0) {
                EXPECT_EQ(msg, nullptr) << e.status;
                continue;
            }
            ASSERT_NE(msg, nullptr) << e.status;
            EXPECT_STREQ(msg, table[e.text]) << e.status;
            sd_toast_show(msg);
            EXPECT_EQ(overlay_texts(), (std::vector<std::string>{table[e.text], table[27]}));
            sd_toast_dismiss();
        }
    }
}

static bool area_inside(const lv_area_t &in, const lv_area_t &out)
{
    return in.x1 >= out.x1 && in.y1 >= out.y1 && in.x2 <= out.x2 && in.y2 <= out.y2;
}

static std::string area_text(const lv_area_t &a)
{
    return std::to_string(a.x1) + "," + std::to_string(a.y1) + " - " + std::to_string(a.x2) + "," +
           std::to_string(a.y2);
}

// The question is drawn in white, as the toast's text, and every line of it lies between
// its row's top and the row's bottom border, also where it wraps (German and French at
// 1280 x 720); the four rows follow each other inside the box, and the box stays on the
// screen.
TEST_F(AppDialogs, QuestionIsWhiteAndInsideItsRowAtBothSizes)
{
    const struct {
        lv_coord_t w, h;
    } sizes[] = {{1920, 1080}, {1280, 720}};
    for (const auto &size : sizes) {
        menu_display_stop();
        menu_display_start(size.w, size.h);
        fonts_load();
        fonts_select(ui_scale_get().font_tier);
        styles_build();
        for (int32_t lang = 0; lang <= LANG_IT; lang++) {
            SCOPED_TRACE(std::string(lang_name(lang)) + " at " + std::to_string(size.w));
            lang_set(lang);
            del_dialog_show(0);
            lv_obj_t *overlay = lv_obj_get_child(lv_layer_top(), -1);
            lv_obj_t *box = lv_obj_get_child(overlay, 0);
            ASSERT_EQ(lv_obj_get_child_cnt(box), 4u);
            lv_test_draw_records_clear();
            lv_test_draw_record(true);
            lv_obj_invalidate(lv_scr_act());
            lv_refr_now(nullptr);
            lv_test_draw_record(false);

            lv_area_t screen = {0, 0, (lv_coord_t)(size.w - 1), (lv_coord_t)(size.h - 1)}, box_area, inner;
            lv_obj_get_coords(box, &box_area);
            EXPECT_TRUE(area_inside(box_area, screen)) << area_text(box_area);
            inner = {(lv_coord_t)(box_area.x1 + 2), (lv_coord_t)(box_area.y1 + 2), (lv_coord_t)(box_area.x2 - 2),
                     (lv_coord_t)(box_area.y2 - 2)};
            lv_coord_t below = inner.y1;
            for (uint32_t i = 0; i < 4; i++) {
                lv_area_t row;
                lv_obj_get_coords(lv_obj_get_child(box, (int32_t)i), &row);
                EXPECT_GE(row.y1, below) << "row " << i;
                EXPECT_TRUE(area_inside(row, inner)) << "row " << i << ": " << area_text(row);
                below = row.y2 + 1;
            }
            lv_area_t row;
            lv_obj_get_coords(lv_obj_get_child(box, 1), &row);
            row.y2 -= 1; // the bottom border
            const char *ask = lang_table(lang)[143];
            int drawn = 0;
            for (const lv_test_draw_rec_t &r : lv_test_draw_records()) {
                if (r.kind != "label" || r.text != ask)
                    continue;
                drawn++;
                EXPECT_TRUE(lv_color_eq(r.color, lv_color_hex(0xFFFFFF))) << std::hex << lv_color_to32(r.color);
                EXPECT_TRUE(area_inside(r.area, row)) << area_text(r.area) << " in row " << area_text(row);
            }
            EXPECT_EQ(drawn, 1);
            del_dialog_dismiss();
        }
    }
}

// The toast and the delete dialog end with the menu: the diopter screen (OK held) and
// wallpaper mode (BACK held) each dismiss an open one.
TEST_F(AppDialogs, DiopterAndWallpaperDismissAnOpenOverlay)
{
    const struct {
        const char *what;
        void (*enter)();
    } screens[] = {{"diopter", app_enter_diopter}, {"wallpaper", enter_wallpaper}};
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.what);
        sd_toast_show("x");
        screen.enter();
        EXPECT_FALSE(sd_toast_open());
        EXPECT_EQ(overlay_texts(), std::vector<std::string>{});
        app_request_exit();
        del_dialog_show(0);
        screen.enter();
        EXPECT_FALSE(del_dialog_open());
        EXPECT_EQ(overlay_texts(), std::vector<std::string>{});
        app_request_exit();
    }
    diopter_motor_stop();
    app_state_reset();
}
