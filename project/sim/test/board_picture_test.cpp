// The board's pictures: the raw icon file's bytes, and every picture file the screen
// programs load, present after the tree is laid out, at its size and format, and
// showing something.
#include "board.h"
#include "board_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The picture at path as RGBA (PNG, or the raw icon format for ".bgra"); false when unreadable.
bool load(const std::string &path, int *w, int *h, std::vector<uint8_t> &rgba)
{
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".bgra") == 0) {
        std::string d = read_all(path);
        if (d.size() < 8)
            return false;
        const uint8_t *b = (const uint8_t *)d.data();
        *w = (int)(b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24);
        *h = (int)(b[4] | b[5] << 8 | b[6] << 16 | (uint32_t)b[7] << 24);
        if (d.size() != 8 + (size_t)*w * *h * 4)
            return false;
        rgba.resize((size_t)*w * *h * 4);
        for (size_t p = 0; p < (size_t)*w * *h; p++) {
            rgba[p * 4 + 0] = b[8 + p * 4 + 2];
            rgba[p * 4 + 1] = b[8 + p * 4 + 1];
            rgba[p * 4 + 2] = b[8 + p * 4 + 0];
            rgba[p * 4 + 3] = b[8 + p * 4 + 3];
        }
        return true;
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    img.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(img));
    *w = (int)img.width;
    *h = (int)img.height;
    return png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr) != 0;
}

int opaque_count(const std::vector<uint8_t> &rgba)
{
    int n = 0;
    for (size_t i = 3; i < rgba.size(); i += 4)
        n += rgba[i] >= 128;
    return n;
}

class BoardPictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/board_picture_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(board_init_tree(root, VQ_BOARD_NODES_DIR), 0);
    }
    static void TearDownTestSuite() { EXPECT_EQ(system(("rm -rf " + root).c_str()), 0); }
    static std::string root;
};
std::string BoardPictures::root;
}

TEST(BoardPicture, RawIconFileIsSizesThenBgraPixels)
{
    // Two pixels: opaque red, then half-transparent blue-green.
    std::vector<uint8_t> rgba = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x80, 0x40, 0x7F};
    char tmpl[] = "/tmp/board_bgra_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/two.bgra";
    ASSERT_EQ(board_write_bgra(path, 2, 1, rgba), 0);
    const std::string want("\x02\x00\x00\x00\x01\x00\x00\x00"
                           "\x00\x00\xFF\xFF"
                           "\x40\x80\x00\x7F",
                           16);
    EXPECT_EQ(read_all(path), want);
    EXPECT_EQ(system((std::string("rm -rf ") + tmpl).c_str()), 0);
}

TEST_F(BoardPictures, EveryIconTheScreenProgramsLoadIsDrawn)
{
    struct row {
        const char *path;
        int w, h;
    };
    const row rows[] = {
        {"/oem/usr/share/visor-menu-app/ic_live.png", 48, 48},
        {"/oem/usr/share/visor-menu-app/ic_record.png", 48, 48},
        {"/oem/usr/share/visor-menu-app/ic_video.png", 48, 48},
        {"/oem/usr/share/visor-menu-app/ic_system.png", 48, 48},
        {"/oem/usr/share/visor-menu-app/ic_switch_on.png", 72, 40},
        {"/oem/usr/share/visor-menu-app/ic_switch_off.png", 72, 40},
        {"/oem/usr/share/visor-menu-app/ic_signal_0.png", 48, 40},
        {"/oem/usr/share/visor-menu-app/ic_signal_4.png", 48, 40},
        {"/oem/usr/share/hud_app/ic_drone.png", 80, 80},
        {"/oem/usr/share/hud_app/ic_signal_0.png", 64, 48},
        {"/oem/usr/share/hud_app/ic_signal_1.png", 64, 48},
        {"/oem/usr/share/hud_app/ic_signal_2.png", 64, 48},
        {"/oem/usr/share/hud_app/ic_signal_3.png", 64, 48},
        {"/oem/usr/share/hud_app/ic_signal_4.png", 64, 48},
        {"/oem/usr/share/hud_app/ic_link.png", 48, 40},
        {"/oem/usr/share/hud_app/ic_time.png", 40, 40},
        {"/oem/usr/share/hud_app/ic_location.png", 40, 40},
        {"/oem/usr/share/hud_app/ic_mask.png", 100, 56},
        {"/oem/usr/share/hud_app/ic_sdcard.png", 40, 40},
        {"/oem/usr/share/hud_app/ic_sdcard_low_mem.png", 40, 40},
        {"/oem/usr/share/hud_app/ic_recording.png", 40, 40},
        {"/oem/usr/share/hud_app/ic_power.png", 48, 40},
        {"/oem/usr/share/hud_app/ic_power_low.png", 48, 40},
        {"/oem/usr/share/dvr_player/play.bgra", 160, 160},
        {"/oem/usr/share/dvr_player/forward.bgra", 160, 160},
        {"/oem/usr/share/dvr_player/back.bgra", 160, 160},
    };
    for (const row &r : rows) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(load(root + r.path, &w, &h, rgba)) << r.path;
        EXPECT_EQ(w, r.w) << r.path;
        EXPECT_EQ(h, r.h) << r.path;
        int opaque = opaque_count(rgba);
        EXPECT_GT(opaque, w * h / 20) << r.path << ": a pictogram, not an empty picture";
        EXPECT_LT(opaque, w * h) << r.path << ": on a transparent ground, not a square";
    }
}

TEST_F(BoardPictures, PicturesTellTheirStatesApart)
{
    auto pixels = [](const std::string &path) {
        int w, h;
        std::vector<uint8_t> rgba;
        EXPECT_TRUE(load(path, &w, &h, rgba)) << path;
        return rgba;
    };
    // More lit bars with every signal level: the white share rises.
    int last = -1;
    for (int level = 0; level <= 4; level++) {
        std::vector<uint8_t> px = pixels(root + "/oem/usr/share/hud_app/ic_signal_" + std::to_string(level) + ".png");
        int white = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            white += px[i] > 240 && px[i + 1] > 240 && px[i + 2] > 240 && px[i + 3] > 240;
        EXPECT_GT(white, last) << level;
        last = white;
    }
    const std::string menu = root + "/oem/usr/share/visor-menu-app/", player = root + "/oem/usr/share/dvr_player/";
    EXPECT_NE(pixels(menu + "ic_switch_on.png"), pixels(menu + "ic_switch_off.png"));
    EXPECT_NE(pixels(player + "forward.bgra"), pixels(player + "back.bgra"));
    EXPECT_NE(pixels(root + "/oem/usr/share/hud_app/ic_power.png"), pixels(root + "/oem/usr/share/hud_app/ic_power_low.png"));
}
