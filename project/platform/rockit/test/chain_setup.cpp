// The recorder's capture and scaler set-up for the media chain tests.
#include "chain_setup.h"

#include "rk_mpi.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <string.h>

void rk_test_capture_scaler_start(void)
{
    ASSERT_EQ(tk_write_file("/dev/video1", "1\n"), 0);
    ASSERT_EQ(RK_MPI_SYS_Init(), RK_SUCCESS);
    VI_CHN_ATTR_S vi;
    memset(&vi, 0, sizeof vi);
    vi.stSize = {1920, 1080};
    vi.enPixelFormat = RK_FMT_RGB888;
    vi.stIspOpt.u32BufCount = 3;
    strcpy(vi.stIspOpt.aEntityName, "/dev/video1");
    ASSERT_EQ(RK_MPI_VI_SetChnAttr(8, 0, &vi), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VI_EnableChn(8, 0), RK_SUCCESS);
    VPSS_GRP_ATTR_S g;
    memset(&g, 0, sizeof g);
    g.u32MaxW = 1920;
    g.u32MaxH = 1080;
    g.enPixelFormat = RK_FMT_RGB888;
    ASSERT_EQ(RK_MPI_VPSS_CreateGrp(0, &g), RK_SUCCESS);
    VPSS_CHN_ATTR_S c;
    memset(&c, 0, sizeof c);
    c.u32Width = 1920;
    c.u32Height = 1080;
    c.enPixelFormat = RK_FMT_YUV420SP;
    c.u32FrameBufCnt = 3;
    ASSERT_EQ(RK_MPI_VPSS_SetChnAttr(0, 0, &c), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VPSS_EnableChn(0, 0), RK_SUCCESS);
    ASSERT_EQ(RK_MPI_VPSS_StartGrp(0), RK_SUCCESS);
}
