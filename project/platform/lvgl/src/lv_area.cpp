// Area arithmetic (inclusive corners) and the material colour palette.
#include "lv_internal.h"

void lv_area_set(lv_area_t *a, lv_coord_t x1, lv_coord_t y1, lv_coord_t x2, lv_coord_t y2)
{
    a->x1 = x1;
    a->y1 = y1;
    a->x2 = x2;
    a->y2 = y2;
}

uint32_t lv_area_get_size(const lv_area_t *a)
{
    return (uint32_t)(a->x2 - a->x1 + 1) * (uint32_t)(a->y2 - a->y1 + 1);
}

void lv_area_set_width(lv_area_t *a, lv_coord_t w) { a->x2 = a->x1 + w - 1; }
void lv_area_set_height(lv_area_t *a, lv_coord_t h) { a->y2 = a->y1 + h - 1; }

void lv_area_move(lv_area_t *a, lv_coord_t dx, lv_coord_t dy)
{
    a->x1 += dx;
    a->x2 += dx;
    a->y1 += dy;
    a->y2 += dy;
}

bool _lv_area_intersect(lv_area_t *res, const lv_area_t *a1, const lv_area_t *a2)
{
    lv_area_t r = {LV_MAX(a1->x1, a2->x1), LV_MAX(a1->y1, a2->y1), LV_MIN(a1->x2, a2->x2), LV_MIN(a1->y2, a2->y2)};
    *res = r;
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

void _lv_area_join(lv_area_t *res, const lv_area_t *a1, const lv_area_t *a2)
{
    lv_area_t r = {LV_MIN(a1->x1, a2->x1), LV_MIN(a1->y1, a2->y1), LV_MAX(a1->x2, a2->x2), LV_MAX(a1->y2, a2->y2)};
    *res = r;
}

bool _lv_area_is_on(const lv_area_t *a1, const lv_area_t *a2)
{
    return a1->x1 <= a2->x2 && a1->x2 >= a2->x1 && a1->y1 <= a2->y2 && a1->y2 >= a2->y1;
}

bool _lv_area_is_in(const lv_area_t *in, const lv_area_t *holder, lv_coord_t radius)
{
    (void)radius;
    return in->x1 >= holder->x1 && in->y1 >= holder->y1 && in->x2 <= holder->x2 && in->y2 <= holder->y2;
}

bool _lv_area_is_point_on(const lv_area_t *a, const lv_point_t *p, lv_coord_t radius)
{
    (void)radius;
    return p->x >= a->x1 && p->x <= a->x2 && p->y >= a->y1 && p->y <= a->y2;
}

// Material design palette: main (500), lighten 1..5 (400..50), darken 1..4 (600..900).
static const uint32_t palette_main[] = {0xF44336, 0xE91E63, 0x9C27B0, 0x673AB7, 0x3F51B5, 0x2196F3, 0x03A9F4,
                                        0x00BCD4, 0x009688, 0x4CAF50, 0x8BC34A, 0xCDDC39, 0xFFEB3B, 0xFFC107,
                                        0xFF9800, 0xFF5722, 0x795548, 0x607D8B, 0x9E9E9E};
static const uint32_t palette_light[][5] = {
    {0xEF5350, 0xE57373, 0xEF9A9A, 0xFFCDD2, 0xFFEBEE}, {0xEC407A, 0xF06292, 0xF48FB1, 0xF8BBD0, 0xFCE4EC},
    {0xAB47BC, 0xBA68C8, 0xCE93D8, 0xE1BEE7, 0xF3E5F5}, {0x7E57C2, 0x9575CD, 0xB39DDB, 0xD1C4E9, 0xEDE7F6},
    {0x5C6BC0, 0x7986CB, 0x9FA8DA, 0xC5CAE9, 0xE8EAF6}, {0x42A5F5, 0x64B5F6, 0x90CAF9, 0xBBDEFB, 0xE3F2FD},
    {0x29B6F6, 0x4FC3F7, 0x81D4FA, 0xB3E5FC, 0xE1F5FE}, {0x26C6DA, 0x4DD0E1, 0x80DEEA, 0xB2EBF2, 0xE0F7FA},
    {0x26A69A, 0x4DB6AC, 0x80CBC4, 0xB2DFDB, 0xE0F2F1}, {0x66BB6A, 0x81C784, 0xA5D6A7, 0xC8E6C9, 0xE8F5E9},
    {0x9CCC65, 0xAED581, 0xC5E1A5, 0xDCEDC8, 0xF1F8E9}, {0xD4E157, 0xDCE775, 0xE6EE9C, 0xF0F4C3, 0xF9FBE7},
    {0xFFEE58, 0xFFF176, 0xFFF59D, 0xFFF9C4, 0xFFFDE7}, {0xFFCA28, 0xFFD54F, 0xFFE082, 0xFFECB3, 0xFFF8E1},
    {0xFFA726, 0xFFB74D, 0xFFCC80, 0xFFE0B2, 0xFFF3E0}, {0xFF7043, 0xFF8A65, 0xFFAB91, 0xFFCCBC, 0xFBE9E7},
    {0x8D6E63, 0xA1887F, 0xBCAAA4, 0xD7CCC8, 0xEFEBE9}, {0x78909C, 0x90A4AE, 0xB0BEC5, 0xCFD8DC, 0xECEFF1},
    {0xBDBDBD, 0xE0E0E0, 0xEEEEEE, 0xF5F5F5, 0xFAFAFA}};
static const uint32_t palette_dark[][4] = {
    {0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C}, {0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F},
    {0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C}, {0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92},
    {0x3949AB, 0x303F9F, 0x283593, 0x1A237E}, {0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1},
    {0x039BE5, 0x0288D1, 0x0277BD, 0x01579B}, {0x00ACC1, 0x0097A7, 0x00838F, 0x006064},
    {0x00897B, 0x00796B, 0x00695C, 0x004D40}, {0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20},
    {0x7CB342, 0x689F38, 0x558B2F, 0x33691E}, {0xC0CA33, 0xAFB42B, 0x9E9D24, 0x827717},
    {0xFDD835, 0xFBC02D, 0xF9A825, 0xF57F17}, {0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00},
    {0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100}, {0xF4511E, 0xE64A19, 0xD84315, 0xBF360C},
    {0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723}, {0x546E7A, 0x455A64, 0x37474F, 0x263238},
    {0x757575, 0x616161, 0x424242, 0x212121}};

lv_color_t lv_palette_main(lv_palette_t p)
{
    return p < _LV_PALETTE_LAST ? lv_color_hex(palette_main[p]) : lv_color_black();
}

lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t lvl)
{
    if(p >= _LV_PALETTE_LAST || lvl < 1 || lvl > 5) return lv_color_black();
    return lv_color_hex(palette_light[p][lvl - 1]);
}

lv_color_t lv_palette_darken(lv_palette_t p, uint8_t lvl)
{
    if(p >= _LV_PALETTE_LAST || lvl < 1 || lvl > 4) return lv_color_black();
    return lv_color_hex(palette_dark[p][lvl - 1]);
}
