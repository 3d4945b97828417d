// Base types of the graphics library: coordinates with their percent and content-size
// encodings, areas and points, 32-bit colours (B,G,R,A in memory), opacity, results,
// logging and asserts.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lv_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t lv_coord_t;
typedef uint8_t lv_opa_t;
typedef uint8_t lv_res_t;
enum { LV_RES_INV = 0, LV_RES_OK = 1 };

typedef uint8_t lv_anim_enable_t;
enum { LV_ANIM_OFF = 0, LV_ANIM_ON = 1 };

// Special coordinates: bit 29 marks a percentage (0..1000, negative as 1000 + |x|) or
// the content size (2001).
#define _LV_COORD_TYPE_SHIFT 29
#define _LV_COORD_TYPE_MASK (3 << _LV_COORD_TYPE_SHIFT)
#define _LV_COORD_TYPE_SPEC (1 << _LV_COORD_TYPE_SHIFT)
#define _LV_COORD_PLAIN(x) ((x) & ~_LV_COORD_TYPE_MASK)
#define LV_COORD_IS_SPEC(x) ((((x) & _LV_COORD_TYPE_MASK) == _LV_COORD_TYPE_SPEC))
#define LV_COORD_SET_SPEC(x) ((x) | _LV_COORD_TYPE_SPEC)
#define LV_COORD_MAX ((1 << _LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
#define LV_PCT(x) ((x) < 0 ? LV_COORD_SET_SPEC(1000 - (x)) : LV_COORD_SET_SPEC(x))
#define LV_COORD_IS_PCT(x) (LV_COORD_IS_SPEC(x) && _LV_COORD_PLAIN(x) <= 2000)
#define LV_COORD_GET_PCT(x) (_LV_COORD_PLAIN(x) > 1000 ? 1000 - _LV_COORD_PLAIN(x) : _LV_COORD_PLAIN(x))
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(2001)
static inline lv_coord_t lv_pct(lv_coord_t x) { return LV_PCT(x); }

#define LV_MAX(a, b) ((a) > (b) ? (a) : (b))
#define LV_MIN(a, b) ((a) < (b) ? (a) : (b))
#define LV_CLAMP(lo, v, hi) (LV_MAX(lo, LV_MIN(v, hi)))
#define LV_ABS(x) ((x) > 0 ? (x) : (-(x)))
#define LV_UNUSED(x) ((void)x)
#define LV_UDIV255(x) (((x) * 0x8081U) >> 0x17)
#define LV_RADIUS_CIRCLE 0x7FFF

typedef struct {
    lv_coord_t x;
    lv_coord_t y;
} lv_point_t;

typedef struct {
    lv_coord_t x1;
    lv_coord_t y1;
    lv_coord_t x2;
    lv_coord_t y2;
} lv_area_t;

void lv_area_set(lv_area_t *area, lv_coord_t x1, lv_coord_t y1, lv_coord_t x2, lv_coord_t y2);
static inline void lv_area_copy(lv_area_t *dst, const lv_area_t *src) { *dst = *src; }
static inline lv_coord_t lv_area_get_width(const lv_area_t *a) { return a->x2 - a->x1 + 1; }
static inline lv_coord_t lv_area_get_height(const lv_area_t *a) { return a->y2 - a->y1 + 1; }
uint32_t lv_area_get_size(const lv_area_t *a);
void lv_area_set_width(lv_area_t *a, lv_coord_t w);
void lv_area_set_height(lv_area_t *a, lv_coord_t h);
void lv_area_move(lv_area_t *a, lv_coord_t dx, lv_coord_t dy);
// Intersection of a1 and a2 into res; false when they do not overlap.
bool _lv_area_intersect(lv_area_t *res, const lv_area_t *a1, const lv_area_t *a2);
// Smallest area holding both.
void _lv_area_join(lv_area_t *res, const lv_area_t *a1, const lv_area_t *a2);
// True when the two areas overlap (edges included).
bool _lv_area_is_on(const lv_area_t *a1, const lv_area_t *a2);
// True when a_in lies wholly inside a_holder.
bool _lv_area_is_in(const lv_area_t *a_in, const lv_area_t *a_holder, lv_coord_t radius);
bool _lv_area_is_point_on(const lv_area_t *a, const lv_point_t *p, lv_coord_t radius);

// 32-bit colour: blue, green, red, alpha in memory; .full reads 0xAARRGGBB.
typedef union {
    struct {
        uint8_t blue;
        uint8_t green;
        uint8_t red;
        uint8_t alpha;
    } ch;
    uint32_t full;
} lv_color32_t;
typedef lv_color32_t lv_color_t;
static_assert(sizeof(lv_color_t) == 4, "lv_color_t is 4 bytes");

static inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b)
{
    lv_color_t c;
    c.full = 0xFF000000u | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
    return c;
}
static inline lv_color_t lv_color_hex(uint32_t c)
{
    lv_color_t r;
    r.full = c | 0xFF000000u;
    return r;
}
static inline lv_color_t lv_color_hex3(uint32_t c)
{
    return lv_color_make((uint8_t)(((c >> 4) & 0xF0) | ((c >> 8) & 0xF)), (uint8_t)((c & 0xF0) | ((c & 0xF0) >> 4)),
                         (uint8_t)((c & 0xF) | ((c & 0xF) << 4)));
}
static inline lv_color_t lv_color_white(void) { return lv_color_make(0xFF, 0xFF, 0xFF); }
static inline lv_color_t lv_color_black(void) { return lv_color_make(0, 0, 0); }
static inline uint32_t lv_color_to32(lv_color_t c) { return c.full; }
// c1 weighted by mix/255 and c2 by the rest, rounded with LV_COLOR_MIX_ROUND_OFS; opaque.
static inline lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix)
{
    lv_color_t r;
    r.ch.red = (uint8_t)LV_UDIV255((uint32_t)c1.ch.red * mix + (uint32_t)c2.ch.red * (255 - mix) + LV_COLOR_MIX_ROUND_OFS);
    r.ch.green =
        (uint8_t)LV_UDIV255((uint32_t)c1.ch.green * mix + (uint32_t)c2.ch.green * (255 - mix) + LV_COLOR_MIX_ROUND_OFS);
    r.ch.blue =
        (uint8_t)LV_UDIV255((uint32_t)c1.ch.blue * mix + (uint32_t)c2.ch.blue * (255 - mix) + LV_COLOR_MIX_ROUND_OFS);
    r.ch.alpha = 0xFF;
    return r;
}
static inline bool lv_color_eq(lv_color_t a, lv_color_t b) { return a.full == b.full; }

typedef enum {
    LV_PALETTE_RED,
    LV_PALETTE_PINK,
    LV_PALETTE_PURPLE,
    LV_PALETTE_DEEP_PURPLE,
    LV_PALETTE_INDIGO,
    LV_PALETTE_BLUE,
    LV_PALETTE_LIGHT_BLUE,
    LV_PALETTE_CYAN,
    LV_PALETTE_TEAL,
    LV_PALETTE_GREEN,
    LV_PALETTE_LIGHT_GREEN,
    LV_PALETTE_LIME,
    LV_PALETTE_YELLOW,
    LV_PALETTE_AMBER,
    LV_PALETTE_ORANGE,
    LV_PALETTE_DEEP_ORANGE,
    LV_PALETTE_BROWN,
    LV_PALETTE_BLUE_GREY,
    LV_PALETTE_GREY,
    _LV_PALETTE_LAST,
    LV_PALETTE_NONE = 0xff,
} lv_palette_t;
lv_color_t lv_palette_main(lv_palette_t p);
lv_color_t lv_palette_lighten(lv_palette_t p, uint8_t lvl);
lv_color_t lv_palette_darken(lv_palette_t p, uint8_t lvl);

enum {
    LV_OPA_TRANSP = 0,
    LV_OPA_0 = 0,
    LV_OPA_10 = 25,
    LV_OPA_20 = 51,
    LV_OPA_30 = 76,
    LV_OPA_40 = 102,
    LV_OPA_50 = 127,
    LV_OPA_60 = 153,
    LV_OPA_70 = 178,
    LV_OPA_80 = 204,
    LV_OPA_90 = 229,
    LV_OPA_100 = 255,
    LV_OPA_COVER = 255,
};
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

typedef uint8_t lv_dir_t;
enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
};

// Logging: user lines always, the others from LV_LOG_LEVEL up, through printf.
enum {
    LV_LOG_LEVEL_TRACE = 0,
    LV_LOG_LEVEL_INFO = 1,
    LV_LOG_LEVEL_WARN = 2,
    LV_LOG_LEVEL_ERROR = 3,
    LV_LOG_LEVEL_USER = 4,
    LV_LOG_LEVEL_NONE = 5,
};
void _lv_log_add(int level, const char *file, int line, const char *func, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
#define LV_LOG_TRACE(...) _lv_log_add(LV_LOG_LEVEL_TRACE, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_INFO(...) _lv_log_add(LV_LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_WARN(...) _lv_log_add(LV_LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_ERROR(...) _lv_log_add(LV_LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG_USER(...) _lv_log_add(LV_LOG_LEVEL_USER, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define LV_LOG(...) _lv_log_add(LV_LOG_LEVEL_USER, __FILE__, __LINE__, __func__, __VA_ARGS__)

// Asserts print the failed expression and abort the program.
void _lv_assert_fail(const char *what, const char *file, int line) __attribute__((noreturn));
#define LV_ASSERT(expr)                                                                                                \
    do {                                                                                                               \
        if(!(expr)) _lv_assert_fail(#expr, __FILE__, __LINE__);                                                        \
    } while(0)
#define LV_ASSERT_MSG(expr, msg)                                                                                       \
    do {                                                                                                               \
        if(!(expr)) _lv_assert_fail(msg, __FILE__, __LINE__);                                                          \
    } while(0)
#define LV_ASSERT_NULL(p) LV_ASSERT_MSG((p) != NULL, "NULL pointer")
#define LV_ASSERT_MALLOC(p) LV_ASSERT_MSG((p) != NULL, "Out of memory")

void *lv_mem_alloc(size_t size);
void *lv_mem_realloc(void *p, size_t size);
void lv_mem_free(void *p);

#ifdef __cplusplus
}
#endif
