// Background layers of the menu screen. A replacement wallpaper is decoded into a fresh
// picture first; only after that succeeded is the cache entry dropped, layer 1 replaced
// and the old picture freed, so a failed decode leaves the shown wallpaper intact.
#include "backgrounds.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "image_loader.h"
#include "settings.h"
#include "ui_scale.h"

#define BG_BORDER_FALLBACK_W 1347
#define BG_BORDER_FALLBACK_H 978

static const char *const CUSTOM_EXTS[] = {"png", "jpg", "jpeg"};

static struct {
    lv_obj_t *layer1;
    lv_obj_t *layer2;
    thumbnail_image_t custom; // the decoded custom wallpaper
    bool custom_held;
} bg;

// A "P:" path exists when the same path without the drive letter does.
static bool asset_exists(const char *lv_path) { return access(lv_path + 2, F_OK) == 0; }

static void installed_path(char *buf, size_t size)
{
    const ui_scale_t &s = ui_scale_get();
    snprintf(buf, size, "P:" BG_ASSET_DIR "/%s_%dx%d.png", "background", (int)s.long_side, (int)s.short_side);
}

int custom_bg_find(char *buf, size_t size)
{
    for (const char *ext : CUSTOM_EXTS) {
        char path[128];
        snprintf(path, sizeof(path), "%s/%s.%s", BG_CUSTOM_DIR, BG_CUSTOM_NAME, ext);
        if (access(path, F_OK) == 0) {
            if (buf && size > 0)
                snprintf(buf, size, "%s", path);
            return 1;
        }
    }
    return 0;
}

int custom_bg_exists() { return custom_bg_find(nullptr, 0); }

// Decodes the custom wallpaper into fresh; 0 or -1 with the reason logged.
static int custom_bg_load(thumbnail_image_t *fresh)
{
    char path[128];
    if (!custom_bg_find(path, sizeof(path))) {
        printf("[BG] no custom wallpaper file on disk\n");
        return -1;
    }
    const ui_scale_t &s = ui_scale_get();
    if (thumbnail_load(path, s.long_side, s.short_side, fresh) < 0) {
        printf("[BG] thumbnail_load(%s) failed — falling back to bundled\n", path);
        return -1;
    }
    printf("[BG] Custom wallpaper decoded from %s to %dx%d (orig %dx%d)\n", path, (int)fresh->width,
           (int)fresh->height, (int)fresh->src_width, (int)fresh->src_height);
    return 0;
}

// Makes fresh the held picture and frees the one it replaces.
static void custom_bg_take(thumbnail_image_t *fresh)
{
    thumbnail_image_t old = bg.custom;
    bg.custom = *fresh;
    bg.custom.dsc.data = bg.custom.pixels;
    bg.custom_held = true;
    memset(fresh, 0, sizeof(*fresh));
    thumbnail_free(&old);
}

int custom_bg_decode()
{
    thumbnail_image_t fresh;
    if (custom_bg_load(&fresh) < 0)
        return -1;
    lv_img_cache_invalidate_src(&bg.custom.dsc);
    custom_bg_take(&fresh);
    return 0;
}

static void custom_bg_release()
{
    if (!bg.custom_held)
        return;
    lv_img_cache_invalidate_src(&bg.custom.dsc);
    thumbnail_free(&bg.custom);
    bg.custom_held = false;
}

static void layer_settle(lv_obj_t *layer)
{
    lv_obj_set_pos(layer, 0, 0);
    lv_obj_clear_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(layer, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_move_background(layer);
}

static lv_obj_t *layer_image(lv_obj_t *parent, const void *src)
{
    lv_obj_t *img = lv_img_create(parent);
    lv_img_set_src(img, src);
    layer_settle(img);
    return img;
}

static lv_obj_t *layer_solid(lv_obj_t *parent)
{
    const ui_scale_t &s = ui_scale_get();
    lv_obj_t *obj = lv_obj_create(parent);
    lv_obj_remove_style_all(obj);
    lv_obj_set_size(obj, s.long_side, s.short_side);
    lv_obj_set_style_bg_color(obj, lv_color_hex(BG_SOLID_COLOR), 0);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, 0);
    layer_settle(obj);
    return obj;
}

static void log_resolution()
{
    const ui_scale_t &s = ui_scale_get();
    printf("[BG] Screen resolution: %dx%d\n", (int)s.long_side, (int)s.short_side);
}

static lv_obj_t *create_layer1(lv_obj_t *screen)
{
    if (settings_get()->wallpaper_custom && custom_bg_exists() && custom_bg_decode() == 0)
        return layer_image(screen, &bg.custom.dsc);
    char path[160];
    installed_path(path, sizeof(path));
    if (asset_exists(path)) {
        printf("[BG] Found asset: %s\n", path + 2);
        printf("[BG] Loading bundled background: %s\n", path);
        return layer_image(screen, path);
    }
    printf("[BG] Not found: %s\n", path + 2);
    const ui_scale_t &s = ui_scale_get();
    printf("[BG] WARNING: no matching background image for %dx%d, using solid fallback\n", (int)s.long_side,
           (int)s.short_side);
    return layer_solid(screen);
}

void bg_create_wallpaper_only(lv_obj_t *screen)
{
    if (bg.layer1)
        return;
    printf("[BG] Creating background-only (wallpaper mode)\n");
    log_resolution();
    bg.layer1 = create_layer1(screen);
}

static lv_obj_t *create_border(lv_obj_t *screen)
{
    static const char BORDER[] = "P:" BG_ASSET_DIR "/border.png";
    lv_obj_t *layer;
    if (!asset_exists(BORDER)) {
        printf("[BG] WARNING: border image not found: %s, using vector fallback\n", BORDER);
        const ui_scale_t &s = ui_scale_get();
        layer = lv_obj_create(screen);
        lv_obj_remove_style_all(layer);
        lv_obj_set_size(layer, s.long_side * 70 / 100, s.short_side * 80 / 100);
        lv_obj_set_style_bg_opa(layer, LV_OPA_TRANSP, 0);
        lv_obj_set_style_border_color(layer, lv_color_hex(0x00CCFF), 0);
        lv_obj_set_style_border_opa(layer, 204, 0);
        lv_obj_set_style_border_width(layer, 2, 0);
    } else {
        printf("[BG] Loading border (real size, centered): %s\n", BORDER);
        layer = lv_img_create(screen);
        lv_img_set_src(layer, BORDER);
        lv_img_header_t header;
        if (lv_img_decoder_get_info(BORDER, &header) == LV_RES_OK && header.w > 0 && header.h > 0) {
            printf("[BG] Border image size: %dx%d\n", (int)header.w, (int)header.h);
            lv_obj_set_size(layer, header.w, header.h);
        } else {
            printf("[BG] Border size fallback: %dx%d\n", BG_BORDER_FALLBACK_W, BG_BORDER_FALLBACK_H);
            lv_obj_set_size(layer, BG_BORDER_FALLBACK_W, BG_BORDER_FALLBACK_H);
        }
    }
    lv_obj_center(layer);
    lv_obj_clear_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_clear_flag(layer, LV_OBJ_FLAG_SCROLLABLE);
    return layer;
}

lv_obj_t *bg_create_layers(lv_obj_t *screen)
{
    printf("[BG] Creating three-layer background system\n");
    log_resolution();
    if (!bg.layer1)
        bg.layer1 = create_layer1(screen);
    if (!bg.layer2)
        bg.layer2 = create_border(screen);
    printf("[BG] Background layers created\n");
    return bg.layer2;
}

lv_obj_t *bg_border_layer() { return bg.layer2; }

lv_obj_t *bg_wallpaper_layer() { return bg.layer1; }

int apply_custom()
{
    if (!bg.layer1) {
        printf("[BG] apply_custom deferred (Layer 1 not created yet)\n");
        return -1;
    }
    lv_obj_t *parent = lv_obj_get_parent(bg.layer1);
    if (settings_get()->wallpaper_custom && custom_bg_exists()) {
        thumbnail_image_t fresh;
        if (custom_bg_load(&fresh) < 0)
            return -1;
        lv_img_cache_invalidate_src(&bg.custom.dsc);
        lv_obj_del(bg.layer1);
        custom_bg_take(&fresh);
        bg.layer1 = layer_image(parent, &bg.custom.dsc);
    } else {
        lv_obj_del(bg.layer1);
        custom_bg_release();
        char path[160];
        installed_path(path, sizeof(path));
        if (asset_exists(path)) {
            bg.layer1 = layer_image(parent, path);
            printf("[BG] Layer 1 restored to bundled %s\n", path);
        } else {
            bg.layer1 = layer_solid(parent);
            printf("[BG] Layer 1 restored to solid fallback\n");
        }
    }
    lv_obj_invalidate(parent);
    return 0;
}

void bg_reset()
{
    thumbnail_free(&bg.custom);
    bg.custom_held = false;
    bg.layer1 = nullptr;
    bg.layer2 = nullptr;
}
