// StationTest's rest note: what an item drives away from rest (fan, beeper, lens motors,
// backlight, LED strip) is noted first, and dropped once the item's own end has put it back;
// the next start puts back what a run that ended without its way out left noted.
#include "item_util.h"
#include "items.h"
#include "rest_note.h"
#include "stn_items.h"
#include "stn_parts.h"

#include <cerrno>
#include <cstring>

void item_rest_note(const char *key, const char *rest)
{
    if (rest_note_set(STN_REST_NOTE, key, rest) != 0)
        stn_log_w("rest note: cannot note %s %s in %s: %s", key, rest, STN_REST_NOTE, strerror(errno));
}

void item_rest_drop(const char *key)
{
    if (rest_note_drop(STN_REST_NOTE, key) != 0)
        stn_log_w("rest note: cannot drop %s from %s: %s", key, STN_REST_NOTE, strerror(errno));
}

// The note's own actions: the beeper off as its worker's end leaves it, the LED strip off
// as the LED item's stop (time 0) leaves it.
static int item_rest_action(const char *key, const char *rest, void *)
{
    if (strcmp(key, ITEM_REST_BEEPER) == 0 && strcmp(rest, "off") == 0)
        return buzzer_rest();
    if (strcmp(key, ITEM_REST_LED) == 0 && strcmp(rest, "off") == 0)
        return cli_rgb(0, 0, 0);
    return -1;
}

static void item_rest_report(const rest_note_entry_t &e, int rc, void *)
{
    if (rc == 0)
        stn_log_w("rest note: put back %s %s", e.key.c_str(), e.rest.c_str());
    else
        stn_log_w("rest note: cannot put back %s %s", e.key.c_str(), e.rest.c_str());
}

void stn_items_restore()
{
    if (rest_note_restore(STN_REST_NOTE, item_rest_action, nullptr, item_rest_report) < 0)
        stn_log_w("rest note: cannot read %s: %s", STN_REST_NOTE, strerror(errno));
}
