// When the player's bar shows, hides and is redrawn: shown while paused and for
// 3000 ms after a key, a seek icon for 1000 ms after its seek, redrawn at most every
// 200 ms (1000 ms while a seek runs) unless a new icon must appear.
#pragma once

enum { OSD_VIEW_KEEP = 0, OSD_VIEW_DRAW = 1, OSD_VIEW_SHOW = 2, OSD_VIEW_HIDE = 3 };

#define OSD_VIEW_KEY_MS 3000
#define OSD_VIEW_SEEK_ICON_MS 1000
#define OSD_VIEW_REDRAW_MS 200
#define OSD_VIEW_REDRAW_SEEKING_MS 1000

typedef struct {
    int shown;          // 1 at start
    int last_mode;      // mode of the last drawing
    long long last_ms;  // time of the last drawing or hiding
} osd_view_t;

typedef struct {
    long long now_ms;
    int paused;
    long long last_key_ms;
    int seek_mode;         // OSD_MODE_FORWARD or OSD_MODE_BACK of the last seek key, or 0
    long long seek_key_ms; // when that key came
    int seeking;
} osd_view_input_t;

void osd_view_init(osd_view_t *v);
// One pass: OSD_VIEW_DRAW or OSD_VIEW_SHOW (draw *mode; SHOW when the bar was hidden),
// OSD_VIEW_HIDE (clear it) or OSD_VIEW_KEEP. The view records what it asked for.
int osd_view_step(osd_view_t *v, const osd_view_input_t *in, int *mode);
