// 2D copier stand-in: conversion bytes, placement, descriptor imports and the checks
// that refuse rectangles the hardware cannot take.
#include "im2d.h"
#include "rga_stub.h"
#include "stub_fail.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

TEST(Rga, ConvertsBgraIntoRgb565AtTheDestinationRectangle)
{
    // Two by two BGRA pixels: red, green / blue, white; bytes as LVGL stores them.
    std::vector<uint8_t> src = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> dst(4 * 3 * 2, 0xAA);
    im_handle_param_t sp{2, 2, RK_FORMAT_BGRA_8888}, dp{4, 3, RK_FORMAT_RGB_565};
    rga_buffer_handle_t sh = importbuffer_virtualaddr(src.data(), &sp);
    rga_buffer_handle_t dh = importbuffer_virtualaddr(dst.data(), &dp);
    ASSERT_GT(sh, 0);
    ASSERT_GT(dh, 0);
    rga_buffer_t s = wrapbuffer_handle(sh, 2, 2, RK_FORMAT_BGRA_8888, 2, 2);
    rga_buffer_t d = wrapbuffer_handle(dh, 4, 3, RK_FORMAT_RGB_565, 4, 3);
    im_rect dr{1, 1, 2, 2};
    ASSERT_EQ(imcheck(s, d, im_rect{}, dr), IM_STATUS_NOERROR);
    ASSERT_EQ(improcess(s, d, rga_buffer_t{}, im_rect{}, dr, im_rect{}, IM_SYNC), IM_STATUS_SUCCESS);
    std::vector<uint8_t> want = {
        0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
        0xAA, 0xAA, 0x00, 0xF8, 0xE0, 0x07, 0xAA, 0xAA, // row 1: red 0xF800, green 0x07E0
        0xAA, 0xAA, 0x1F, 0x00, 0xFF, 0xFF, 0xAA, 0xAA, // row 2: blue 0x001F, white 0xFFFF
    };
    EXPECT_EQ(dst, want);
    EXPECT_EQ(releasebuffer_handle(sh), IM_STATUS_SUCCESS);
    EXPECT_EQ(releasebuffer_handle(dh), IM_STATUS_SUCCESS);
}

TEST(Rga, RefusesRectanglesOutsideTheImageOrBelowTwoPixels)
{
    std::vector<uint32_t> src(16 * 8), dst(16 * 8);
    rga_buffer_t s = wrapbuffer_virtualaddr(src.data(), 16, 8, RK_FORMAT_BGRA_8888);
    rga_buffer_t d = wrapbuffer_virtualaddr(dst.data(), 16, 8, RK_FORMAT_BGRA_8888);
    struct {
        im_rect drect;
        IM_STATUS want;
    } cases[] = {
        {{0, 0, 16, 8}, IM_STATUS_NOERROR},
        {{14, 6, 2, 2}, IM_STATUS_NOERROR},
        {{15, 0, 2, 2}, IM_STATUS_INVALID_PARAM},  // one column past the right edge
        {{0, 7, 2, 2}, IM_STATUS_INVALID_PARAM},   // one row past the bottom
        {{-1, 0, 2, 2}, IM_STATUS_INVALID_PARAM},
        {{3, 3, 1, 4}, IM_STATUS_INVALID_PARAM},   // one pixel wide
        {{3, 3, 4, 1}, IM_STATUS_INVALID_PARAM},   // one pixel high
    };
    for (const auto &c : cases)
        EXPECT_EQ(imcheck(s, d, im_rect{}, c.drect), c.want)
            << c.drect.x << "," << c.drect.y << " " << c.drect.width << "x" << c.drect.height;
    rga_buffer_t unknown = wrapbuffer_handle(9999, 16, 8, RK_FORMAT_RGB_565, 16, 8);
    EXPECT_EQ(imcheck(s, unknown, im_rect{}, im_rect{}), IM_STATUS_INVALID_PARAM);
    EXPECT_EQ(improcess(s, d, rga_buffer_t{}, im_rect{}, im_rect{15, 0, 2, 2}, im_rect{}, IM_SYNC),
              IM_STATUS_INVALID_PARAM);
}

TEST(Rga, DescriptorImportsShareTheMemoryAndCopiesCount)
{
    int fd = memfd_create("rga_test", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4 * 4 * 2), 0);
    uint16_t *mem = (uint16_t *)mmap(nullptr, 32, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mem, MAP_FAILED);
    std::vector<uint16_t> src(16);
    for (int i = 0; i < 16; i++)
        src[i] = (uint16_t)(0x1000 + i);
    rga_stub_reset();
    im_handle_param_t p{4, 4, RK_FORMAT_RGB_565};
    rga_buffer_handle_t sh = importbuffer_virtualaddr(src.data(), &p), dh = importbuffer_fd(fd, &p);
    ASSERT_GT(dh, 0);
    EXPECT_EQ(imcopy(wrapbuffer_handle(sh, 4, 4, RK_FORMAT_RGB_565, 4, 4),
                     wrapbuffer_handle(dh, 4, 4, RK_FORMAT_RGB_565, 4, 4)),
              IM_STATUS_SUCCESS);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(mem[i], src[i]) << i;
    rga_stub_stats_t st;
    rga_stub_stats(&st);
    EXPECT_EQ(st.copied, 1u);
    EXPECT_EQ(st.imported, 2);
    releasebuffer_handle(sh);
    releasebuffer_handle(dh);
    rga_stub_stats(&st);
    EXPECT_EQ(st.imported, 0);
    EXPECT_EQ(importbuffer_fd(-1, &p), 0);
    munmap(mem, 32);
    close(fd);
}

TEST(Rga, ResizeScalesNearestAndInjectedFailuresReturnTheirCode)
{
    std::vector<uint32_t> src = {1, 2, 3, 4}, dst(16);
    rga_buffer_t s = wrapbuffer_virtualaddr(src.data(), 2, 2, RK_FORMAT_BGRA_8888);
    rga_buffer_t d = wrapbuffer_virtualaddr(dst.data(), 4, 4, RK_FORMAT_BGRA_8888);
    ASSERT_EQ(imresize(s, d), IM_STATUS_SUCCESS);
    EXPECT_EQ(dst, (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    ASSERT_EQ(stub_fail_set("imresize=-1*1,imcheck=-4*1"), 0);
    EXPECT_EQ(imresize(s, d), IM_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(imcheck(s, d, im_rect{}, im_rect{}), IM_STATUS_ILLEGAL_PARAM);
    EXPECT_EQ(imresize(s, d), IM_STATUS_SUCCESS);
    stub_fail_set(nullptr);
    EXPECT_STREQ(imStrError(IM_STATUS_INVALID_PARAM), "Invalid parameters");
}
