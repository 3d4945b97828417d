// Scaling through the 2D copier: both buffers wrapped by address as BGRA8888, the job
// checked, then resized synchronously.
#include "image_scale.h"

#include <cstdio>

#include "im2d.h"

int image_scale_rga(const uint8_t *src, int src_w, int src_h, uint8_t *dst, int dst_w, int dst_h)
{
    rga_buffer_t s = wrapbuffer_virtualaddr((void *)src, src_w, src_h, RK_FORMAT_BGRA_8888);
    rga_buffer_t d = wrapbuffer_virtualaddr(dst, dst_w, dst_h, RK_FORMAT_BGRA_8888);
    im_rect whole = {0, 0, 0, 0};
    IM_STATUS st = imcheck(s, d, whole, whole);
    if (st != IM_STATUS_NOERROR) {
        printf("[THUMB] imcheck failed: %s\n", imStrError(st));
        return -1;
    }
    st = imresize(s, d, 0, 0, 0, 1);
    if (st != IM_STATUS_SUCCESS) {
        printf("[THUMB] imresize failed: %s\n", imStrError(st));
        return -1;
    }
    return 0;
}
