// Displays: draw buffers and the driver record the port fills in, registration with
// the active screen, top and system layers and the refresh timer, screens and loading,
// resolution with the 90/270 degree swap, and the flush handshake.
#include <algorithm>

#include "lv_internal.h"

static struct {
    std::vector<lv_disp_t *> list;
    lv_disp_t *def;
    lv_disp_t *creating; // display whose screens are being made during registration
    lv_disp_t *removing; // display being removed (its screens go without warnings)
} disps;

lv_disp_t *_lv_disp_creating(void) { return disps.creating; }

void lv_disp_draw_buf_init(lv_disp_draw_buf_t *draw_buf, void *buf1, void *buf2, uint32_t size_in_px_cnt)
{
    *draw_buf = lv_disp_draw_buf_t{};
    draw_buf->buf1 = buf1;
    draw_buf->buf2 = buf2;
    draw_buf->buf_act = buf1;
    draw_buf->size = size_in_px_cnt;
}

void lv_disp_drv_init(lv_disp_drv_t *driver)
{
    *driver = lv_disp_drv_t{};
    driver->hor_res = 320;
    driver->ver_res = 240;
    driver->physical_hor_res = -1;
    driver->physical_ver_res = -1;
    driver->antialiasing = 1;
    driver->dpi = LV_DPI_DEF;
    driver->color_chroma_key = LV_COLOR_CHROMA_KEY;
}

lv_disp_t *lv_disp_drv_register(lv_disp_drv_t *driver)
{
    lv_disp_t *disp = new lv_disp_t();
    disp->driver = driver;
    disp->bg_color = lv_color_white();
    disp->bg_opa = LV_OPA_COVER;
    disps.list.push_back(disp);
    if(!disps.def) disps.def = disp;
    disp->refr_timer = lv_timer_create(_lv_disp_refr_timer, LV_DISP_DEF_REFR_PERIOD, disp);

    disps.creating = disp;
    disp->theme = lv_theme_default_init(disp, lv_palette_main(LV_PALETTE_BLUE), lv_palette_main(LV_PALETTE_RED),
                                        LV_THEME_DEFAULT_DARK, LV_FONT_DEFAULT);
    disp->act_scr = lv_obj_create(NULL);
    disp->top_layer = lv_obj_create(NULL);
    disp->sys_layer = lv_obj_create(NULL);
    lv_obj_remove_style_all(disp->top_layer);
    lv_obj_remove_style_all(disp->sys_layer);
    lv_obj_clear_flag(disp->top_layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(disp->sys_layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_set_scrollbar_mode(disp->top_layer, LV_SCROLLBAR_MODE_OFF);
    lv_obj_set_scrollbar_mode(disp->sys_layer, LV_SCROLLBAR_MODE_OFF);
    disps.creating = NULL;
    lv_obj_invalidate(disp->act_scr);
    lv_timer_ready(disp->refr_timer);
    return disp;
}

void lv_disp_drv_update(lv_disp_t *disp, lv_disp_drv_t *new_drv)
{
    disp->driver = new_drv;
    lv_coord_t w = lv_disp_get_hor_res(disp), h = lv_disp_get_ver_res(disp);
    for(uint32_t i = 0; i < disp->screen_cnt; i++) {
        lv_area_set(&disp->screens[i]->coords, 0, 0, w - 1, h - 1);
        lv_obj_mark_layout_as_dirty(disp->screens[i]);
        lv_event_send(disp->screens[i], LV_EVENT_SIZE_CHANGED, NULL);
    }
    lv_area_t a = {0, 0, w - 1, h - 1};
    _lv_inv_area(disp, &a);
}

void lv_disp_remove(lv_disp_t *disp)
{
    disps.removing = disp;
    while(disp->screen_cnt) lv_obj_del(disp->screens[0]);
    disps.removing = NULL;
    lv_timer_del(disp->refr_timer);
    disps.list.erase(std::find(disps.list.begin(), disps.list.end(), disp));
    if(disps.def == disp) disps.def = disps.list.empty() ? NULL : disps.list.front();
    lv_mem_free(disp->screens);
    delete disp;
}

void _lv_disp_deinit(void)
{
    while(!disps.list.empty()) lv_disp_remove(disps.list.back());
}

void _lv_disp_add_screen(lv_disp_t *disp, lv_obj_t *scr)
{
    disp->screens = (lv_obj_t **)lv_mem_realloc(disp->screens, sizeof(lv_obj_t *) * (disp->screen_cnt + 1));
    LV_ASSERT_MALLOC(disp->screens);
    disp->screens[disp->screen_cnt++] = scr;
}

void _lv_disp_obj_deleted(lv_obj_t *scr)
{
    for(lv_disp_t *d : disps.list) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) {
            if(d->screens[i] != scr) continue;
            for(uint32_t j = i + 1; j < d->screen_cnt; j++) d->screens[j - 1] = d->screens[j];
            d->screen_cnt--;
            if(d->act_scr == scr) {
                if(d != disps.removing) LV_LOG_WARN("the active screen was deleted");
                d->act_scr = NULL;
            }
            if(d->prev_scr == scr) d->prev_scr = NULL;
            if(d->top_layer == scr) d->top_layer = NULL;
            if(d->sys_layer == scr) d->sys_layer = NULL;
            return;
        }
    }
}

void lv_disp_set_default(lv_disp_t *disp) { disps.def = disp; }
lv_disp_t *lv_disp_get_default(void) { return disps.def; }

lv_disp_t *lv_disp_get_next(lv_disp_t *disp)
{
    if(disp == NULL) return disps.list.empty() ? NULL : disps.list.front();
    auto it = std::find(disps.list.begin(), disps.list.end(), disp);
    if(it == disps.list.end() || ++it == disps.list.end()) return NULL;
    return *it;
}

static lv_disp_t *or_default(lv_disp_t *disp) { return disp ? disp : disps.def; }

lv_coord_t lv_disp_get_hor_res(lv_disp_t *disp)
{
    disp = or_default(disp);
    if(!disp) return 0;
    return (disp->driver->rotated & 1) ? disp->driver->ver_res : disp->driver->hor_res;
}

lv_coord_t lv_disp_get_ver_res(lv_disp_t *disp)
{
    disp = or_default(disp);
    if(!disp) return 0;
    return (disp->driver->rotated & 1) ? disp->driver->hor_res : disp->driver->ver_res;
}

lv_coord_t lv_disp_get_physical_hor_res(lv_disp_t *disp)
{
    disp = or_default(disp);
    if(!disp) return 0;
    return disp->driver->physical_hor_res > 0 ? disp->driver->physical_hor_res : lv_disp_get_hor_res(disp);
}

lv_coord_t lv_disp_get_physical_ver_res(lv_disp_t *disp)
{
    disp = or_default(disp);
    if(!disp) return 0;
    return disp->driver->physical_ver_res > 0 ? disp->driver->physical_ver_res : lv_disp_get_ver_res(disp);
}

lv_coord_t lv_disp_get_dpi(const lv_disp_t *disp)
{
    if(!disp) disp = disps.def;
    return disp ? disp->driver->dpi : LV_DPI_DEF;
}

lv_coord_t lv_disp_dpx(const lv_disp_t *disp, lv_coord_t n) { return LV_DPX_CALC(lv_disp_get_dpi(disp), n); }

lv_disp_rot_t lv_disp_get_rotation(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? (lv_disp_rot_t)disp->driver->rotated : LV_DISP_ROT_NONE;
}

void lv_disp_set_rotation(lv_disp_t *disp, lv_disp_rot_t rotation)
{
    disp = or_default(disp);
    if(!disp) return;
    disp->driver->rotated = rotation;
    lv_disp_drv_update(disp, disp->driver);
}

lv_disp_draw_buf_t *lv_disp_get_draw_buf(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->driver->draw_buf : NULL;
}

void lv_disp_flush_ready(lv_disp_drv_t *disp_drv)
{
    disp_drv->draw_buf->flushing = 0;
    disp_drv->draw_buf->flushing_last = 0;
}

bool lv_disp_flush_is_last(lv_disp_drv_t *disp_drv) { return disp_drv->draw_buf->flushing_last; }

lv_timer_t *_lv_disp_get_refr_timer(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->refr_timer : NULL;
}

lv_obj_t *lv_disp_get_scr_act(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->act_scr : NULL;
}

lv_obj_t *lv_disp_get_scr_prev(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->prev_scr : NULL;
}

lv_obj_t *lv_disp_get_layer_top(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->top_layer : NULL;
}

lv_obj_t *lv_disp_get_layer_sys(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->sys_layer : NULL;
}

void lv_disp_load_scr(lv_obj_t *scr)
{
    LV_ASSERT_OBJ(scr);
    lv_disp_t *d = lv_obj_get_disp(scr);
    if(!d) return;
    lv_obj_t *old = d->act_scr;
    if(old == scr) return;
    d->act_scr = scr;
    d->prev_scr = NULL;
    if(old) lv_event_send(old, LV_EVENT_SCREEN_UNLOAD_START, NULL);
    lv_event_send(scr, LV_EVENT_SCREEN_LOAD_START, NULL);
    lv_event_send(scr, LV_EVENT_SCREEN_LOADED, NULL);
    if(old && _lv_obj_registry_has(old)) lv_event_send(old, LV_EVENT_SCREEN_UNLOADED, NULL);
    lv_obj_invalidate(scr);
}

void lv_disp_set_bg_color(lv_disp_t *disp, lv_color_t color)
{
    disp = or_default(disp);
    if(!disp) return;
    disp->bg_color = color;
    lv_area_t a = {0, 0, lv_disp_get_hor_res(disp) - 1, lv_disp_get_ver_res(disp) - 1};
    _lv_inv_area(disp, &a);
}

void lv_disp_set_bg_opa(lv_disp_t *disp, lv_opa_t opa)
{
    disp = or_default(disp);
    if(!disp) return;
    disp->bg_opa = opa;
    lv_area_t a = {0, 0, lv_disp_get_hor_res(disp) - 1, lv_disp_get_ver_res(disp) - 1};
    _lv_inv_area(disp, &a);
}

uint32_t lv_disp_get_inactive_time(const lv_disp_t *disp)
{
    if(!disp) disp = disps.def;
    return disp ? lv_tick_elaps(disp->last_activity_time) : 0;
}

void lv_disp_trig_activity(lv_disp_t *disp)
{
    disp = or_default(disp);
    if(disp) disp->last_activity_time = lv_tick_get();
}

lv_theme_t *lv_disp_get_theme(lv_disp_t *disp)
{
    disp = or_default(disp);
    return disp ? disp->theme : NULL;
}

void lv_disp_set_theme(lv_disp_t *disp, lv_theme_t *th)
{
    disp = or_default(disp);
    if(disp) disp->theme = th;
}
