// Library start and stop: lv_init once, lv_deinit frees displays, input devices,
// groups, timers and the theme (tests use it between cases).
#include "lv_internal.h"

static struct {
    bool inited;
} lib;

void lv_init(void)
{
    if(lib.inited) {
        LV_LOG_WARN("lv_init: already inited");
        return;
    }
    _lv_timer_core_init();
    lv_flex_init();
    lib.inited = true;
}

void lv_deinit(void)
{
    if(!lib.inited) return;
    _lv_indev_deinit();
    _lv_disp_deinit();
    _lv_group_deinit();
    _lv_theme_deinit();
    _lv_timer_core_deinit();
    _lv_obj_registry_clear();
    lib.inited = false;
}

bool lv_is_initialized(void) { return lib.inited; }
