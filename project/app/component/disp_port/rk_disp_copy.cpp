// Pixel moves of the "RK_UI" back-end through the 2D copier: LVGL's BGRA8888 areas
// into RGB565 frames in media memory, and the front frame into the back one. Areas
// one pixel wide or high, which the copier cannot take, are converted here.
#include "rk_disp_copy.h"

#include "im2d.h"
#include "rk_mpi_mmz.h"

#include <stdio.h>

// Converts one area on the processor, clipped to the frame.
static void rk_disp_cpu_copy(const VIDEO_FRAME_S *frame, const lv_area_t *area, const lv_color_t *pixels)
{
    uint16_t *dst = (uint16_t *)RK_MPI_MMZ_Handle2VirAddr(frame->pMbBlk);
    if (!dst)
        return;
    int32_t w = area->x2 - area->x1 + 1;
    for (int32_t y = area->y1; y <= area->y2; y++) {
        if (y < 0 || y >= (int32_t)frame->u32Height)
            continue;
        const lv_color_t *src = pixels + (size_t)(y - area->y1) * w;
        for (int32_t x = area->x1; x <= area->x2; x++) {
            if (x < 0 || x >= (int32_t)frame->u32Width)
                continue;
            lv_color_t c = src[x - area->x1];
            dst[(size_t)y * frame->u32VirWidth + x] =
                (uint16_t)((c.ch.red >> 3) << 11 | (c.ch.green >> 2) << 5 | (c.ch.blue >> 3));
        }
    }
}

void rk_disp_rga_copy(const VIDEO_FRAME_S *frame, const lv_area_t *area, const lv_color_t *pixels)
{
    int32_t w = area->x2 - area->x1 + 1, h = area->y2 - area->y1 + 1;
    if (w <= 0 || h <= 0)
        return;
    if (w < 2 || h < 2) {
        rk_disp_cpu_copy(frame, area, pixels);
        return;
    }
    im_handle_param_t sp = {(uint32_t)w, (uint32_t)h, RK_FORMAT_BGRA_8888};
    im_handle_param_t dp = {frame->u32Width, frame->u32Height, RK_FORMAT_RGB_565};
    rga_buffer_handle_t sh = importbuffer_virtualaddr((void *)pixels, &sp);
    rga_buffer_handle_t dh = importbuffer_fd(RK_MPI_MMZ_Handle2Fd(frame->pMbBlk), &dp);
    if (!sh || !dh) {
        printf("importbuffer failed!\n");
    } else {
        rga_buffer_t src = wrapbuffer_handle(sh, w, h, RK_FORMAT_BGRA_8888, w, h);
        rga_buffer_t dst = wrapbuffer_handle(dh, (int)frame->u32Width, (int)frame->u32Height, RK_FORMAT_RGB_565,
                                             (int)frame->u32Width, (int)frame->u32Height);
        rga_buffer_t pat = {};
        im_rect srect = {}, drect = {area->x1, area->y1, w, h}, prect = {};
        IM_STATUS s = imcheck(src, dst, srect, drect);
        if (s != IM_STATUS_NOERROR) {
            printf("imcheck failed! %s\n", imStrError(s));
        } else {
            s = improcess(src, dst, pat, srect, drect, prect, IM_SYNC);
            if (s != IM_STATUS_SUCCESS)
                printf("improcess failed! %s\n", imStrError(s));
        }
    }
    if (sh)
        releasebuffer_handle(sh);
    if (dh)
        releasebuffer_handle(dh);
}

void rk_disp_rga_copy_frame(const VIDEO_FRAME_S *dst, const VIDEO_FRAME_S *src)
{
    im_handle_param_t p = {src->u32Width, src->u32Height, RK_FORMAT_RGB_565};
    rga_buffer_handle_t sh = importbuffer_fd(RK_MPI_MMZ_Handle2Fd(src->pMbBlk), &p);
    rga_buffer_handle_t dh = importbuffer_fd(RK_MPI_MMZ_Handle2Fd(dst->pMbBlk), &p);
    if (!sh || !dh) {
        printf("importbuffer failed!\n");
    } else {
        int w = (int)src->u32Width, h = (int)src->u32Height;
        IM_STATUS s = imcopy(wrapbuffer_handle(sh, w, h, RK_FORMAT_RGB_565, w, h),
                             wrapbuffer_handle(dh, w, h, RK_FORMAT_RGB_565, w, h), 1);
        if (s != IM_STATUS_SUCCESS)
            printf("imcopy failed! %s\n", imStrError(s));
    }
    if (sh)
        releasebuffer_handle(sh);
    if (dh)
        releasebuffer_handle(dh);
}
