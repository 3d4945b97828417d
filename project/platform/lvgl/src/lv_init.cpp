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
    lv_fs_posix_init();
    lv_fs_stdio_init();
    _lv_img_decoder_init();
    lv_png_init();
    lv_bmp_init();
    lv_freetype_init(0, 0, LV_FREETYPE_CACHE_SIZE);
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
    _lv_img_cache_deinit();
    _lv_img_decoder_deinit();
    _lv_png_deinit();
    _lv_bmp_deinit();
    _lv_fs_deinit();
    lv_freetype_destroy();
    lib.inited = false;
}

bool lv_is_initialized(void) { return lib.inited; }
