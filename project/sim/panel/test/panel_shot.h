// The panels as a test sees them: "board_ctl snapshot" into a PNG, read back as RGB.
#pragma once
#include "testkit.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

struct panel_shot {
    int w = 0, h = 0; // both panels side by side
    std::vector<uint8_t> rgba;
    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
        return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
};

inline panel_shot panel_snapshot(const char *path = "/tmp/panel.png")
{
    panel_shot s;
    std::string reply = tk_board(std::string("snapshot ") + path);
    EXPECT_EQ(reply.rfind("OK", 0), 0u) << reply;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) {
        ADD_FAILURE() << "unreadable snapshot " << path;
        return s;
    }
    img.format = PNG_FORMAT_RGBA;
    s.w = (int)img.width;
    s.h = (int)img.height;
    s.rgba.resize(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, s.rgba.data(), 0, nullptr);
    return s;
}
