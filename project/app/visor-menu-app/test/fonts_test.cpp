// Fonts: the slot table by tier and script, and the slots filled from the font file at
// its six sizes (a system font standing in for the installed one).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "fonts.h"
#include "lang.h"
#include "picture_files.h"

TEST(FontSlots, TableByTierAndScript)
{
    const struct {
        int tier;
        bool latin;
        font_sizes_t sizes;
    } cases[] = {
        {0, true, {32, 32, 28, 28, 28, 52}},   {0, false, {38, 38, 32, 28, 28, 52}},
        {1, true, {38, 32, 28, 28, 28, 160}},  {1, false, {44, 38, 32, 28, 28, 160}},
        {2, true, {44, 38, 32, 28, 28, 160}},  {2, false, {52, 44, 38, 32, 28, 160}},
        {-1, true, {32, 32, 28, 28, 28, 52}},  {3, false, {52, 44, 38, 32, 28, 160}},
    };
    for (const auto &c : cases) {
        font_sizes_t s = fonts_slot_sizes(c.tier, c.latin);
        EXPECT_EQ((std::vector<int>{s.title, s.large, s.medium, s.small, s.caption, s.huge}),
                  (std::vector<int>{c.sizes.title, c.sizes.large, c.sizes.medium, c.sizes.small, c.sizes.caption,
                                    c.sizes.huge}))
            << c.tier << " " << c.latin;
    }
}

TEST(Fonts, SlotsComeFromTheLoadedSizes)
{
    const char *system_font = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    ASSERT_EQ(access(system_font, R_OK), 0) << "scripts/setup installs fonts-noto-cjk";
    std::string dir = picture_temp_dir();
    ASSERT_EQ(symlink(system_font, (dir + "/font_all.ttf").c_str()), 0);
    lv_init();

    testing::internal::CaptureStdout();
    fonts_load_from(dir.c_str());
    fonts_load_from("/nonexistent"); // once per run
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("[FONT] loading from " + dir + "\n", 0), 0u) << log;
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    EXPECT_NE(log.find("[FONT] size 160: font=0x"), std::string::npos) << log;

    lang_set(LANG_JA);
    fonts_select(2);
    const font_slots_t &f = fonts_slots();
    EXPECT_NE(f.font_title, LV_FONT_DEFAULT);
    // Line heights grow with the pixel size: title 52 > large 44 > medium 38 > small 32 > caption 28.
    EXPECT_GT(f.font_title->line_height, f.font_large->line_height);
    EXPECT_GT(f.font_large->line_height, f.font_medium->line_height);
    EXPECT_GT(f.font_medium->line_height, f.font_small->line_height);
    EXPECT_GT(f.font_small->line_height, f.font_caption->line_height);
    EXPECT_GT(f.font_huge->line_height, f.font_title->line_height);
    const lv_font_t *cjk_title = f.font_title, *cjk_large = f.font_large;

    lang_set(LANG_EN);
    testing::internal::CaptureStdout();
    fonts_select(2);
    log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("[FONT] select tier=2 latin=1  title=0x", 0), 0u) << log;
    EXPECT_EQ(f.font_title, cjk_large); // both 44
    fonts_select(0);
    EXPECT_EQ(f.font_title, f.font_large);   // 32 and 32
    EXPECT_EQ(f.font_medium, f.font_caption); // 28 and 28
    lang_set(LANG_ZH_CN);
    fonts_select(2);
    EXPECT_EQ(f.font_title, cjk_title);

    lv_deinit();
    picture_remove_dir(dir);
}
