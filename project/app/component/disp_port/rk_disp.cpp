// The "RK_UI" back-end: LVGL's frames on the panel through the video output's layer
// 0, channel 0: panel detection, two RGB565 frame buffers in media memory, the layer
// set-up deferred to the first frame, send, swap and the boot logo's retirement.
#include "disp_port.h"
#include "fbdev_port.h"
#include "rk_disp_copy.h"

#include "rk_mpi_mmz.h"
#include "rk_mpi_vo.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define RK_DISP_DEV 0
#define RK_DISP_LAYER 0
#define RK_DISP_CHN 0
#define RK_DISP_INTF_TYPE 0x200
#define RK_DISP_INTF_SYNC 48
#define RK_DISP_LAYER_MODE 1
#define RK_DISP_BUF_LEN 3
#define RK_DISP_SEND_TIMEOUT_MS 1000

static struct {
    VIDEO_FRAME_INFO_S frames[2];
    VIDEO_FRAME_INFO_S *front;
    VIDEO_FRAME_INFO_S *back;
    int buf_count;
    int32_t width; // logical screen: always landscape
    int32_t height;
    bool back_copied;
    bool first_frame_shown;
    VO_VIDEO_LAYER_ATTR_S layer_attr;
    VO_CHN_ATTR_S chn_attr;
    bool pending_valid;
    RK_U32 layer_disp_buf_len;
    int frames_sent;
} rk;

// Kept apart from the state above, which every set-up clears.
static struct {
    bool quiet; // set-up and tear-down lines not printed
} rk_log;

// A set-up or tear-down line, unless a caller that retries a failing set-up asked for quiet.
#define RK_SAY(...)                                                                                                   \
    do {                                                                                                               \
        if (!rk_log.quiet)                                                                                             \
            printf(__VA_ARGS__);                                                                                       \
    } while (0)

void rk_disp_set_quiet(bool quiet) { rk_log.quiet = quiet; }

static const disp_ops_t rk_disp_ops = {rk_disp_init, rk_disp_deinit, rk_disp_get_info, rk_disp_flush};
static const disp_backend_t rk_disp_backend = {"RK_UI", &rk_disp_ops};

__attribute__((weak)) const disp_backend_t *disp_program_backend(void) { return &rk_disp_backend; }

int32_t rk_disp_init(int32_t)
{
    RK_S32 ret = RK_MPI_SYS_Init();
    if (ret != RK_SUCCESS)
        RK_SAY("RK_MPI_SYS_Init failed %#X\n", ret);
    memset(&rk, 0, sizeof rk);

    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof pub);
    pub.enIntfType = RK_DISP_INTF_TYPE;
    pub.enIntfSync = RK_DISP_INTF_SYNC;
    if ((ret = RK_MPI_VO_SetPubAttr(RK_DISP_DEV, &pub)) != RK_SUCCESS)
        RK_SAY("RK_MPI_VO_SetPubAttr failed %#X\n", ret);
    if ((ret = RK_MPI_VO_Enable(RK_DISP_DEV)) != RK_SUCCESS)
        RK_SAY("RK_MPI_VO_Enable failed %#X\n", ret);

    RK_U32 pw = 0, ph = 0;
    memset(&pub, 0, sizeof pub);
    if (RK_MPI_VO_GetPubAttr(RK_DISP_DEV, &pub) == RK_SUCCESS) {
        pw = pub.stSyncInfo.u16Hact;
        ph = pub.stSyncInfo.u16Vact;
    }
    if (pw == 0 || ph == 0) {
        pw = 480;
        ph = 800;
    }
    RK_SAY("rk_disp: detected panel %ux%u\n", pw, ph);
    rk.width = (int32_t)(pw > ph ? pw : ph);
    rk.height = (int32_t)(pw > ph ? ph : pw);

    rk.layer_attr.stDispRect = RECT_S{0, 0, pw, ph};
    rk.layer_attr.stImageSize = SIZE_S{pw, ph};
    rk.layer_attr.u32DispFrmRt = 30;
    rk.layer_attr.enPixFormat = RK_FMT_RGB565;
    rk.chn_attr.u32Priority = 1;
    rk.chn_attr.stRect = RECT_S{0, 0, pw, ph};
    rk.chn_attr.enRotation = ph > pw ? ROTATION_270 : ROTATION_0;
    rk.layer_disp_buf_len = RK_DISP_BUF_LEN;
    rk.pending_valid = true;
    RK_SAY("rk_disp: panel detected, layer/chn config deferred to first frame.\n");

    RK_U32 size = (RK_U32)rk.width * (RK_U32)rk.height * 2;
    for (int i = 0; i < 2; i++) {
        MB_BLK blk = MB_INVALID_HANDLE;
        ret = RK_MPI_MMZ_Alloc(&blk, size, RK_MMZ_ALLOC_CACHEABLE);
        if (ret != RK_SUCCESS || blk == MB_INVALID_HANDLE) {
            if (i == 0) {
                RK_SAY("alloc first display buf size %d failed %#X!\n", (int)size, ret);
                RK_SAY("Allocating display buffer failed\n");
                rk_disp_ui_destroy();
                return -1;
            }
            RK_SAY("alloc second display buf size %d failed %#X, fallback to single buffer\n", (int)size, ret);
            break;
        }
        void *vir = RK_MPI_MMZ_Handle2VirAddr(blk);
        memset(vir, 0, size);
        VIDEO_FRAME_S &f = rk.frames[i].stVFrame;
        f.pMbBlk = blk;
        f.u32Width = f.u32VirWidth = (RK_U32)rk.width;
        f.u32Height = f.u32VirHeight = (RK_U32)rk.height;
        f.enPixelFormat = RK_FMT_RGB565;
        rk.buf_count = i + 1;
        RK_SAY("mb blk %p, width %d, height %d, viraddr %p\n", blk, rk.width, rk.height, vir);
    }
    rk.front = &rk.frames[0];
    rk.back = rk.buf_count == 2 ? &rk.frames[1] : &rk.frames[0];
    return 0;
}

void rk_disp_get_info(int32_t *width, int32_t *height, int32_t *)
{
    if (width)
        *width = rk.width;
    if (height)
        *height = rk.height;
}

void rk_disp_ui_destroy(void)
{
    RK_S32 ret;
    if ((ret = RK_MPI_VO_DisableChn(RK_DISP_LAYER, RK_DISP_CHN)) != RK_SUCCESS)
        RK_SAY("RK_MPI_VO_DisableChn failed, ret is %#x\n", ret);
    if ((ret = RK_MPI_VO_DisableLayer(RK_DISP_LAYER)) != RK_SUCCESS)
        RK_SAY("RK_MPI_VO_DisableLayer failed, ret is %#x\n", ret);
    if ((ret = RK_MPI_VO_UnBindLayer(RK_DISP_LAYER, RK_DISP_DEV)) != RK_SUCCESS)
        RK_SAY("RK_MPI_VO_UnBindLayer failed, ret is %#x\n", ret);
    if ((ret = RK_MPI_VO_Disable(RK_DISP_DEV)) != RK_SUCCESS)
        RK_SAY("RK_MPI_VO_Disable failed, ret is %#x\n", ret);
    RK_SAY("rk_disp: ui destroyed successfully.\n");
}

void rk_disp_deinit(void)
{
    for (int i = 0; i < rk.buf_count; i++) {
        printf("free mb blk %p\n", rk.frames[i].stVFrame.pMbBlk);
        RK_MPI_MMZ_Free(rk.frames[i].stVFrame.pMbBlk);
    }
    memset(rk.frames, 0, sizeof rk.frames);
    rk.buf_count = 0;
    rk.front = rk.back = NULL;
    rk_disp_ui_destroy();
}

// Layer 0 and channel 0 as prepared at init, then both enabled.
static void rk_disp_apply_pending_layer_setup(void)
{
    RK_S32 ret;
    if (rk.pending_valid) {
        if ((ret = RK_MPI_VO_SetLayerDispBufLen(RK_DISP_LAYER, rk.layer_disp_buf_len)) != RK_SUCCESS)
            printf("RK_MPI_VO_SetLayerDispBufLen failed %#X\n", ret);
        if ((ret = RK_MPI_VO_BindLayer(RK_DISP_LAYER, RK_DISP_DEV, (VO_LAYER_MODE_E)RK_DISP_LAYER_MODE)) != RK_SUCCESS)
            printf("RK_MPI_VO_BindLayer failed %#X\n", ret);
        if ((ret = RK_MPI_VO_SetLayerAttr(RK_DISP_LAYER, &rk.layer_attr)) != RK_SUCCESS)
            printf("RK_MPI_VO_SetLayerAttr failed %#X\n", ret);
        if ((ret = RK_MPI_VO_SetChnAttr(RK_DISP_LAYER, RK_DISP_CHN, &rk.chn_attr)) != RK_SUCCESS)
            printf("RK_MPI_VO_SetChnAttr failed %#X\n", ret);
    } else {
        printf("rk_disp_apply_pending_layer_setup: pending setup not valid\n");
    }
    if ((ret = RK_MPI_VO_EnableLayer(RK_DISP_LAYER)) != RK_SUCCESS)
        printf("RK_MPI_VO_EnableLayer (deferred) failed %#X\n", ret);
    if ((ret = RK_MPI_VO_EnableChn(RK_DISP_LAYER, RK_DISP_CHN)) != RK_SUCCESS)
        printf("RK_MPI_VO_EnableChn (deferred) failed %#X\n", ret);
}

// Layers 1 and 2 off and the framebuffer's boot logo blanked, once per take-over.
static void rk_disp_retire_boot_logo(void)
{
    RK_MPI_VO_DisableLayer(1);
    RK_MPI_VO_DisableLayer(2);
    int fd = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        printf("Blanking /dev/fb0 to clear boot logo...\n");
        fbdev_ioctl(fd, FBIOBLANK, (void *)(intptr_t)FB_BLANK_NORMAL);
        close(fd);
    } else {
        printf("Warning: Cannot open /dev/fb0 to clear boot logo\n");
    }
    rk.first_frame_shown = true;
    printf("rk_disp: layer enabled on first frame, boot logo retired.\n");
}

void rk_disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels)
{
    if (!rk.front || !rk.back) {
        printf("rk_disp_flush skipped: display buffers not ready\n");
        lv_disp_flush_ready(drv);
        return;
    }
    VIDEO_FRAME_INFO_S *target = rk.front;
    if (rk.buf_count == 2) {
        if (!rk.back_copied) {
            rk_disp_rga_copy_frame(&rk.back->stVFrame, &rk.front->stVFrame);
            rk.back_copied = true;
        }
        target = rk.back;
    }
    rk_disp_rga_copy(&target->stVFrame, area, pixels);

    if (lv_disp_flush_is_last(drv)) {
        if (!rk.first_frame_shown)
            rk_disp_apply_pending_layer_setup();
        RK_S32 ret = RK_MPI_VO_SendFrame(RK_DISP_LAYER, RK_DISP_CHN, target, RK_DISP_SEND_TIMEOUT_MS);
        if (ret != RK_SUCCESS) {
            printf("RK_MPI_VO_SendFrame [%d,%d] failed %#X\n", RK_DISP_LAYER, RK_DISP_CHN, ret);
        } else {
            rk.frames_sent++;
            if (rk.frames_sent <= 10 || rk.frames_sent % 30 == 0)
                printf("Frame %d sent successfully [%d,%d]\n", rk.frames_sent, RK_DISP_LAYER, RK_DISP_CHN);
        }
        rk.back_copied = false;
        if (rk.buf_count == 2) {
            VIDEO_FRAME_INFO_S *t = rk.front;
            rk.front = rk.back;
            rk.back = t;
        }
        if (area->x1 == 0 && area->y1 == 0 && area->x2 == rk.width - 1 && area->y2 == rk.height - 1)
            RK_MPI_VO_SetLayerFlush(RK_DISP_LAYER);
        if (!rk.first_frame_shown)
            rk_disp_retire_boot_logo();
    }
    lv_disp_flush_ready(drv);
}
