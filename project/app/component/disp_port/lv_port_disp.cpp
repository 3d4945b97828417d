// LVGL's display driver on the port: two 32-bit draw buffers of a band of rows,
// partial rendering, the rotation, the flush forwarded to the back-end and a 33 ms
// refresh period.
#include "disp_port.h"

#include <stdio.h>
#include <stdlib.h>

static struct {
    lv_disp_draw_buf_t draw_buf;
    lv_disp_drv_t drv;
    void *buf1;
    void *buf2;
    lv_disp_t *disp;
} port_disp;

int32_t lv_port_draw_rows(int32_t height)
{
    int32_t rows = height >= 512 ? height / 8 : 64;
    return rows > height ? height : rows;
}

int lv_port_disp_init(int32_t rotation)
{
    int32_t ret = disp_init("RK_UI", rotation);
    if (ret != 0) {
        printf("lv_port_disp_init: disp_init failed %d\n", ret);
        return ret;
    }
    int32_t width = 0, height = 0;
    disp_get_info(&width, &height, NULL);
    if (width <= 0 || height <= 0) {
        printf("lv_port_disp_init: invalid display size %dx%d\n", width, height);
        return -1;
    }
    int32_t rows = lv_port_draw_rows(height);
    size_t bytes = (size_t)width * (size_t)rows * sizeof(lv_color_t);
    port_disp.buf1 = malloc(bytes);
    port_disp.buf2 = malloc(bytes);
    if (!port_disp.buf1 || !port_disp.buf2) {
        printf("lv_port_disp_init: LVGL draw buffer allocation failed (%dx%d, %zu bytes each)\n", width, rows,
               bytes);
        free(port_disp.buf1);
        free(port_disp.buf2);
        port_disp.buf1 = port_disp.buf2 = NULL;
        disp_exit();
        return -1;
    }
    printf("lv_port_disp_init: draw_buf %dx%d (%zu bytes/each, screen %dx%d)\n", width, rows, bytes, width,
           height);
    lv_disp_draw_buf_init(&port_disp.draw_buf, port_disp.buf1, port_disp.buf2, (uint32_t)(width * rows));
    lv_disp_drv_init(&port_disp.drv);
    bool swap = rotation == 1 || rotation == 3;
    port_disp.drv.hor_res = swap ? height : width;
    port_disp.drv.ver_res = swap ? width : height;
    port_disp.drv.rotated = (uint32_t)rotation & 3;
    port_disp.drv.sw_rotate = 0;
    port_disp.drv.full_refresh = 0;
    port_disp.drv.direct_mode = 0;
    port_disp.drv.draw_buf = &port_disp.draw_buf;
    port_disp.drv.flush_cb = disp_flush;
    port_disp.disp = lv_disp_drv_register(&port_disp.drv);
    lv_timer_t *refr = _lv_disp_get_refr_timer(port_disp.disp);
    if (refr)
        lv_timer_set_period(refr, LV_PORT_REFR_PERIOD_MS);
    return 0;
}

void lv_port_disp_deinit(void) { disp_exit(); }
