// Pictures the simulated board makes when it lays out its tree: the menu's installed
// wallpaper (a night-sky gradient with a horizon glow), its border frame (a
// translucent cyan frame with corner accents) and the screen programs' icons
// (board_icons.cpp), written as PNG files or, for a ".bgra" path, as the player's
// raw icon files.
#include "board_picture.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

int board_write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgba)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "board_sim: %s: %s\n", path.c_str(), strerror(errno));
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        fprintf(stderr, "board_sim: %s: PNG write failed\n", path.c_str());
        return -1;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, rgba.data() + (size_t)y * w * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0 ? 0 : -1;
}

int board_write_bgra(const std::string &path, int w, int h, const std::vector<uint8_t> &rgba)
{
    // u32 width, u32 height (little-endian), then each pixel as the bytes B, G, R, A.
    std::vector<uint8_t> out(8 + (size_t)w * h * 4);
    for (int i = 0; i < 4; i++) {
        out[(size_t)i] = (uint8_t)((uint32_t)w >> (8 * i));
        out[(size_t)(4 + i)] = (uint8_t)((uint32_t)h >> (8 * i));
    }
    for (size_t p = 0; p < (size_t)w * h; p++) {
        out[8 + p * 4 + 0] = rgba[p * 4 + 2];
        out[8 + p * 4 + 1] = rgba[p * 4 + 1];
        out[8 + p * 4 + 2] = rgba[p * 4 + 0];
        out[8 + p * 4 + 3] = rgba[p * 4 + 3];
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "board_sim: %s: %s\n", path.c_str(), strerror(errno));
        return -1;
    }
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    return fclose(f) == 0 && ok ? 0 : -1;
}

static void put(std::vector<uint8_t> &px, int w, int x, int y, int r, int g, int b, int a)
{
    uint8_t *p = &px[((size_t)y * w + x) * 4];
    p[0] = (uint8_t)r;
    p[1] = (uint8_t)g;
    p[2] = (uint8_t)b;
    p[3] = (uint8_t)a;
}

static std::vector<uint8_t> make_wallpaper(int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++) {
        float t = (float)y / (float)(h - 1);
        for (int x = 0; x < w; x++) {
            float dx = ((float)x / (float)w - 0.5f) * 1.6f, dy = t - 0.78f;
            float glow = std::exp(-(dx * dx + dy * dy * 9.0f) * 4.0f); // horizon glow, low centre
            int r = (int)(14 + 40 * t + 120 * glow), g = (int)(12 + 14 * t + 50 * glow), b = (int)(40 + 50 * t + 110 * glow);
            uint32_t hash = ((uint32_t)x * 73856093u) ^ ((uint32_t)y * 19349663u);
            if (hash % 2711u == 0) // a sparse star field above the horizon
                r = g = b = t < 0.6f ? 230 : r;
            put(px, w, x, y, r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b, 255);
        }
    }
    return px;
}

static std::vector<uint8_t> make_border(int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    const int inset = 6, corner = 90;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int ex = x < w - 1 - x ? x : w - 1 - x, ey = y < h - 1 - y ? y : h - 1 - y; // distance to edges
            bool frame = (ex == inset || ey == inset) && ex >= inset && ey >= inset;
            bool accent = (ex >= inset && ex < inset + 6 && ey < corner) || (ey >= inset && ey < inset + 6 && ex < corner);
            if (accent && ex >= inset && ey >= inset)
                put(px, w, x, y, 0xE8, 0xA5, 0xFF, 230);
            else if (frame)
                put(px, w, x, y, 0x00, 0xCC, 0xFF, 200);
        }
    }
    return px;
}

int board_make_picture(const std::string &path, const std::string &spec)
{
    char kind[32] = "";
    int w = 0, h = 0;
    if (sscanf(spec.c_str(), "%31s %d %d", kind, &w, &h) != 3 || w < 16 || h < 16 || w > 8192 || h > 8192) {
        fprintf(stderr, "board_sim: %s: bad picture \"%s\"\n", path.c_str(), spec.c_str());
        return -1;
    }
    if (strcmp(kind, "wallpaper") == 0)
        return board_write_png(path, w, h, make_wallpaper(w, h));
    if (strcmp(kind, "border") == 0)
        return board_write_png(path, w, h, make_border(w, h));
    std::vector<uint8_t> icon;
    if (board_draw_icon(kind, w, h, icon) == 0) {
        bool raw = path.size() > 5 && path.compare(path.size() - 5, 5, ".bgra") == 0;
        return raw ? board_write_bgra(path, w, h, icon) : board_write_png(path, w, h, icon);
    }
    fprintf(stderr, "board_sim: %s: unknown picture \"%s\"\n", path.c_str(), kind);
    return -1;
}
