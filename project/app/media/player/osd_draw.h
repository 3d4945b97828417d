// The player's on-screen bar in software: the icon and bar bands of a BGRA frame,
// the times in a 5 x 7 digit font drawn three times larger, the track and its fill,
// and the centred icon, once per eye (two eyes side by side in 3D).
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// A frame of 32-bit pixels 0xAARRGGBB (bytes B, G, R, A), stride = width.
typedef struct {
    uint32_t *px;
    int width;
    int height;
} osd_canvas_t;

typedef struct {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> px; // empty: not loaded, never drawn
} osd_icon_t;

enum { OSD_MODE_BAR = 0, OSD_MODE_PLAY = 1, OSD_MODE_FORWARD = 2, OSD_MODE_BACK = 3 };

#define OSD_COLOR_TEXT 0xFFFFFFFFu
#define OSD_COLOR_TRACK 0x66FFFFFFu
#define OSD_COLOR_FILL 0xFF1A9CFFu
#define OSD_ICON_BAND_ROWS 320
#define OSD_BAR_BAND_ROWS 68
#define OSD_CHAR_ADVANCE 17

// "%d:%02d" below one hour, else "%d:%02d:%02d"; negative counts as 0.
std::string osd_format_time(long long ms);
// Clears the icon band and the bar band, then draws every eye: the icon of mode
// (icons[0] play, [1] forward, [2] back), the two times, the track and the fill.
void osd_draw_frame(const osd_canvas_t *c, long long pos_ms, long long dur_ms, int mode, int is_3d,
                    const osd_icon_t icons[3]);
// Blends one source pixel over a buffer pixel by the source's alpha.
uint32_t osd_blend(uint32_t src, uint32_t dst);
