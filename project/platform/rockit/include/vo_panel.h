// The video output's hand-over to the simulated panel: one shared file holding the
// panel size and, per channel of layer 0, its placement and the latest frame shown.
// Writers take an exclusive flock, the panel a shared one. Little-endian.
#pragma once
#include <stddef.h>
#include <stdint.h>

#define VO_PANEL_FILE "/board/.frame/vo_panel"
#define VO_PANEL_MAGIC 0x4E504F56u // "VOPN"
#define VO_PANEL_HEAD_BYTES 4096u
#define VO_PANEL_CHNS 2

typedef struct {
    uint32_t shown;    // 1: channel and layer enabled and a frame sent
    uint32_t frames;   // frames sent since the channel was enabled
    int32_t x, y;      // channel rectangle on the panel (panel orientation)
    uint32_t w, h;
    uint32_t rotation; // 0..3: quarter turns of the channel's picture
    uint32_t fg_alpha; // 0..255
    uint32_t width, height, stride; // the frame (stride in pixels)
    uint32_t format;   // RK_FMT_RGB565 or RK_FMT_BGRA8888
} vo_panel_chn_t;
static_assert(sizeof(vo_panel_chn_t) == 48, "channel record is 48 bytes");
static_assert(offsetof(vo_panel_chn_t, rotation) == 24, "rotation at 24");
static_assert(offsetof(vo_panel_chn_t, format) == 44, "format at 44");

typedef struct {
    uint32_t magic;
    uint32_t version;  // 1
    uint32_t panel_w;  // the panel's own width and height
    uint32_t panel_h;
    uint32_t enabled;  // device 0 enabled
    uint32_t flushes;  // layer flushes of layer 0
    vo_panel_chn_t chn[VO_PANEL_CHNS];
} vo_panel_head_t;
static_assert(sizeof(vo_panel_head_t) == 24 + 2 * 48, "head is 120 bytes");
static_assert(offsetof(vo_panel_head_t, chn) == 24, "channels at 24");

// Bytes of one channel's frame area: room for panel_w x panel_h 32-bit pixels.
static inline size_t vo_panel_chn_bytes(uint32_t pw, uint32_t ph) { return (size_t)pw * ph * 4; }
static inline size_t vo_panel_chn_offset(uint32_t pw, uint32_t ph, int chn)
{
    return VO_PANEL_HEAD_BYTES + (size_t)chn * vo_panel_chn_bytes(pw, ph);
}

// The panel's size the board is built with: "/sys/class/drm/card0-DSI-1/modes",
// first line "WxH"; 1920 x 1080 when absent or unreadable.
#define VO_PANEL_MODES "/sys/class/drm/card0-DSI-1/modes"
void vo_panel_size(uint32_t *w, uint32_t *h);
