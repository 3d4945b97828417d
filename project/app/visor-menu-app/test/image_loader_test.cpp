// The image loader: decode and scale to the size asked for, the LVGL descriptor over the
// pixels, and the refusals with their log lines.
#include <gtest/gtest.h>

#include "image_loader.h"
#include "picture_files.h"
#include "rga_stub.h"
#include "stub_fail.h"

#include <png.h>

struct LoaderFiles : testing::Test {
    std::string dir;
    void SetUp() override { dir = picture_temp_dir(); }
    void TearDown() override { picture_remove_dir(dir); }
    std::string path(const char *name) { return dir + "/" + name; }
};

TEST_F(LoaderFiles, DecodesScalesAndWraps)
{
    // 4 x 2 RGB: left half red, right half blue; scaled to 2 x 1 it is one red, one blue pixel.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            rgb.insert(rgb.end(), {(uint8_t)(x < 2 ? 255 : 0), 0, (uint8_t)(x < 2 ? 0 : 255)});
    ASSERT_EQ(picture_write_png(path("p.png"), 4, 2, PNG_COLOR_TYPE_RGB, 8, rgb), 0);
    thumbnail_image_t img;
    testing::internal::CaptureStdout();
    ASSERT_EQ(thumbnail_load(path("p.png").c_str(), 2, 1, &img), 0);
    std::string log = testing::internal::GetCapturedStdout();
    // The copier takes no job below 2 x 2 pixels: the software path scales.
    EXPECT_EQ(log.rfind("[THUMB] imcheck failed: ", 0), 0u) << log;
    EXPECT_NE(log.find("\n[THUMB] RGA resize failed, using software fallback\n"), std::string::npos) << log;
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.src_width, 4);
    EXPECT_EQ(img.src_height, 2);
    EXPECT_EQ(img.dsc.header.cf, LV_IMG_CF_TRUE_COLOR);
    EXPECT_EQ(img.dsc.header.w, 2u);
    EXPECT_EQ(img.dsc.header.h, 1u);
    EXPECT_EQ(img.dsc.data_size, 8u);
    EXPECT_EQ(img.dsc.data, img.pixels);
    EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + 8), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
    thumbnail_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.dsc.data, nullptr);
    thumbnail_free(&img); // safe on an empty image
    thumbnail_free(nullptr);

    ASSERT_EQ(picture_write_jpeg(path("p.jpg"), 32, 16, std::vector<uint8_t>(32 * 16 * 3, 90)), 0);
    rga_stub_stats_t before, after;
    rga_stub_stats(&before);
    testing::internal::CaptureStdout();
    ASSERT_EQ(thumbnail_load(path("p.jpg").c_str(), 144, 144, &img), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // the copier scaled it
    rga_stub_stats(&after);
    EXPECT_EQ(after.resized, before.resized + 1);
    EXPECT_EQ(img.dsc.data_size, 82944u);
    EXPECT_NEAR(img.pixels[144 * 144 * 4 - 2], 90, 3);
    EXPECT_EQ(img.pixels[144 * 144 * 4 - 1], 255);
    thumbnail_free(&img);
}

TEST_F(LoaderFiles, CopierFailureFallsBackToSoftware)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; i++)
        rgb.insert(rgb.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i * 16), 7});
    ASSERT_EQ(picture_write_png(path("p.png"), 4, 4, PNG_COLOR_TYPE_RGB, 8, rgb), 0);
    for (const char *fail : {"imresize", "imcheck"}) {
        ASSERT_EQ(stub_fail_set(fail), 0);
        thumbnail_image_t img;
        testing::internal::CaptureStdout();
        ASSERT_EQ(thumbnail_load(path("p.png").c_str(), 2, 2, &img), 0);
        std::string log = testing::internal::GetCapturedStdout();
        stub_fail_set(nullptr);
        EXPECT_EQ(log.rfind(std::string("[THUMB] ") + fail + " failed: ", 0), 0u) << log;
        EXPECT_NE(log.find("[THUMB] RGA resize failed, using software fallback\n"), std::string::npos) << log;
        // Source pixels (0,0), (2,0), (0,2), (2,2): i = 0, 2, 8, 10.
        const int picked[] = {0, 2, 8, 10};
        for (int k = 0; k < 4; k++) {
            int i = picked[k];
            EXPECT_EQ(img.pixels[k * 4 + 2], i * 16) << fail << " " << k;
            EXPECT_EQ(img.pixels[k * 4 + 1], 255 - i * 16) << fail << " " << k;
        }
        thumbnail_free(&img);
    }
}

TEST_F(LoaderFiles, RefusalsAreLogged)
{
    picture_write(path("p.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0});
    picture_write(path("bad.png"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    ASSERT_EQ(picture_write_png(path("ok.png"), 2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4}), 0);
    thumbnail_image_t img;
    testing::internal::CaptureStdout();
    EXPECT_EQ(thumbnail_load(path("p.gif").c_str(), 10, 10, &img), -1);
    EXPECT_EQ(thumbnail_load(path("bad.png").c_str(), 10, 10, &img), -1);
    EXPECT_EQ(thumbnail_load(path("missing.png").c_str(), 10, 10, &img), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[THUMB] unsupported format: " + path("p.gif") + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[THUMB] decode failed: " + path("bad.png") + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[THUMB] unsupported format: " + path("missing.png") + "\n"), std::string::npos) << log;
    EXPECT_EQ(img.pixels, nullptr);

    EXPECT_EQ(thumbnail_load(path("ok.png").c_str(), 0, 10, &img), -1);
    EXPECT_EQ(thumbnail_load(path("ok.png").c_str(), 10, -1, &img), -1);
    EXPECT_EQ(thumbnail_load(nullptr, 10, 10, &img), -1);
    EXPECT_EQ(thumbnail_load(path("ok.png").c_str(), 10, 10, nullptr), -1);
    // A target whose buffer size cannot be represented fails without a message.
    testing::internal::CaptureStdout();
    EXPECT_EQ(thumbnail_load(path("ok.png").c_str(), 0x7FFFFFFF, 0x7FFFFFFF, &img), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(img.pixels, nullptr);
}
