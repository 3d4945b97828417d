// Thumbnail display: four slots, one per visible row of the Video tab, each with the key
// it shows, its 144 x 144 pixels and their image descriptor; the 500 ms timer puts valid
// previews on the rows and queues the missing ones, and notices a changed list, which
// offers recordings whose run failed again. UI thread only.
#include "thumbnails.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

struct thumb_slot_t {
    std::string key; // empty: none
    bool loaded;
    alignas(4) uint8_t pixels[THUMB_BYTES]; // read as 32-bit BGRA pixels when drawn
    lv_img_dsc_t dsc;
};

static struct {
    thumb_slot_t slots[THUMB_SLOTS];
    const thumb_view_t *view;
    lv_timer_t *timer;
    std::vector<std::string> list; // the recordings' paths at the last pass
} thumb_display;

// The list's paths, in order.
static std::vector<std::string> list_paths(const thumb_view_t *v)
{
    std::vector<std::string> paths;
    int count = v->video_count();
    for (int i = 0; i < count; i++) {
        const char *path = v->video_path(i);
        paths.push_back(path ? path : "");
    }
    return paths;
}

void thumb_display_bind(const thumb_view_t *view) { thumb_display.view = view; }

// Reads exactly THUMB_BYTES of the cache file into buf.
static bool read_cache(const std::string &key, uint8_t *buf)
{
    FILE *f = fopen(thumb_cache_path(key).c_str(), "rb");
    if (!f)
        return false;
    size_t n = fread(buf, 1, THUMB_BYTES, f);
    bool more = fgetc(f) != EOF;
    fclose(f);
    return n == THUMB_BYTES && !more;
}

const lv_img_dsc_t *thumb_display_load(int slot, const std::string &key)
{
    if (slot < 0 || slot >= THUMB_SLOTS)
        return nullptr;
    thumb_slot_t &s = thumb_display.slots[slot];
    if (s.loaded && s.key == key)
        return &s.dsc;
    // The descriptor is reused for other pixels: the image cache must not keep the old ones.
    if (s.loaded)
        lv_img_cache_invalidate_src(&s.dsc);
    s.loaded = false;
    s.key.clear();
    if (!read_cache(key, s.pixels))
        return nullptr;
    memset(&s.dsc, 0, sizeof(s.dsc));
    s.dsc.header.cf = LV_IMG_CF_TRUE_COLOR;
    s.dsc.header.w = THUMB_SIZE;
    s.dsc.header.h = THUMB_SIZE;
    s.dsc.data_size = THUMB_BYTES;
    s.dsc.data = s.pixels;
    s.loaded = true;
    s.key = key;
    return &s.dsc;
}

void thumb_display_clear()
{
    for (thumb_slot_t &s : thumb_display.slots) {
        if (s.loaded)
            lv_img_cache_invalidate_src(&s.dsc);
        s.key.clear();
        s.loaded = false;
    }
}

static void slot_hide(int j)
{
    const thumb_view_t *v = thumb_display.view;
    if (v && v->images[j])
        lv_obj_add_flag(v->images[j], LV_OBJ_FLAG_HIDDEN);
    thumb_display.slots[j].key.clear();
}

void thumb_display_pass()
{
    const thumb_view_t *v = thumb_display.view;
    if (v) {
        std::vector<std::string> paths = list_paths(v);
        if (paths != thumb_display.list) {
            thumb_display.list.swap(paths);
            thumb_failed_forget();
        }
    }
    if (!v || v->video_count() <= 0) {
        for (int j = 0; j < THUMB_SLOTS; j++)
            slot_hide(j);
        return;
    }
    int first = v->first_visible();
    for (int j = 0; j < THUMB_SLOTS; j++) {
        const char *path = v->video_path(first + j);
        struct stat st;
        if (!path || stat(path, &st) != 0) {
            slot_hide(j);
            continue;
        }
        const char *slash = strrchr(path, '/');
        std::string key = thumb_key(slash ? slash + 1 : path);
        if (thumb_display.slots[j].key == key)
            continue;
        const lv_img_dsc_t *dsc = thumb_cache_valid(key) ? thumb_display_load(j, key) : nullptr;
        if (!dsc) {
            thumb_enqueue(path, key);
            slot_hide(j);
            continue;
        }
        if (v->images[j]) {
            lv_img_set_src(v->images[j], dsc);
            lv_obj_clear_flag(v->images[j], LV_OBJ_FLAG_HIDDEN);
        }
    }
}

static void display_timer_cb(lv_timer_t *) { thumb_display_pass(); }

void thumb_display_timer_create()
{
    if (!thumb_display.timer)
        thumb_display.timer = lv_timer_create(display_timer_cb, THUMB_DISPLAY_MS, nullptr);
}

void thumb_display_timer_delete()
{
    if (thumb_display.timer) {
        lv_timer_del(thumb_display.timer);
        thumb_display.timer = nullptr;
    }
}

bool thumb_display_timer_exists() { return thumb_display.timer != nullptr; }

void video_thumbs_pause()
{
    thumb_display_timer_delete();
    if (thumb_worker_running())
        thumb_worker_stop();
}

void video_thumbs_resume()
{
    if (!thumb_worker_running()) {
        thumb_worker_start();
        for (thumb_slot_t &s : thumb_display.slots)
            s.key.clear();
    }
    thumb_display_timer_create();
}
