// 2D copier (RGA) interface: buffers imported by address or descriptor, wrapped as
// images, checked and processed (copy, format conversion, scaling) synchronously.
#pragma once
#include <stdint.h>

typedef int rga_buffer_handle_t;

// Pixel formats of the copier; 32-bit formats are named by their bytes in memory.
enum {
    RK_FORMAT_RGBA_8888 = 0x0 << 8,
    RK_FORMAT_BGRA_8888 = 0x3 << 8,
    RK_FORMAT_RGB_565 = 0x4 << 8, // one little-endian u16: red 15-11, green 10-5, blue 4-0
};

typedef enum {
    IM_STATUS_NOERROR = 2,
    IM_STATUS_SUCCESS = 1,
    IM_STATUS_FAILED = 0,
    IM_STATUS_NOT_SUPPORTED = -1,
    IM_STATUS_OUT_OF_MEMORY = -2,
    IM_STATUS_INVALID_PARAM = -3,
    IM_STATUS_ILLEGAL_PARAM = -4,
} IM_STATUS;

// Job modes of improcess and the one-call helpers.
enum { IM_SYNC = 1 << 19, IM_ASYNC = 1 << 26 };

typedef struct {
    int x;
    int y;
    int width;
    int height;
} im_rect;

// Size and format of memory to import; it spans width x height pixels.
typedef struct {
    uint32_t width;
    uint32_t height;
    uint32_t format;
} im_handle_param_t;

typedef struct {
    void *vir_addr;
    rga_buffer_handle_t handle;
    int width;
    int height;
    int wstride; // row stride in pixels
    int hstride;
    int format;
} rga_buffer_t;

// Imported buffers: a handle (> 0), or 0 on failure.
rga_buffer_handle_t importbuffer_virtualaddr(void *va, im_handle_param_t *param);
rga_buffer_handle_t importbuffer_fd(int fd, im_handle_param_t *param);
IM_STATUS releasebuffer_handle(rga_buffer_handle_t handle);

rga_buffer_t wrapbuffer_handle(rga_buffer_handle_t handle, int width, int height, int format,
                               int wstride, int hstride);
rga_buffer_t wrapbuffer_virtualaddr(void *va, int width, int height, int format);

// IM_STATUS_NOERROR when the job can run: both images known, formats supported, each
// rectangle (empty: the whole image) inside its image and at least 2 x 2 pixels.
IM_STATUS imcheck(rga_buffer_t src, rga_buffer_t dst, im_rect srect, im_rect drect);
// Converts (and scales) the source rectangle into the destination rectangle;
// IM_STATUS_SUCCESS or the reason. pat and prect are not used.
IM_STATUS improcess(rga_buffer_t src, rga_buffer_t dst, rga_buffer_t pat, im_rect srect,
                    im_rect drect, im_rect prect, int usage);
// The whole source into the whole destination, same size.
IM_STATUS imcopy(rga_buffer_t src, rga_buffer_t dst, int sync = 1);
// The whole source scaled to the whole destination.
IM_STATUS imresize(rga_buffer_t src, rga_buffer_t dst, double fx = 0, double fy = 0,
                   int interpolation = 0, int sync = 1);
const char *imStrError(IM_STATUS status);
