// Link state of the overlay: device-control event 16 every 3000 ms, the 18000 ms boot
// grace in which each answer sets the state, the -3..3 debounce after it, and the cache
// of the last good answer that a connected link shows while queries fail.
#pragma once
#include <cstdint>

#include "devctl_client.h"

#define OSD_LINK_GRACE_MS 18000u
#define OSD_LINK_DEBOUNCE 3

enum osd_link_state_t { OSD_LINK_DISCONNECTED = 0, OSD_LINK_CONNECTED = 1 };

// What the link widgets show after a query, and whether the answer is published.
enum osd_link_view_t { OSD_VIEW_NO_LINK = 0, OSD_VIEW_ANSWER = 1, OSD_VIEW_CACHE = 2 };

struct osd_link_t {
    int state;       // osd_link_state_t
    int debounce;    // -3..3
    bool grace_over; // the debounce has taken over
    bool cache_valid;
    devctl_osd_info_t cache;
};

void osd_link_init(osd_link_t *link);
// One query result: result is devctl_query_osd's (0 when the module answered), answer its
// values; now and start are osd_now_ms values. Logs state changes; the view to show.
osd_link_view_t osd_link_step(osd_link_t *link, uint32_t now, uint32_t start, int result,
                              const devctl_osd_info_t *answer);
