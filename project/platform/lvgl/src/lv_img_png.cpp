// The PNG decoder on file sources ending in "png": header from the IHDR chunk, pixels
// through libpng as 32-bit B,G,R,A.
#include <cstring>
#include <png.h>

#include "lv_internal.h"

static struct {
    lv_img_decoder_t *decoder;
} png_state;

static bool is_png_path(const void *src)
{
    return lv_img_src_get_type(src) == LV_IMG_SRC_FILE && strcmp(lv_fs_get_ext((const char *)src), "png") == 0;
}

static lv_res_t png_header_of(lv_img_decoder_t *decoder, const void *src, lv_img_header_t *header)
{
    (void)decoder;
    if(!is_png_path(src)) return LV_RES_INV;
    lv_fs_file_t f;
    if(lv_fs_open(&f, (const char *)src, LV_FS_MODE_RD) != LV_FS_RES_OK) return LV_RES_INV;
    uint8_t head[24];
    uint32_t n = 0;
    lv_fs_read(&f, head, sizeof(head), &n);
    lv_fs_close(&f);
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if(n < sizeof(head) || memcmp(head, sig, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0) return LV_RES_INV;
    uint32_t w = ((uint32_t)head[16] << 24) | ((uint32_t)head[17] << 16) | ((uint32_t)head[18] << 8) | head[19];
    uint32_t h = ((uint32_t)head[20] << 24) | ((uint32_t)head[21] << 16) | ((uint32_t)head[22] << 8) | head[23];
    if(w == 0 || h == 0 || w > 2047 || h > 2047) return LV_RES_INV; // the header holds 11 bits a side
    header->always_zero = 0;
    header->cf = LV_IMG_CF_TRUE_COLOR_ALPHA;
    header->w = w;
    header->h = h;
    return LV_RES_OK;
}

static lv_res_t png_decode(lv_img_decoder_t *decoder, lv_img_decoder_dsc_t *dsc)
{
    (void)decoder;
    std::vector<uint8_t> file;
    if(!_lv_fs_read_all((const char *)dsc->src, file, 64u << 20)) return LV_RES_INV;
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_memory(&image, file.data(), file.size())) return LV_RES_INV;
    image.format = PNG_FORMAT_BGRA;
    if(image.width != dsc->header.w || image.height != dsc->header.h) {
        png_image_free(&image);
        return LV_RES_INV;
    }
    uint8_t *px = (uint8_t *)lv_mem_alloc(PNG_IMAGE_SIZE(image));
    if(!png_image_finish_read(&image, NULL, px, 0, NULL)) {
        LV_LOG_WARN("PNG decode failed: %s", image.message);
        lv_mem_free(px);
        png_image_free(&image);
        return LV_RES_INV;
    }
    dsc->img_data = px;
    return LV_RES_OK;
}

static void png_release(lv_img_decoder_t *decoder, lv_img_decoder_dsc_t *dsc)
{
    (void)decoder;
    lv_mem_free((void *)dsc->img_data);
    dsc->img_data = NULL;
}

void lv_png_init(void)
{
    if(png_state.decoder) return;
    png_state.decoder = lv_img_decoder_create();
    lv_img_decoder_set_info_cb(png_state.decoder, png_header_of);
    lv_img_decoder_set_open_cb(png_state.decoder, png_decode);
    lv_img_decoder_set_close_cb(png_state.decoder, png_release);
}

void _lv_png_deinit(void) { png_state.decoder = NULL; }
