// The image cache: opened images kept by source (descriptor pointer or path) up to
// LV_IMG_CACHE_DEF_SIZE entries, the least recently used dropped first. A descriptor's
// pixels are used in place, so a descriptor reused without invalidation shows stale
// (or freed) pixels, as on the device.
#include <cstring>
#include <list>

#include "lv_internal.h"

struct cache_entry_t {
    lv_img_decoder_dsc_t dsc;
};

static struct {
    std::list<cache_entry_t> entries; // most recently used first
    uint16_t max_entries = LV_IMG_CACHE_DEF_SIZE;
    uint32_t invalidations;
} cache;

static bool same_src(const lv_img_decoder_dsc_t &d, const void *src)
{
    if(d.src_type == LV_IMG_SRC_FILE)
        return lv_img_src_get_type(src) == LV_IMG_SRC_FILE && strcmp((const char *)d.src, (const char *)src) == 0;
    return d.src == src;
}

const lv_img_decoder_dsc_t *_lv_img_cache_open(const void *src)
{
    for(auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
        if(same_src(it->dsc, src)) {
            cache.entries.splice(cache.entries.begin(), cache.entries, it);
            return &cache.entries.front().dsc;
        }
    }
    cache_entry_t e;
    if(lv_img_decoder_open(&e.dsc, src, lv_color_white(), 0) != LV_RES_OK) return NULL;
    cache.entries.push_front(e);
    while(cache.entries.size() > cache.max_entries) {
        lv_img_decoder_close(&cache.entries.back().dsc);
        cache.entries.pop_back();
    }
    return &cache.entries.front().dsc;
}

void lv_img_cache_invalidate_src(const void *src)
{
    cache.invalidations++;
    for(auto it = cache.entries.begin(); it != cache.entries.end();) {
        if(src == NULL || same_src(it->dsc, src)) {
            lv_img_decoder_close(&it->dsc);
            it = cache.entries.erase(it);
        }
        else ++it;
    }
}

void lv_img_cache_set_size(uint16_t n)
{
    lv_img_cache_invalidate_src(NULL);
    cache.max_entries = n ? n : 1;
}

uint32_t _lv_img_cache_invalidations(void) { return cache.invalidations; }

void _lv_img_cache_deinit(void)
{
    for(cache_entry_t &e : cache.entries) lv_img_decoder_close(&e.dsc);
    cache.entries.clear();
    cache.invalidations = 0;
}
