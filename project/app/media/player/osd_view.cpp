// The bar's show, hide and redraw policy of the player's main loop.
#include "osd_view.h"

#include "osd_draw.h"

void osd_view_init(osd_view_t *v)
{
    v->shown = 1;
    v->last_mode = OSD_MODE_BAR;
    v->last_ms = 0;
}

int osd_view_step(osd_view_t *v, const osd_view_input_t *in, int *mode)
{
    const long long now = in->now_ms;
    const bool visible = in->paused || now - in->last_key_ms < OSD_VIEW_KEY_MS;
    if (!visible) {
        if (!v->shown)
            return OSD_VIEW_KEEP;
        v->shown = 0;
        v->last_mode = OSD_MODE_BAR;
        v->last_ms = now;
        return OSD_VIEW_HIDE;
    }
    int m = in->paused ? OSD_MODE_PLAY : OSD_MODE_BAR;
    if (in->seek_mode && now - in->seek_key_ms < OSD_VIEW_SEEK_ICON_MS)
        m = in->seek_mode;
    const long long every = in->seeking ? OSD_VIEW_REDRAW_SEEKING_MS : OSD_VIEW_REDRAW_MS;
    const bool new_icon = m != OSD_MODE_BAR && m != v->last_mode;
    if (!new_icon && v->shown && now - v->last_ms < every)
        return OSD_VIEW_KEEP;
    const int result = v->shown ? OSD_VIEW_DRAW : OSD_VIEW_SHOW;
    v->shown = 1;
    v->last_mode = m;
    v->last_ms = now;
    *mode = m;
    return result;
}
