// Panel composition: the SoC picture (layer 0's channels placed and blended in the
// wearer's landscape view) or a moving test picture for the live feed, the 8-bit OSD
// framebuffer blended at its origin for the panels whose output is on, then one picture
// per panel, halved for 3D.
#include "panel_compose.h"

#include "rk_common.h"

#include <cstring>

namespace {
struct picture {
    int w, h;
    std::vector<uint32_t> px; // 0xRRGGBB
};
}

static uint32_t blend(uint32_t dst, uint32_t src, uint32_t a)
{
    if (a >= 255)
        return src;
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        uint32_t d = (dst >> s) & 0xFF, c = (src >> s) & 0xFF;
        out |= ((c * a + d * (255 - a)) / 255) << s;
    }
    return out;
}

// Channel chn's frame scaled into its rectangle; a rectangle taller than wide is
// taken as given for a portrait panel and turned into the landscape view.
static void place_channel(picture &pic, const vo_panel_chn_t &c, const std::vector<uint8_t> &px)
{
    int bpp = c.format == RK_FMT_RGB565 ? 2 : c.format == RK_FMT_BGRA8888 ? 4 : 0;
    if (!c.shown || !bpp || !c.width || !c.height || px.size() < (size_t)c.stride * c.height * bpp)
        return;
    int rx = c.x, ry = c.y, rw = (int)c.w, rh = (int)c.h;
    if (rh > rw) {
        rx = c.y;
        ry = c.x;
        rw = (int)c.h;
        rh = (int)c.w;
    }
    if (rw <= 0 || rh <= 0) {
        rw = (int)c.width;
        rh = (int)c.height;
    }
    for (int y = 0; y < rh; y++) {
        int py = ry + y;
        if (py < 0 || py >= pic.h)
            continue;
        size_t fy = (size_t)y * c.height / (size_t)rh;
        for (int x = 0; x < rw; x++) {
            int pxx = rx + x;
            if (pxx < 0 || pxx >= pic.w)
                continue;
            size_t fx = (size_t)x * c.width / (size_t)rw;
            const uint8_t *p = &px[(fy * c.stride + fx) * bpp];
            uint32_t &d = pic.px[(size_t)py * pic.w + pxx];
            if (bpp == 2) {
                uint32_t v = p[0] | p[1] << 8, r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
                d = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
            } else {
                uint32_t a = p[3];
                if (c.fg_alpha)
                    a = a * c.fg_alpha / 255;
                d = blend(d, (uint32_t)p[2] << 16 | p[1] << 8 | p[0], a);
            }
        }
    }
}

// The live feed's stand-in: eight colour bars drifting right, a white square
// crossing the picture, both moving with the frame number.
static void draw_feed(picture &pic, uint32_t frame)
{
    static const uint32_t bars[8] = {0xC0C0C0, 0xC0C000, 0x00C0C0, 0x00C000,
                                     0xC000C0, 0xC00000, 0x0000C0, 0x101010};
    int shift = (int)(frame * 4 % (uint32_t)pic.w);
    int sq = pic.h / 6, sx = (int)(frame * 6 % (uint32_t)(pic.w - sq)), sy = (pic.h - sq) / 2;
    for (int y = 0; y < pic.h; y++)
        for (int x = 0; x < pic.w; x++) {
            bool in_sq = x >= sx && x < sx + sq && y >= sy && y < sy + sq;
            pic.px[(size_t)y * pic.w + x] = in_sq ? 0xFFFFFF : bars[((x + pic.w - shift) % pic.w) * 8 / pic.w];
        }
}

// R2G2B2A2 framebuffer bytes blended at the overlay origin.
static void overlay_fb(picture &pic, const panel_inputs_t &in)
{
    for (int y = 0; y < in.fb_h; y++) {
        int py = in.osd_y + y;
        if (py < 0 || py >= pic.h)
            continue;
        for (int x = 0; x < in.fb_w; x++) {
            size_t at = (size_t)y * in.fb_stride + x;
            int pxx = in.osd_x + x;
            if (at >= in.fb.size() || pxx < 0 || pxx >= pic.w)
                continue;
            uint8_t v = in.fb[at];
            uint32_t r = (v >> 6 & 3) * 85, g = (v >> 4 & 3) * 85, b = (v >> 2 & 3) * 85, a = (v & 3) * 85;
            if (a)
                pic.px[(size_t)py * pic.w + pxx] = blend(pic.px[(size_t)py * pic.w + pxx], r << 16 | g << 8 | b, a);
        }
    }
}

void panel_compose(const panel_inputs_t &in, int w, int h, std::vector<uint8_t> &rgba)
{
    picture pic{w, h, std::vector<uint32_t>((size_t)w * h, 0)};
    if (in.video_input == 0) {
        draw_feed(pic, in.feed_frame);
    } else if (in.head.magic == VO_PANEL_MAGIC && in.head.enabled) {
        for (int c = 0; c < VO_PANEL_CHNS; c++)
            place_channel(pic, in.head.chn[c], in.chn_px[c]);
    }
    // The framebuffer's blank state ends only the boot logo (which the board does not
    // draw): each panel's overlay follows its own output enable alone.
    picture over;
    if (in.osd_left || in.osd_right) {
        over = pic;
        overlay_fb(over, in);
    }
    const picture *shown[2] = {in.osd_left ? &over : &pic, in.osd_right ? &over : &pic};

    rgba.assign((size_t)w * 2 * h * 4, 0xFF);
    for (int y = 0; y < h; y++)
        for (int panel = 0; panel < 2; panel++)
            for (int x = 0; x < w; x++) {
                int sx = in.split ? panel * (w / 2) + x / 2 : x;
                uint32_t v = shown[panel]->px[(size_t)y * w + sx];
                uint8_t *d = &rgba[(((size_t)y * w * 2) + (size_t)panel * w + x) * 4];
                d[0] = (uint8_t)(v >> 16);
                d[1] = (uint8_t)(v >> 8);
                d[2] = (uint8_t)v;
            }
}
