// The "FB_DISP" back-end: /dev/fb0's geometry from its screen information, the flush
// that converts each row of an area into 8-bit pixels at its place in the line, and the
// registration of LVGL's display with two whole-screen draw buffers.
#include "fb_disp.h"

#include "fbdev_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <unistd.h>

static struct {
    int fd = -1;
    uint32_t xres, yres, bpp, line_length;
    uint8_t row[FB_DISP_ROW_MAX];
    lv_disp_draw_buf_t draw_buf;
    lv_disp_drv_t drv;
    lv_color_t *buf1, *buf2;
} fb_disp;

static const disp_ops_t fb_disp_ops = {fb_disp_init, fb_disp_deinit, fb_disp_get_info, fb_disp_flush};
static const disp_backend_t fb_disp_backend = {FB_DISP_NAME, &fb_disp_ops};

// The overlay is built with the framebuffer back-end.
const disp_backend_t *disp_program_backend(void) { return &fb_disp_backend; }

uint8_t fb_disp_pixel(uint32_t argb)
{
    return (uint8_t)(((argb >> 22) & 3) << 6 | ((argb >> 14) & 3) << 4 | ((argb >> 6) & 3) << 2 | (argb >> 30));
}

void fb_disp_convert(const lv_color_t *pixels, uint8_t *out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = fb_disp_pixel(pixels[i].full);
}

int32_t fb_disp_init(int32_t)
{
    fb_disp.fd = open(FB_DISP_DEVICE, O_RDWR | O_CLOEXEC);
    if (fb_disp.fd < 0) {
        fprintf(stderr, "fb_disp: open %s: %s\n", FB_DISP_DEVICE, strerror(errno));
        return -1;
    }
    struct fb_var_screeninfo var;
    struct fb_fix_screeninfo fix;
    const char *failed = nullptr;
    if (fbdev_ioctl(fb_disp.fd, FBIOGET_VSCREENINFO, &var) != 0)
        failed = "FBIOGET_VSCREENINFO";
    else if (fbdev_ioctl(fb_disp.fd, FBIOGET_FSCREENINFO, &fix) != 0)
        failed = "FBIOGET_FSCREENINFO";
    if (failed) {
        fprintf(stderr, "fb_disp: %s: %s\n", failed, strerror(errno));
        close(fb_disp.fd);
        fb_disp.fd = -1;
        return -1;
    }
    fb_disp.xres = var.xres;
    fb_disp.yres = var.yres;
    fb_disp.bpp = var.bits_per_pixel;
    fb_disp.line_length = fix.line_length;
    printf("fb_disp: %s %ux%u %ubpp line_length=%u\n", FB_DISP_DEVICE, fb_disp.xres, fb_disp.yres, fb_disp.bpp,
           fb_disp.line_length);
    return 0;
}

void fb_disp_deinit(void)
{
    if (fb_disp.fd >= 0)
        close(fb_disp.fd);
    fb_disp.fd = -1;
}

void fb_disp_get_info(int32_t *width, int32_t *height, int32_t *dpi)
{
    if (width)
        *width = (int32_t)fb_disp.xres;
    if (height)
        *height = (int32_t)fb_disp.yres;
    if (dpi)
        *dpi = FB_DISP_DPI;
}

void fb_disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels)
{
    int32_t width = area->x2 - area->x1 + 1;
    int32_t x1 = area->x1;
    // Each row of the area is its full width in pixels; only what fits the row buffer
    // and the framebuffer's line is written, so a wide area neither skews nor overruns.
    int32_t n = width;
    if (n > FB_DISP_ROW_MAX)
        n = FB_DISP_ROW_MAX;
    if (x1 < 0 || (uint32_t)x1 >= fb_disp.line_length)
        n = 0;
    else if ((uint32_t)(x1 + n) > fb_disp.line_length)
        n = (int32_t)fb_disp.line_length - x1;
    if (fb_disp.fd >= 0 && n > 0 && width > 0) {
        for (int32_t y = area->y1; y <= area->y2; y++) {
            if (y < 0 || (uint32_t)y >= fb_disp.yres)
                continue;
            fb_disp_convert(pixels + (size_t)(y - area->y1) * (size_t)width, fb_disp.row, (size_t)n);
            off_t at = (off_t)x1 + (off_t)fb_disp.line_length * y;
            if (pwrite(fb_disp.fd, fb_disp.row, (size_t)n, at) != (ssize_t)n)
                break;
        }
    }
    lv_disp_flush_ready(drv);
}

// The LVGL driver on two whole-screen draw buffers of w x h; 0 or -1.
static int fb_disp_driver_register(int32_t w, int32_t h)
{
    size_t px = (size_t)w * (size_t)h;
    fb_disp.buf1 = (lv_color_t *)calloc(px, sizeof(lv_color_t));
    fb_disp.buf2 = (lv_color_t *)calloc(px, sizeof(lv_color_t));
    if (!fb_disp.buf1 || !fb_disp.buf2) {
        fprintf(stderr, "fb_disp: draw buffers of %zu pixels: out of memory\n", px);
        free(fb_disp.buf1);
        free(fb_disp.buf2);
        fb_disp.buf1 = fb_disp.buf2 = nullptr;
        return -1;
    }
    lv_disp_draw_buf_init(&fb_disp.draw_buf, fb_disp.buf1, fb_disp.buf2, (uint32_t)px);
    lv_disp_drv_init(&fb_disp.drv);
    fb_disp.drv.hor_res = w;
    fb_disp.drv.ver_res = h;
    fb_disp.drv.rotated = 0;
    fb_disp.drv.sw_rotate = 0;
    fb_disp.drv.full_refresh = 0;
    fb_disp.drv.direct_mode = 0;
    fb_disp.drv.screen_transp = 1;
    fb_disp.drv.draw_buf = &fb_disp.draw_buf;
    fb_disp.drv.flush_cb = disp_flush;
    return lv_disp_drv_register(&fb_disp.drv) ? 0 : -1;
}

int fb_disp_register(int32_t rotation)
{
    if (disp_init(FB_DISP_NAME, rotation) != 0)
        return -1;
    int32_t w = 0, h = 0;
    disp_get_info(&w, &h, nullptr);
    if (w <= 0 || h <= 0) {
        fprintf(stderr, "fb_disp: invalid display size %dx%d\n", w, h);
        disp_exit();
        return -1;
    }
    if (fb_disp_driver_register(w, h) != 0) {
        disp_exit();
        return -1;
    }
    return 0;
}

int fb_disp_register_blind(int32_t width, int32_t height)
{
    // Without a framebuffer descriptor the flush writes nothing and only hands the
    // buffer back.
    fb_disp.fd = -1;
    return fb_disp_driver_register(width, height);
}

void fb_disp_release(void)
{
    disp_exit();
    free(fb_disp.buf1);
    free(fb_disp.buf2);
    fb_disp.buf1 = fb_disp.buf2 = nullptr;
}
