// Video output and media memory stand-in: panel timing, the enable order a frame
// needs, what a sent frame carries, injected failures, and the panel file's layout.
#include "rk_mpi_mmz.h"
#include "rk_mpi_vo.h"
#include "stub_fail.h"
#include "vo_panel.h"
#include "vo_stub.h"

#include <gtest/gtest.h>
#include <string.h>

TEST(RockitVo, PublicAttributesCarryThePanelTiming)
{
    vo_stub_reset(1080, 1920);
    VO_PUB_ATTR_S a{};
    a.enIntfType = 0x200;
    a.enIntfSync = 48;
    ASSERT_EQ(RK_MPI_VO_SetPubAttr(0, &a), RK_SUCCESS);
    VO_PUB_ATTR_S b{};
    ASSERT_EQ(RK_MPI_VO_GetPubAttr(0, &b), RK_SUCCESS);
    EXPECT_EQ(b.enIntfType, 0x200u);
    EXPECT_EQ(b.enIntfSync, 48u);
    EXPECT_EQ(b.stSyncInfo.u16Hact, 1080);
    EXPECT_EQ(b.stSyncInfo.u16Vact, 1920);
    EXPECT_NE(RK_MPI_VO_GetPubAttr(1, &b), RK_SUCCESS);
    EXPECT_NE(RK_MPI_VO_SetPubAttr(0, nullptr), RK_SUCCESS);
}

TEST(RockitVo, FramesNeedAnEnabledChannelOnAnEnabledLayer)
{
    vo_stub_reset();
    MB_BLK blk = MB_INVALID_HANDLE;
    ASSERT_EQ(RK_MPI_MMZ_Alloc(&blk, 4 * 2 * 2, RK_MMZ_ALLOC_CACHEABLE), RK_SUCCESS);
    ASSERT_GE(RK_MPI_MMZ_Handle2Fd(blk), 0);
    EXPECT_EQ(RK_MPI_MMZ_GetSize(blk), 16u);
    uint16_t *px = (uint16_t *)RK_MPI_MMZ_Handle2VirAddr(blk);
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 8; i++)
        px[i] = (uint16_t)(0xF800 + i);
    VIDEO_FRAME_INFO_S f{};
    f.stVFrame = {blk, 4, 2, 4, 2, RK_FMT_RGB565, 0, 0};

    EXPECT_NE(RK_MPI_VO_SendFrame(0, 0, &f, 1000), RK_SUCCESS); // nothing enabled
    VO_VIDEO_LAYER_ATTR_S la{};
    VO_CHN_ATTR_S ca{};
    ca.u32Priority = 1;
    EXPECT_NE(RK_MPI_VO_EnableLayer(0), RK_SUCCESS); // neither bound nor set
    ASSERT_EQ(RK_MPI_VO_Enable(0), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VO_BindLayer(0, 0, VO_LAYER_MODE_GRAPHIC), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VO_SetLayerAttr(0, &la), RK_SUCCESS);
    EXPECT_NE(RK_MPI_VO_EnableChn(0, 0), RK_SUCCESS); // no attributes yet
    ASSERT_EQ(RK_MPI_VO_SetChnAttr(0, 0, &ca), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VO_EnableLayer(0), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VO_EnableChn(0, 0), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VO_SendFrame(0, 0, &f, 1000), RK_SUCCESS);
    px[0] = 0; // the frame was taken when sent

    VIDEO_FRAME_S got{};
    std::vector<RK_U8> pixels;
    ASSERT_EQ(vo_stub_last_frame(0, 0, &got, &pixels), 0);
    EXPECT_EQ(got.u32Width, 4u);
    EXPECT_EQ(got.enPixelFormat, RK_FMT_RGB565);
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_EQ(pixels[0], 0x00);
    EXPECT_EQ(pixels[1], 0xF8);
    EXPECT_EQ(pixels[14], 0x07);

    VIDEO_FRAME_INFO_S bad = f;
    bad.stVFrame.enPixelFormat = RK_FMT_YUV420SP;
    EXPECT_NE(RK_MPI_VO_SendFrame(0, 0, &bad, 1000), RK_SUCCESS);
    bad = f;
    bad.stVFrame.u32Height = 4; // beyond the block
    EXPECT_NE(RK_MPI_VO_SendFrame(0, 0, &bad, 1000), RK_SUCCESS);
    // 65536 x 65537 BGRA: a size product kept in 32 bits wraps to 256 KiB, this block's size.
    MB_BLK big = MB_INVALID_HANDLE;
    ASSERT_EQ(RK_MPI_MMZ_Alloc(&big, 65536 * 4, 0), RK_SUCCESS);
    bad.stVFrame = {big, 65536, 65537, 65536, 65537, RK_FMT_BGRA8888, 0, 0};
    EXPECT_NE(RK_MPI_VO_SendFrame(0, 0, &bad, 1000), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_MMZ_Free(big), RK_SUCCESS);

    ASSERT_EQ(RK_MPI_VO_DisableChn(0, 0), RK_SUCCESS);
    EXPECT_NE(RK_MPI_VO_SendFrame(0, 0, &f, 1000), RK_SUCCESS);
    EXPECT_EQ(vo_stub_last_frame(0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(RK_MPI_MMZ_Free(blk), RK_SUCCESS);
    EXPECT_NE(RK_MPI_MMZ_Free(blk), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_MMZ_Handle2Fd(blk), -1);
}

TEST(RockitVo, InjectedFailuresAreReturnedAndLogged)
{
    vo_stub_reset();
    ASSERT_EQ(stub_fail_set("RK_MPI_VO_BindLayer=0xA00F6003*1,RK_MPI_MMZ_Alloc@1*1"), 0);
    EXPECT_EQ(RK_MPI_VO_BindLayer(0, 0, VO_LAYER_MODE_GRAPHIC), (RK_S32)0xA00F6003);
    EXPECT_EQ(RK_MPI_VO_BindLayer(0, 0, VO_LAYER_MODE_GRAPHIC), RK_SUCCESS);
    MB_BLK a = nullptr, b = nullptr;
    EXPECT_EQ(RK_MPI_MMZ_Alloc(&a, 64, 0), RK_SUCCESS);
    EXPECT_EQ(RK_MPI_MMZ_Alloc(&b, 64, 0), -1);
    stub_fail_set(nullptr);
    RK_MPI_MMZ_Free(a);
    EXPECT_EQ(vo_stub_calls(), (std::vector<std::string>{"BindLayer 0 0 1", "BindLayer 0 0 1"}));
}

TEST(RockitVo, PanelFileHeadLayout)
{
    vo_panel_head_t h{};
    h.magic = VO_PANEL_MAGIC;
    h.version = 1;
    h.panel_w = 1920;
    h.panel_h = 1080;
    h.enabled = 1;
    h.flushes = 2;
    h.chn[0] = {1, 5, 0, 0, 1920, 1080, 3, 255, 1920, 1080, 1920, RK_FMT_RGB565};
    const uint8_t want[] = {
        'V', 'O', 'P', 'N', 1, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
        1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0,
        3, 0, 0, 0, 0xFF, 0, 0, 0, 0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 0x80, 0x07, 0, 0, 0, 0, 1, 0,
    };
    ASSERT_EQ(memcmp(&h, want, sizeof want), 0);
    EXPECT_EQ(vo_panel_chn_offset(1920, 1080, 1), 4096u + 1920u * 1080u * 4u);
}
