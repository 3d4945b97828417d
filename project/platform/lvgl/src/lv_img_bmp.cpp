// The BMP decoder on file sources ending in "bmp": uncompressed 24- and 32-bit
// pictures, bottom-up or top-down rows, as 32-bit B,G,R,A.
#include <cstring>

#include "lv_internal.h"

static struct {
    lv_img_decoder_t *decoder;
} bmp;

struct bmp_head_t {
    uint32_t data_offset;
    int32_t w;
    int32_t h; // negative: rows top-down
    uint16_t bpp;
    uint32_t compression;
};

static uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

static bool read_head(const uint8_t *b, size_t n, bmp_head_t *h)
{
    if(n < 54 || b[0] != 'B' || b[1] != 'M') return false;
    h->data_offset = le32(b + 10);
    h->w = (int32_t)le32(b + 18);
    h->h = (int32_t)le32(b + 22);
    h->bpp = (uint16_t)(b[28] | (b[29] << 8));
    h->compression = le32(b + 30);
    int32_t ah = h->h < 0 ? -h->h : h->h;
    if(h->w <= 0 || ah == 0 || h->w > 2047 || ah > 2047) return false;
    if(h->bpp != 24 && h->bpp != 32) return false;
    return h->compression == 0 || (h->compression == 3 && h->bpp == 32);
}

static bool is_bmp_path(const void *src)
{
    return lv_img_src_get_type(src) == LV_IMG_SRC_FILE && strcmp(lv_fs_get_ext((const char *)src), "bmp") == 0;
}

static lv_res_t bmp_info(lv_img_decoder_t *decoder, const void *src, lv_img_header_t *header)
{
    (void)decoder;
    if(!is_bmp_path(src)) return LV_RES_INV;
    lv_fs_file_t f;
    if(lv_fs_open(&f, (const char *)src, LV_FS_MODE_RD) != LV_FS_RES_OK) return LV_RES_INV;
    uint8_t b[54];
    uint32_t n = 0;
    lv_fs_read(&f, b, sizeof(b), &n);
    lv_fs_close(&f);
    bmp_head_t h;
    if(!read_head(b, n, &h)) return LV_RES_INV;
    header->always_zero = 0;
    header->cf = h.bpp == 32 ? LV_IMG_CF_TRUE_COLOR_ALPHA : LV_IMG_CF_TRUE_COLOR;
    header->w = (uint32_t)h.w;
    header->h = (uint32_t)(h.h < 0 ? -h.h : h.h);
    return LV_RES_OK;
}

static lv_res_t bmp_open(lv_img_decoder_t *decoder, lv_img_decoder_dsc_t *dsc)
{
    (void)decoder;
    std::vector<uint8_t> file;
    if(!_lv_fs_read_all((const char *)dsc->src, file, 64u << 20)) return LV_RES_INV;
    bmp_head_t h;
    if(!read_head(file.data(), file.size(), &h)) return LV_RES_INV;
    uint32_t w = (uint32_t)h.w, rows = (uint32_t)(h.h < 0 ? -h.h : h.h);
    uint32_t bytes_pp = h.bpp / 8;
    uint32_t stride = (w * bytes_pp + 3) & ~3u;
    if((uint64_t)h.data_offset + (uint64_t)stride * rows > file.size()) {
        dsc->error_msg = "BMP file shorter than its pixels";
        return LV_RES_INV;
    }
    uint8_t *px = (uint8_t *)lv_mem_alloc((size_t)w * rows * 4);
    for(uint32_t y = 0; y < rows; y++) {
        uint32_t src_row = h.h < 0 ? y : rows - 1 - y;
        const uint8_t *s = file.data() + h.data_offset + (size_t)src_row * stride;
        uint8_t *d = px + (size_t)y * w * 4;
        for(uint32_t x = 0; x < w; x++) {
            d[x * 4 + 0] = s[x * bytes_pp + 0];
            d[x * 4 + 1] = s[x * bytes_pp + 1];
            d[x * 4 + 2] = s[x * bytes_pp + 2];
            d[x * 4 + 3] = bytes_pp == 4 ? s[x * bytes_pp + 3] : 0xFF;
        }
    }
    dsc->img_data = px;
    return LV_RES_OK;
}

static void bmp_close(lv_img_decoder_t *decoder, lv_img_decoder_dsc_t *dsc)
{
    (void)decoder;
    lv_mem_free((void *)dsc->img_data);
    dsc->img_data = NULL;
}

void lv_bmp_init(void)
{
    if(bmp.decoder) return;
    bmp.decoder = lv_img_decoder_create();
    lv_img_decoder_set_info_cb(bmp.decoder, bmp_info);
    lv_img_decoder_set_open_cb(bmp.decoder, bmp_open);
    lv_img_decoder_set_close_cb(bmp.decoder, bmp_close);
}

void _lv_bmp_deinit(void) { bmp.decoder = NULL; }
