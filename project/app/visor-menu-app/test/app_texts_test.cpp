// Texts after a language change: fonts chosen for the new script, styles rebuilt with
// them, then the shell's tab texts and the menu redraw, in that order.
#include <gtest/gtest.h>

#include <string>

#include "app_texts.h"
#include "app_hooks.h"
#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "styles.h"

static std::string calls;
void tab_bar_texts_refresh() { calls += "tabs;"; }
static void menu_refresh() { calls += "menu;"; }
static const app_hooks_t hooks = {menu_refresh, nullptr, nullptr};

TEST(AppTexts, RebuildFollowsTheLanguage)
{
    menu_display_start(1920, 1080);
    fonts_load_from("/nonexistent"); // built-in font only: the slots are checked by their log
    app_hooks_set(&hooks);
    lang_set(LANG_ZH_CN);
    fonts_select(2);
    styles_build();

    lang_set(LANG_FR);
    calls.clear();
    testing::internal::CaptureStdout();
    app_rebuild_texts();
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("[FONT] select tier=2 latin=1  title=", 0), 0u) << log;
    EXPECT_EQ(calls, "tabs;menu;");
    lv_style_value_t v;
    ASSERT_EQ(lv_style_get_prop(&styles()->style_item, LV_STYLE_TEXT_FONT, &v), LV_RES_OK);
    EXPECT_EQ(v.ptr, fonts_slots().font_medium);

    lang_set(LANG_KO);
    testing::internal::CaptureStdout();
    app_rebuild_texts();
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("[FONT] select tier=2 latin=0  title=", 0), 0u) << log;
    EXPECT_EQ(calls, "tabs;menu;tabs;menu;");
    menu_display_stop();
}
