// The framebuffer back-end's pixel form: 32-bit ARGB to R2G2B2A2, against bytes worked
// out by hand.
#include "fb_disp.h"

#include <gtest/gtest.h>

TEST(FbDisp, PixelsToTheFpgaByte)
{
    struct {
        uint32_t argb;
        uint8_t byte;
    } table[] = {
        {0xFFC04080u, 0xDB}, // 11 01 10 11
        {0x00000000u, 0x00}, // transparent black
        {0xFFFFFFFFu, 0xFF},
        {0x00FFFFFFu, 0xFC}, // white, fully transparent
        {0xFF000000u, 0x03}, // opaque black
        {0x7F3F3F3Fu, 0x01}, // every component just below its next step
        {0x80808080u, 0xAA},
        {0xFFFF0000u, 0xC3},
        {0xFF00FF00u, 0x33},
        {0xFF0000FFu, 0x0F},
    };
    lv_color_t row[sizeof table / sizeof table[0]];
    uint8_t out[sizeof table / sizeof table[0]] = {};
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++) {
        EXPECT_EQ(fb_disp_pixel(table[i].argb), table[i].byte) << std::hex << table[i].argb;
        row[i].full = table[i].argb;
    }
    fb_disp_convert(row, out, sizeof out);
    for (size_t i = 0; i < sizeof out; i++)
        EXPECT_EQ(out[i], table[i].byte) << i;
}
