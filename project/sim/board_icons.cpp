// Stand-in icons the simulated board draws for the screen programs: simple white or
// coloured pictograms on a transparent ground for the menu's tabs, switches and signal
// bars, the OSD's status icons and the player's bar icons (the tabs in a violet that
// shows on their light boxes and on the dark bar alike). Each icon is a test of a
// point in the unit square; every pixel is sampled 4 x 4 times for smooth edges.
#include "board_picture.h"

#include <cmath>
#include <cstring>

namespace {
struct rgba_t {
    uint8_t r, g, b, a;
};

// What covers the point (u, v), both 0..1 from the top left; a = 0 for nothing.
typedef rgba_t (*icon_fn)(float u, float v, int arg);

struct icon_kind_t {
    const char *name;
    icon_fn fn;
    int arg;
};
}

static const rgba_t NONE = {0, 0, 0, 0}, WHITE = {255, 255, 255, 255}, DIM = {110, 110, 110, 200},
                    RED = {235, 40, 40, 255}, GREEN = {40, 200, 90, 255}, GREY = {120, 120, 120, 255},
                    CYAN = {0, 204, 255, 255}, SHADE = {0, 0, 0, 110}, ACCENT = {138, 77, 255, 255};

static float dist(float u, float v, float x, float y) { return std::hypot(u - x, v - y); }
static bool disc(float u, float v, float x, float y, float r) { return dist(u, v, x, y) <= r; }
static bool ring(float u, float v, float x, float y, float r, float w)
{
    float d = dist(u, v, x, y);
    return d <= r && d >= r - w;
}
static bool box(float u, float v, float x0, float y0, float x1, float y1) { return u >= x0 && u <= x1 && v >= y0 && v <= y1; }
static bool frame(float u, float v, float x0, float y0, float x1, float y1, float w)
{
    return box(u, v, x0, y0, x1, y1) && !box(u, v, x0 + w, y0 + w, x1 - w, y1 - w);
}
// Inside the triangle (x0,y0) (x1,y1) (x2,y2), either winding.
static bool tri(float u, float v, float x0, float y0, float x1, float y1, float x2, float y2)
{
    float a = (x1 - x0) * (v - y0) - (y1 - y0) * (u - x0);
    float b = (x2 - x1) * (v - y1) - (y2 - y1) * (u - x1);
    float c = (x0 - x2) * (v - y2) - (y0 - y2) * (u - x2);
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}
// Within w of the segment (x0,y0)-(x1,y1).
static bool line(float u, float v, float x0, float y0, float x1, float y1, float w)
{
    float dx = x1 - x0, dy = y1 - y0, t = ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return dist(u, v, x0 + t * dx, y0 + t * dy) <= w;
}

// The live feed's tab: an antenna mast with two waves on each side.
static rgba_t live(float u, float v, int)
{
    bool waves = false;
    for (float r : {0.22f, 0.36f})
        waves = waves || (ring(u, v, 0.5f, 0.35f, r, 0.06f) && std::fabs(v - 0.35f) < std::fabs(u - 0.5f) * 0.9f);
    bool mast = disc(u, v, 0.5f, 0.35f, 0.07f) || tri(u, v, 0.5f, 0.38f, 0.38f, 0.92f, 0.62f, 0.92f);
    return waves || mast ? ACCENT : NONE;
}

// The recording tab: a red dot in a white ring.
static rgba_t record(float u, float v, int)
{
    if (ring(u, v, 0.5f, 0.5f, 0.46f, 0.07f))
        return ACCENT;
    return disc(u, v, 0.5f, 0.5f, 0.28f) ? RED : NONE;
}

// The recordings tab: a film frame with a play triangle.
static rgba_t video(float u, float v, int)
{
    if (tri(u, v, 0.40f, 0.36f, 0.40f, 0.64f, 0.64f, 0.5f))
        return ACCENT;
    return frame(u, v, 0.08f, 0.18f, 0.92f, 0.82f, 0.07f) ? ACCENT : NONE;
}

// The system tab: a gear of eight teeth round a hole.
static rgba_t gear(float u, float v, int)
{
    float d = dist(u, v, 0.5f, 0.5f), a = std::atan2(v - 0.5f, u - 0.5f);
    bool tooth = std::cos(8 * a) > 0.3f;
    if (d < 0.15f)
        return NONE;
    return d <= 0.33f || (tooth && d <= 0.46f) ? ACCENT : NONE;
}

// A switch: a pill, green with the knob right when on, grey with the knob left when off.
static rgba_t toggle(float u, float v, int on)
{
    float h = 0.5f, r = 0.42f; // the pill in units of the height
    float ux = u * 1.8f;       // icons are 1.8 times wider than high
    float kx = on ? 1.8f - 0.5f : 0.5f;
    if (disc(ux, v, kx, h, 0.32f))
        return WHITE;
    bool pill = disc(ux, v, 0.5f, h, r) || disc(ux, v, 1.3f, h, r) || box(ux, v, 0.5f, h - r, 1.3f, h + r);
    return pill ? (on ? GREEN : GREY) : NONE;
}

// Signal strength: four rising bars, the first `level` lit.
static rgba_t bars(float u, float v, int level)
{
    for (int i = 0; i < 4; i++) {
        float x0 = 0.06f + i * 0.235f, top = 0.72f - i * 0.2f;
        if (box(u, v, x0, top, x0 + 0.17f, 0.94f))
            return i < level ? WHITE : DIM;
    }
    return NONE;
}

// The aircraft: a quadcopter seen from above.
static rgba_t drone(float u, float v, int)
{
    static const float rotor[4][2] = {{0.24f, 0.24f}, {0.76f, 0.24f}, {0.24f, 0.76f}, {0.76f, 0.76f}};
    for (const float *p : rotor)
        if (ring(u, v, p[0], p[1], 0.17f, 0.045f))
            return WHITE;
    if (box(u, v, 0.38f, 0.38f, 0.62f, 0.62f))
        return CYAN;
    return line(u, v, 0.24f, 0.24f, 0.76f, 0.76f, 0.04f) || line(u, v, 0.76f, 0.24f, 0.24f, 0.76f, 0.04f) ? WHITE : NONE;
}

// The link: two chain links.
static rgba_t chain(float u, float v, int)
{
    float x = u * 1.2f;
    auto oval = [&](float cx) {
        float dx = (x - cx) / 0.34f, dy = (v - 0.5f) / 0.22f, d = std::sqrt(dx * dx + dy * dy);
        return d <= 1.0f && d >= 0.62f;
    };
    return oval(0.40f) || oval(0.80f) ? WHITE : NONE;
}

// The latency: a clock face with two hands.
static rgba_t clock_face(float u, float v, int)
{
    bool hands = line(u, v, 0.5f, 0.5f, 0.5f, 0.22f, 0.05f) || line(u, v, 0.5f, 0.5f, 0.72f, 0.5f, 0.05f);
    return ring(u, v, 0.5f, 0.5f, 0.46f, 0.08f) || hands ? WHITE : NONE;
}

// The distance: a map pin.
static rgba_t pin(float u, float v, int)
{
    if (disc(u, v, 0.5f, 0.36f, 0.12f))
        return NONE;
    return disc(u, v, 0.5f, 0.36f, 0.3f) || tri(u, v, 0.24f, 0.46f, 0.76f, 0.46f, 0.5f, 0.96f) ? WHITE : NONE;
}

// A decoration: a goggles outline, two lenses on a band.
static rgba_t goggles(float u, float v, int)
{
    float x = u * 1.8f;
    auto lens = [&](float cx) { return disc(x, v, cx, 0.5f, 0.34f); };
    if (lens(0.5f) || lens(1.3f))
        return ring(x, v, 0.5f, 0.5f, 0.34f, 0.08f) || ring(x, v, 1.3f, 0.5f, 0.34f, 0.08f) ? WHITE : SHADE;
    return box(x, v, 0.8f, 0.44f, 1.0f, 0.56f) || box(x, v, 0.0f, 0.44f, 0.2f, 0.56f) || box(x, v, 1.6f, 0.44f, 1.8f, 0.56f)
               ? WHITE
               : NONE;
}

// The card: an outline with a cut corner and contacts; red when low.
static rgba_t sdcard(float u, float v, int low)
{
    rgba_t c = low ? RED : WHITE;
    if (tri(u, v, 0.62f, 0.06f, 0.82f, 0.06f, 0.82f, 0.26f) || u > 0.82f || u < 0.18f || v < 0.06f || v > 0.94f)
        return NONE; // outside, and the cut corner
    bool edge = u < 0.26f || u > 0.74f || v < 0.14f || v > 0.86f || line(u, v, 0.62f, 0.10f, 0.78f, 0.26f, 0.06f);
    bool contacts = v > 0.18f && v < 0.36f && std::fmod(u - 0.3f, 0.12f) < 0.06f && u > 0.3f && u < 0.66f;
    return edge || contacts ? c : NONE;
}

// Recording: a red dot.
static rgba_t rec_dot(float u, float v, int) { return disc(u, v, 0.5f, 0.5f, 0.42f) ? RED : NONE; }

// The battery: an outline with a tip and charge bars (one red bar when low).
static rgba_t battery(float u, float v, int low)
{
    rgba_t c = low ? RED : WHITE;
    if (frame(u, v, 0.04f, 0.2f, 0.86f, 0.8f, 0.07f) || box(u, v, 0.86f, 0.38f, 0.96f, 0.62f))
        return c;
    for (int i = 0; i < (low ? 1 : 3); i++)
        if (box(u, v, 0.16f + i * 0.23f, 0.32f, 0.33f + i * 0.23f, 0.68f))
            return c;
    return NONE;
}

// The player's icons on a round shade: play, forward (two triangles right), back.
static rgba_t player(float u, float v, int which)
{
    if (!disc(u, v, 0.5f, 0.5f, 0.48f))
        return NONE;
    bool mark = which == 0 ? tri(u, v, 0.38f, 0.28f, 0.38f, 0.72f, 0.74f, 0.5f)
                           : which == 1 ? tri(u, v, 0.26f, 0.3f, 0.26f, 0.7f, 0.5f, 0.5f) ||
                                              tri(u, v, 0.5f, 0.3f, 0.5f, 0.7f, 0.74f, 0.5f)
                                        : tri(u, v, 0.74f, 0.3f, 0.74f, 0.7f, 0.5f, 0.5f) ||
                                              tri(u, v, 0.5f, 0.3f, 0.5f, 0.7f, 0.26f, 0.5f);
    return mark ? WHITE : SHADE;
}

static const icon_kind_t icon_kinds[] = {
    {"tab_live", live, 0},        {"tab_record", record, 0},     {"tab_video", video, 0},
    {"tab_system", gear, 0},      {"switch_on", toggle, 1},      {"switch_off", toggle, 0},
    {"signal_0", bars, 0},      {"signal_1", bars, 1},       {"signal_2", bars, 2},
    {"signal_3", bars, 3},      {"signal_4", bars, 4},       {"drone", drone, 0},
    {"link", chain, 0},            {"time", clock_face, 0},       {"location", pin, 0},
    {"mask", goggles, 0},         {"sdcard", sdcard, 0},         {"sdcard_low", sdcard, 1},
    {"recording", rec_dot, 0},    {"power", battery, 0},         {"power_low", battery, 1},
    {"play", player, 0},          {"forward", player, 1},        {"back", player, 2},
};

int board_draw_icon(const std::string &kind, int w, int h, std::vector<uint8_t> &rgba)
{
    const icon_kind_t *k = nullptr;
    for (const icon_kind_t &i : icon_kinds)
        if (kind == i.name)
            k = &i;
    if (!k)
        return -1;
    rgba.assign((size_t)w * h * 4, 0);
    const int n = 4; // samples per side
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = 0; sy < n; sy++) {
                for (int sx = 0; sx < n; sx++) {
                    rgba_t c = k->fn(((float)x + ((float)sx + 0.5f) / n) / (float)w,
                                     ((float)y + ((float)sy + 0.5f) / n) / (float)h, k->arg);
                    sum[0] += c.r * c.a;
                    sum[1] += c.g * c.a;
                    sum[2] += c.b * c.a;
                    sum[3] += c.a;
                }
            }
            uint8_t *p = &rgba[((size_t)y * w + x) * 4];
            if (sum[3] == 0)
                continue;
            p[0] = (uint8_t)(sum[0] / sum[3]);
            p[1] = (uint8_t)(sum[1] / sum[3]);
            p[2] = (uint8_t)(sum[2] / sum[3]);
            p[3] = (uint8_t)(sum[3] / (n * n));
        }
    }
    return 0;
}
