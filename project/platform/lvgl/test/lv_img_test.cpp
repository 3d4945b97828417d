// Images: PNG and BMP decoders on files the test writes, descriptor sources, the
// drive letters and their result codes, the image widget's size and the cache.
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <unistd.h>

#include "lv_fixture.h"

class ImgTest : public LvTest {
protected:
    std::string dir;
    void SetUp() override
    {
        LvTest::SetUp();
        char tmpl[] = "/tmp/lv_img_test_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        LvTest::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
    // A w x h PNG of the given B,G,R,A pixels.
    std::string write_png(const char *name, int w, int h, const std::vector<uint32_t> &argb)
    {
        std::string path = dir + "/" + name;
        png_image img;
        memset(&img, 0, sizeof(img));
        img.version = PNG_IMAGE_VERSION;
        img.width = w;
        img.height = h;
        img.format = PNG_FORMAT_BGRA;
        EXPECT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, argb.data(), 0, NULL));
        return path;
    }
    std::string write_file(const char *name, const std::vector<uint8_t> &bytes)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
};

// A 3 x 2 24-bit BMP, rows bottom-up padded to 4 bytes, written out by hand.
static std::vector<uint8_t> bmp_3x2(void)
{
    std::vector<uint8_t> b = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,             // file header: size 70, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, // 3 x 2, 24 bits, no compression
        16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // bottom row (y 1): blue, green, red, padding
        0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0,
        // top row (y 0): white, black, grey, padding
        0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0};
    return b;
}

TEST_F(ImgTest, DecodersReadHeadersAndPixels)
{
    std::string png = "P:" + write_png("icon.png", 2, 2, {0xFF112233, 0x80FF0000, 0x00000000, 0xFFFFFFFF});
    std::string bmp = "A:" + write_file("optics.bmp", bmp_3x2());
    lv_img_header_t h;
    ASSERT_EQ(lv_img_decoder_get_info(png.c_str(), &h), LV_RES_OK);
    EXPECT_EQ(h.w, 2u);
    EXPECT_EQ(h.h, 2u);
    EXPECT_EQ(h.cf, LV_IMG_CF_TRUE_COLOR_ALPHA);
    ASSERT_EQ(lv_img_decoder_get_info(bmp.c_str(), &h), LV_RES_OK);
    EXPECT_EQ(h.w, 3u);
    EXPECT_EQ(h.h, 2u);
    EXPECT_EQ(h.cf, LV_IMG_CF_TRUE_COLOR);

    lv_img_decoder_dsc_t d;
    ASSERT_EQ(lv_img_decoder_open(&d, png.c_str(), lv_color_white(), 0), LV_RES_OK);
    const uint32_t *px = (const uint32_t *)d.img_data;
    EXPECT_EQ(px[0], 0xFF112233u);
    EXPECT_EQ(px[1], 0x80FF0000u);
    lv_img_decoder_close(&d);
    ASSERT_EQ(lv_img_decoder_open(&d, bmp.c_str(), lv_color_white(), 0), LV_RES_OK);
    px = (const uint32_t *)d.img_data;
    std::vector<uint32_t> got(px, px + 6);
    EXPECT_EQ(got, (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000}));
    lv_img_decoder_close(&d);
}

TEST_F(ImgTest, UnreadableSourcesGiveNoHeader)
{
    std::string png = write_png("x.png", 4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
    std::string renamed = dir + "/x.jpg";
    rename(png.c_str(), renamed.c_str());
    std::string broken = write_file("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    const std::string cases[] = {"P:" + dir + "/missing.png", "P:" + renamed, "P:" + broken, "Q:" + png, dir + "/x.jpg"};
    for(const std::string &src : cases) {
        lv_img_header_t h;
        EXPECT_EQ(lv_img_decoder_get_info(src.c_str(), &h), LV_RES_INV) << src;
        EXPECT_EQ(h.w, 0u);
    }
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_img_set_src(img, cases[0].c_str());
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 0);
    EXPECT_EQ(lv_obj_get_height(img), 0);
}

TEST_F(ImgTest, DriveLettersAndResultCodes)
{
    std::string path = write_file("data.bin", {1, 2, 3, 4, 5});
    struct {
        std::string path;
        lv_fs_res_t expect;
    } cases[] = {{"P:" + path, LV_FS_RES_OK},          {"A:" + path, LV_FS_RES_OK},
                 {"P:" + dir + "/none", LV_FS_RES_NOT_EX}, {"A:" + dir + "/none", LV_FS_RES_NOT_EX},
                 {"Z:" + path, LV_FS_RES_NOT_IMP},      {path, LV_FS_RES_INV_PARAM}};
    for(auto &c : cases) {
        lv_fs_file_t f;
        EXPECT_EQ(lv_fs_open(&f, c.path.c_str(), LV_FS_MODE_RD), c.expect) << c.path;
        if(c.expect != LV_FS_RES_OK) continue;
        uint8_t buf[8];
        uint32_t n = 0;
        EXPECT_EQ(lv_fs_seek(&f, 1, LV_FS_SEEK_SET), LV_FS_RES_OK);
        EXPECT_EQ(lv_fs_read(&f, buf, sizeof(buf), &n), LV_FS_RES_OK);
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(buf[0], 2);
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    }
    EXPECT_STREQ(lv_fs_get_ext("/a/b.c/icon.png"), "png");
    EXPECT_STREQ(lv_fs_get_ext("/a/b.c/icon"), "");
}

TEST_F(ImgTest, WidgetTakesItsSizeFromTheHeaderAndZoomKeepsLayout)
{
    std::string png = "P:" + write_png("tab.png", 40, 30, std::vector<uint32_t>(1200, 0xFF336699));
    lv_obj_t *img = lv_img_create(lv_scr_act());
    lv_img_set_src(img, png.c_str());
    lv_img_set_zoom(img, 512);
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 40);
    EXPECT_EQ(lv_obj_get_height(img), 30);
    EXPECT_STREQ((const char *)lv_img_get_src(img), png.c_str());
    lv_point_t pivot;
    lv_img_get_pivot(img, &pivot);
    EXPECT_EQ(pivot.x, 20);
    EXPECT_EQ(pivot.y, 15);
    lv_img_set_src(img, NULL);
    lv_obj_update_layout(img);
    EXPECT_EQ(lv_obj_get_width(img), 0);
}

TEST_F(ImgTest, DescriptorPixelsAreCachedUntilInvalidated)
{
    lv_display_fixture *f = lv_fixture();
    lv_obj_t *scr = lv_scr_act();
    lv_obj_clean(scr);
    std::vector<uint32_t> px(4 * 4, 0xFF0000FF); // blue
    lv_img_dsc_t dsc = {};
    dsc.header.cf = LV_IMG_CF_TRUE_COLOR;
    dsc.header.w = 4;
    dsc.header.h = 4;
    dsc.data_size = 64;
    dsc.data = (const uint8_t *)px.data();
    lv_obj_t *img = lv_img_create(scr);
    lv_img_set_src(img, &dsc);
    lv_refr_now(NULL);
    EXPECT_EQ(f->screen[1 * 1920 + 1].full, 0xFF0000FFu);
    // Same descriptor, new pixels in a new buffer: the cache still holds the old pointer.
    std::vector<uint32_t> px2(16, 0xFFFF0000);
    dsc.data = (const uint8_t *)px2.data();
    uint32_t before = lv_test_img_cache_invalidations();
    lv_img_cache_invalidate_src(&dsc);
    EXPECT_EQ(lv_test_img_cache_invalidations(), before + 1);
    lv_obj_invalidate(img);
    lv_refr_now(NULL);
    EXPECT_EQ(f->screen[1 * 1920 + 1].full, 0xFFFF0000u);
}
