// Link state of the overlay: boot grace, debounce with hysteresis at -3 and 3, and the
// cached answer shown while a connected link's queries fail.
#include "osd_link.h"

#include <cstdio>
#include <cstring>

void osd_link_init(osd_link_t *link)
{
    memset(link, 0, sizeof *link);
    link->state = OSD_LINK_DISCONNECTED;
}

static const char *osd_link_name(int state)
{
    return state == OSD_LINK_CONNECTED ? "CONNECTED" : "DISCONNECTED";
}

osd_link_view_t osd_link_step(osd_link_t *link, uint32_t now, uint32_t start, int result,
                              const devctl_osd_info_t *answer)
{
    int before = link->state;
    const char *how;
    if ((uint32_t)(now - start) < OSD_LINK_GRACE_MS) {
        link->state = result == 0 ? OSD_LINK_CONNECTED : OSD_LINK_DISCONNECTED;
        link->debounce = result == 0 ? OSD_LINK_DEBOUNCE : -OSD_LINK_DEBOUNCE;
        how = "boot-grace";
    } else {
        if (!link->grace_over) {
            link->grace_over = true;
            printf("[OSD] K4X7 debounce activated (boot grace %dms expired)\n", (int)OSD_LINK_GRACE_MS);
        }
        if (result == 0 && link->debounce < OSD_LINK_DEBOUNCE)
            link->debounce++;
        else if (result != 0 && link->debounce > -OSD_LINK_DEBOUNCE)
            link->debounce--;
        if (link->debounce == OSD_LINK_DEBOUNCE)
            link->state = OSD_LINK_CONNECTED;
        else if (link->debounce == -OSD_LINK_DEBOUNCE)
            link->state = OSD_LINK_DISCONNECTED;
        how = "hysteresis";
    }
    if (link->state != before)
        printf("[OSD] K4X7 link state changed: %s (debounce=%d, %s)\n", osd_link_name(link->state),
               link->debounce, how);

    if (link->state == OSD_LINK_DISCONNECTED)
        return OSD_VIEW_NO_LINK;
    if (result == 0) {
        link->cache = *answer;
        link->cache_valid = true;
        return OSD_VIEW_ANSWER;
    }
    if (!link->cache_valid)
        return OSD_VIEW_NO_LINK;
    printf("[OSD_DBG] Using cached K4X7 data (debounce=%d)\n", link->debounce);
    return OSD_VIEW_CACHE;
}
