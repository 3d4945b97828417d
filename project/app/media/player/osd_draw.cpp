// The player's on-screen bar drawn in software into a BGRA frame: bands cleared,
// digits in a 5 x 7 font at three times their size, track and fill, blended icons.
#include "osd_draw.h"

#include <stdio.h>
#include <string.h>

enum { OSD_GLYPH_SCALE = 3, OSD_TEXT_UP = 60, OSD_BAR_UP = 53, OSD_BAR_ROWS = 6, OSD_BAR_GAP = 20 };

// Rows top first; bit 4 is the leftmost column.
static const uint8_t osd_glyphs[12][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x04, 0x04, 0x00, 0x04, 0x04, 0x00}, {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},
};

static const uint8_t *osd_glyph(char ch)
{
    static const uint8_t blank[7] = {0};
    if (ch >= '0' && ch <= '9')
        return osd_glyphs[ch - '0'];
    if (ch == ':')
        return osd_glyphs[10];
    if (ch == '/')
        return osd_glyphs[11];
    return blank;
}

std::string osd_format_time(long long ms)
{
    if (ms < 0)
        ms = 0;
    long long s = ms / 1000;
    char buf[32];
    if (ms < 3600000)
        snprintf(buf, sizeof buf, "%d:%02d", (int)(s / 60), (int)(s % 60));
    else
        snprintf(buf, sizeof buf, "%d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60), (int)(s % 60));
    return buf;
}

uint32_t osd_blend(uint32_t src, uint32_t dst)
{
    const uint32_t a = src >> 24;
    if (a == 0)
        return dst;
    if (a == 255)
        return src;
    uint32_t out = (a + (dst >> 24) * (255 - a) / 255) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

static void osd_put(const osd_canvas_t *c, int x, int y, uint32_t v)
{
    if (x >= 0 && y >= 0 && x < c->width && y < c->height)
        c->px[(long long)y * c->width + x] = v;
}

static void osd_clear_rows(const osd_canvas_t *c, int from, int rows)
{
    if (from < 0)
        from = 0;
    if (from + rows > c->height)
        rows = c->height - from;
    if (rows > 0)
        memset(c->px + (long long)from * c->width, 0, (size_t)rows * (size_t)c->width * 4);
}

static void osd_text(const osd_canvas_t *c, int x, int y, const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        const uint8_t *g = osd_glyph(text[i]);
        const int cx = x + (int)i * OSD_CHAR_ADVANCE;
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++) {
                if (!(g[row] & (0x10 >> col)))
                    continue;
                for (int dy = 0; dy < OSD_GLYPH_SCALE; dy++)
                    for (int dx = 0; dx < OSD_GLYPH_SCALE; dx++)
                        osd_put(c, cx + col * OSD_GLYPH_SCALE + dx, y + row * OSD_GLYPH_SCALE + dy, OSD_COLOR_TEXT);
            }
    }
}

static void osd_icon(const osd_canvas_t *c, const osd_icon_t &icon, int x0, int y0)
{
    for (uint32_t y = 0; y < icon.height; y++)
        for (uint32_t x = 0; x < icon.width; x++) {
            const int px = x0 + (int)x, py = y0 + (int)y;
            if (px < 0 || py < 0 || px >= c->width || py >= c->height)
                continue;
            uint32_t &d = c->px[(long long)py * c->width + px];
            d = osd_blend(icon.px[(size_t)y * icon.width + x], d);
        }
}

static void osd_eye(const osd_canvas_t *c, int X, int E, int L, long long pos, long long dur, int mode,
                    const osd_icon_t icons[3])
{
    const int H = c->height;
    if (mode >= OSD_MODE_PLAY && mode <= OSD_MODE_BACK && !icons[mode - 1].px.empty()) {
        const osd_icon_t &icon = icons[mode - 1];
        osd_icon(c, icon, X + E / 2 - (int)icon.width / 2, H / 2 - (int)icon.height / 2);
    }
    const std::string p = osd_format_time(pos), d = osd_format_time(dur);
    const int dur_x = X + E - L - OSD_CHAR_ADVANCE * (int)d.size();
    osd_text(c, X + L, H - OSD_TEXT_UP, p);
    osd_text(c, dur_x, H - OSD_TEXT_UP, d);
    const int x0 = X + L + OSD_CHAR_ADVANCE * (int)p.size() + OSD_BAR_GAP, x1 = dur_x - OSD_BAR_GAP;
    if (x1 <= x0)
        return;
    long long fill = 0;
    if (dur > 0) {
        fill = (long long)(x1 - x0) * pos / dur;
        if (fill < 0)
            fill = 0;
        if (fill > x1 - x0)
            fill = x1 - x0;
    }
    for (int y = H - OSD_BAR_UP; y < H - OSD_BAR_UP + OSD_BAR_ROWS; y++)
        for (int x = x0; x < x1; x++)
            osd_put(c, x, y, x - x0 < fill ? OSD_COLOR_FILL : OSD_COLOR_TRACK);
}

void osd_draw_frame(const osd_canvas_t *c, long long pos_ms, long long dur_ms, int mode, int is_3d,
                    const osd_icon_t icons[3])
{
    const int W = c->width, H = c->height;
    osd_clear_rows(c, H / 2 - OSD_ICON_BAND_ROWS / 2, OSD_ICON_BAND_ROWS);
    osd_clear_rows(c, H - OSD_BAR_BAND_ROWS, OSD_BAR_BAND_ROWS);
    if (is_3d) {
        osd_eye(c, 0, W / 2, 20, pos_ms, dur_ms, mode, icons);
        osd_eye(c, W / 2, W / 2, 20, pos_ms, dur_ms, mode, icons);
    } else {
        osd_eye(c, 0, W, 40, pos_ms, dur_ms, mode, icons);
    }
}
