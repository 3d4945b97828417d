// The image decoder framework: decoders asked newest first for a source's header and
// pixels, and the built-in decoder of lv_img_dsc_t sources (pixels used in place).
#include <algorithm>
#include <cstring>

#include "lv_internal.h"

// Decoders still registered when the program ends (it need not call lv_deinit) are
// freed with the list.
static struct decoders_t {
    std::vector<lv_img_decoder_t *> list; // newest first
    bool builtin_added;
    ~decoders_t()
    {
        for(lv_img_decoder_t *d : list) delete d;
    }
} decoders;

lv_img_src_t lv_img_src_get_type(const void *src)
{
    if(src == NULL) return LV_IMG_SRC_UNKNOWN;
    const uint8_t *u8 = (const uint8_t *)src;
    if(u8[0] >= 0x20 && u8[0] <= 0x7F) return LV_IMG_SRC_FILE;
    if(u8[0] >= 0x80) return LV_IMG_SRC_SYMBOL;
    return LV_IMG_SRC_VARIABLE;
}

lv_img_decoder_t *lv_img_decoder_create(void)
{
    lv_img_decoder_t *d = new lv_img_decoder_t();
    decoders.list.insert(decoders.list.begin(), d);
    return d;
}

void lv_img_decoder_delete(lv_img_decoder_t *decoder)
{
    auto it = std::find(decoders.list.begin(), decoders.list.end(), decoder);
    if(it == decoders.list.end()) return;
    decoders.list.erase(it);
    delete decoder;
}

void lv_img_decoder_set_info_cb(lv_img_decoder_t *d, lv_img_decoder_info_f_t cb) { d->info_cb = cb; }
void lv_img_decoder_set_open_cb(lv_img_decoder_t *d, lv_img_decoder_open_f_t cb) { d->open_cb = cb; }
void lv_img_decoder_set_close_cb(lv_img_decoder_t *d, lv_img_decoder_close_f_t cb) { d->close_cb = cb; }

static lv_res_t variable_info(lv_img_decoder_t *decoder, const void *src, lv_img_header_t *header)
{
    (void)decoder;
    if(lv_img_src_get_type(src) != LV_IMG_SRC_VARIABLE) return LV_RES_INV;
    const lv_img_dsc_t *dsc = (const lv_img_dsc_t *)src;
    if(dsc->header.cf != LV_IMG_CF_TRUE_COLOR && dsc->header.cf != LV_IMG_CF_TRUE_COLOR_ALPHA) return LV_RES_INV;
    *header = dsc->header;
    return LV_RES_OK;
}

static lv_res_t variable_open(lv_img_decoder_t *decoder, lv_img_decoder_dsc_t *dsc)
{
    if(variable_info(decoder, dsc->src, &dsc->header) != LV_RES_OK) return LV_RES_INV;
    const lv_img_dsc_t *img = (const lv_img_dsc_t *)dsc->src;
    if(img->data == NULL || img->data_size < (uint32_t)img->header.w * img->header.h * 4) {
        dsc->error_msg = "image data smaller than its header";
        return LV_RES_INV;
    }
    dsc->img_data = img->data;
    return LV_RES_OK;
}

void _lv_img_decoder_init(void)
{
    if(decoders.builtin_added) return;
    lv_img_decoder_t *d = lv_img_decoder_create();
    d->info_cb = variable_info;
    d->open_cb = variable_open;
    decoders.builtin_added = true;
}

void _lv_img_decoder_deinit(void)
{
    for(lv_img_decoder_t *d : decoders.list) delete d;
    decoders.list.clear();
    decoders.builtin_added = false;
}

lv_res_t lv_img_decoder_get_info(const void *src, lv_img_header_t *header)
{
    memset(header, 0, sizeof(*header));
    if(src == NULL) return LV_RES_INV;
    if(lv_img_src_get_type(src) == LV_IMG_SRC_VARIABLE && ((const lv_img_dsc_t *)src)->data == NULL)
        return LV_RES_INV;
    for(lv_img_decoder_t *d : decoders.list) {
        if(d->info_cb && d->info_cb(d, src, header) == LV_RES_OK) return LV_RES_OK;
    }
    memset(header, 0, sizeof(*header));
    return LV_RES_INV;
}

lv_res_t lv_img_decoder_open(lv_img_decoder_dsc_t *dsc, const void *src, lv_color_t color, int32_t frame_id)
{
    memset(dsc, 0, sizeof(*dsc));
    if(src == NULL) return LV_RES_INV;
    dsc->color = color;
    dsc->frame_id = frame_id;
    dsc->src_type = lv_img_src_get_type(src);
    if(dsc->src_type == LV_IMG_SRC_FILE) {
        size_t n = strlen((const char *)src) + 1;
        char *copy = (char *)lv_mem_alloc(n);
        memcpy(copy, src, n);
        dsc->src = copy;
    }
    else {
        dsc->src = src;
    }
    for(lv_img_decoder_t *d : decoders.list) {
        if(!d->info_cb || !d->open_cb) continue;
        if(d->info_cb(d, src, &dsc->header) != LV_RES_OK) continue;
        dsc->decoder = d;
        if(d->open_cb(d, dsc) == LV_RES_OK) return LV_RES_OK;
        dsc->decoder = NULL;
        dsc->img_data = NULL;
    }
    if(dsc->src_type == LV_IMG_SRC_FILE) lv_mem_free((void *)dsc->src);
    dsc->src = NULL;
    return LV_RES_INV;
}

void lv_img_decoder_close(lv_img_decoder_dsc_t *dsc)
{
    if(dsc->decoder && dsc->decoder->close_cb) dsc->decoder->close_cb(dsc->decoder, dsc);
    if(dsc->src_type == LV_IMG_SRC_FILE) lv_mem_free((void *)dsc->src);
    dsc->src = NULL;
    dsc->decoder = NULL;
    dsc->img_data = NULL;
}

bool _lv_fs_read_all(const char *path, std::vector<uint8_t> &out, size_t max_bytes)
{
    lv_fs_file_t f;
    if(lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) return false;
    out.clear();
    uint8_t chunk[16384];
    uint32_t n = 0;
    bool ok = true;
    do {
        if(lv_fs_read(&f, chunk, sizeof(chunk), &n) != LV_FS_RES_OK) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
        if(out.size() > max_bytes) {
            ok = false;
            break;
        }
    } while(n > 0);
    lv_fs_close(&f);
    return ok;
}
