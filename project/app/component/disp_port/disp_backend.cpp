// Display back-end dispatch: the program's one back-end becomes current at
// disp_init, and every call is forwarded to it when it has that operation.
#include "disp_port.h"

static struct {
    const disp_backend_t *current;
} disp;

// LVGL reaches the port's tick through a weak reference, which does not take it from
// the library; this reference does, for every program that uses the port.
__attribute__((used)) static uint32_t (*const disp_tick_source)(void) = lv_port_tick_get;

int32_t disp_init(const char *, int32_t rotation)
{
    disp.current = disp_program_backend();
    if (!disp.current || !disp.current->ops || !disp.current->ops->init)
        return -1;
    return disp.current->ops->init(rotation);
}

void disp_exit(void)
{
    if (disp.current && disp.current->ops && disp.current->ops->deinit)
        disp.current->ops->deinit();
}

void disp_get_info(int32_t *width, int32_t *height, int32_t *dpi)
{
    if (disp.current && disp.current->ops && disp.current->ops->get_info)
        disp.current->ops->get_info(width, height, dpi);
}

void disp_flush(lv_disp_drv_t *drv, const lv_area_t *area, lv_color_t *pixels)
{
    if (disp.current && disp.current->ops && disp.current->ops->flush)
        disp.current->ops->flush(drv, area, pixels);
}
