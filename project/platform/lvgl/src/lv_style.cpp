// Shared style records: each holds its (property, value) pairs in a small heap array;
// the property table gives names, flags and defaults.
#include <cstring>

#include "lv_internal.h"

struct style_entry_t {
    lv_style_prop_t prop;
    lv_style_value_t value;
};

#define LV_STYLE_PROP_FLAGS(name, ID, type, field, flags) flags,
static const uint8_t prop_flags[] = {0, LV_STYLE_PROP_TABLE(LV_STYLE_PROP_FLAGS)};
#undef LV_STYLE_PROP_FLAGS
#define LV_STYLE_PROP_NAME(name, ID, type, field, flags) #name,
static const char *const prop_names[] = {"invalid", LV_STYLE_PROP_TABLE(LV_STYLE_PROP_NAME)};
#undef LV_STYLE_PROP_NAME

uint16_t LV_LAYOUT_FLEX = 1;

static style_entry_t *entries(const lv_style_t *s) { return (style_entry_t *)s->props; }

static void mark(lv_style_t *s, lv_style_prop_t prop, bool on)
{
    if(prop >= 128) return;
    uint64_t bit = 1ull << (prop & 63);
    if(on) s->has[prop >> 6] |= bit;
    else s->has[prop >> 6] &= ~bit;
}

void lv_style_init(lv_style_t *style)
{
    memset(style, 0, sizeof(*style));
    style->sentinel = 0xAA;
}

void lv_style_reset(lv_style_t *style)
{
    lv_mem_free(style->props);
    lv_style_init(style);
}

void lv_style_set_prop(lv_style_t *style, lv_style_prop_t prop, lv_style_value_t value)
{
    LV_ASSERT_MSG(style->sentinel == 0xAA, "style used before lv_style_init");
    style_entry_t *e = entries(style);
    for(uint16_t i = 0; i < style->prop_cnt; i++) {
        if(e[i].prop == prop) {
            e[i].value = value;
            return;
        }
    }
    e = (style_entry_t *)lv_mem_realloc(style->props, sizeof(style_entry_t) * (style->prop_cnt + 1));
    LV_ASSERT_MALLOC(e);
    e[style->prop_cnt].prop = prop;
    e[style->prop_cnt].value = value;
    style->props = e;
    style->prop_cnt++;
    mark(style, prop, true);
}

bool lv_style_remove_prop(lv_style_t *style, lv_style_prop_t prop)
{
    style_entry_t *e = entries(style);
    for(uint16_t i = 0; i < style->prop_cnt; i++) {
        if(e[i].prop == prop) {
            memmove(&e[i], &e[i + 1], sizeof(style_entry_t) * (style->prop_cnt - i - 1));
            style->prop_cnt--;
            mark(style, prop, false);
            return true;
        }
    }
    return false;
}

lv_res_t lv_style_get_prop(const lv_style_t *style, lv_style_prop_t prop, lv_style_value_t *value)
{
    if(prop < 128 && !(style->has[prop >> 6] >> (prop & 63) & 1)) return LV_RES_INV;
    const style_entry_t *e = entries(style);
    for(uint16_t i = 0; i < style->prop_cnt; i++) {
        if(e[i].prop == prop) {
            *value = e[i].value;
            return LV_RES_OK;
        }
    }
    return LV_RES_INV;
}

bool lv_style_is_empty(const lv_style_t *style) { return style->prop_cnt == 0; }

lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop)
{
    lv_style_value_t v;
    v.ptr = NULL;
    switch(prop) {
    case LV_STYLE_MAX_WIDTH:
    case LV_STYLE_MAX_HEIGHT: v.num = LV_COORD_MAX; break;
    case LV_STYLE_TRANSFORM_ZOOM: v.num = 256; break;
    case LV_STYLE_BG_COLOR: v.color = lv_color_white(); break;
    case LV_STYLE_BG_GRAD_COLOR:
    case LV_STYLE_BORDER_COLOR:
    case LV_STYLE_OUTLINE_COLOR:
    case LV_STYLE_SHADOW_COLOR:
    case LV_STYLE_IMG_RECOLOR:
    case LV_STYLE_LINE_COLOR:
    case LV_STYLE_ARC_COLOR:
    case LV_STYLE_TEXT_COLOR: v.color = lv_color_black(); break;
    case LV_STYLE_OPA:
    case LV_STYLE_BORDER_OPA:
    case LV_STYLE_TEXT_OPA:
    case LV_STYLE_IMG_OPA:
    case LV_STYLE_BG_IMG_OPA:
    case LV_STYLE_OUTLINE_OPA:
    case LV_STYLE_SHADOW_OPA:
    case LV_STYLE_LINE_OPA:
    case LV_STYLE_ARC_OPA: v.num = LV_OPA_COVER; break;
    case LV_STYLE_BG_GRAD_STOP: v.num = 255; break;
    case LV_STYLE_BORDER_SIDE: v.num = LV_BORDER_SIDE_FULL; break;
    case LV_STYLE_TEXT_FONT: v.ptr = LV_FONT_DEFAULT; break;
    default: break;
    }
    return v;
}

uint8_t lv_style_prop_get_flags(lv_style_prop_t prop)
{
    return prop < _LV_STYLE_LAST_BUILT_IN_PROP ? prop_flags[prop] : 0;
}

const char *lv_style_prop_get_name(lv_style_prop_t prop)
{
    return prop < _LV_STYLE_LAST_BUILT_IN_PROP ? prop_names[prop] : "unknown";
}
