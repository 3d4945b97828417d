// Images: descriptors of pixels in memory, the decoder framework with the variable,
// PNG and BMP decoders, and the image cache.
#pragma once
#include "lv_fs.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t lv_img_cf_t;
enum {
    LV_IMG_CF_UNKNOWN = 0,
    LV_IMG_CF_RAW,
    LV_IMG_CF_RAW_ALPHA,
    LV_IMG_CF_RAW_CHROMA_KEYED,
    LV_IMG_CF_TRUE_COLOR,
    LV_IMG_CF_TRUE_COLOR_ALPHA,
    LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED,
};

typedef struct {
    uint32_t cf : 5;
    uint32_t always_zero : 3; // keeps the first byte below 0x20: not a file path
    uint32_t reserved : 2;
    uint32_t w : 11;
    uint32_t h : 11;
} lv_img_header_t;
static_assert(sizeof(lv_img_header_t) == 4, "image header is 4 bytes");

typedef struct {
    lv_img_header_t header;
    uint32_t data_size;
    const uint8_t *data; // w x h pixels of 4 bytes (B, G, R, A)
} lv_img_dsc_t;

typedef enum { LV_IMG_SRC_VARIABLE, LV_IMG_SRC_FILE, LV_IMG_SRC_SYMBOL, LV_IMG_SRC_UNKNOWN } lv_img_src_t;
lv_img_src_t lv_img_src_get_type(const void *src);
#define LV_IMG_ZOOM_NONE 256

struct _lv_img_decoder_t;
struct _lv_img_decoder_dsc_t;

typedef lv_res_t (*lv_img_decoder_info_f_t)(struct _lv_img_decoder_t *decoder, const void *src,
                                            lv_img_header_t *header);
typedef lv_res_t (*lv_img_decoder_open_f_t)(struct _lv_img_decoder_t *decoder, struct _lv_img_decoder_dsc_t *dsc);
typedef void (*lv_img_decoder_close_f_t)(struct _lv_img_decoder_t *decoder, struct _lv_img_decoder_dsc_t *dsc);

typedef struct _lv_img_decoder_t {
    lv_img_decoder_info_f_t info_cb;   // header of a source it can decode, else LV_RES_INV
    lv_img_decoder_open_f_t open_cb;   // whole image into dsc->img_data (4 bytes a pixel)
    lv_img_decoder_close_f_t close_cb; // frees what open made
    void *user_data;
} lv_img_decoder_t;

typedef struct _lv_img_decoder_dsc_t {
    lv_img_decoder_t *decoder;
    const void *src;
    lv_color_t color;
    int32_t frame_id;
    lv_img_src_t src_type;
    lv_img_header_t header;
    const uint8_t *img_data;
    uint32_t time_to_open;
    const char *error_msg;
    void *user_data;
} lv_img_decoder_dsc_t;

lv_img_decoder_t *lv_img_decoder_create(void);
void lv_img_decoder_delete(lv_img_decoder_t *decoder);
void lv_img_decoder_set_info_cb(lv_img_decoder_t *decoder, lv_img_decoder_info_f_t info_cb);
void lv_img_decoder_set_open_cb(lv_img_decoder_t *decoder, lv_img_decoder_open_f_t open_cb);
void lv_img_decoder_set_close_cb(lv_img_decoder_t *decoder, lv_img_decoder_close_f_t close_cb);
// Header of src from the first decoder that knows it; LV_RES_INV (header zeroed) if none.
lv_res_t lv_img_decoder_get_info(const void *src, lv_img_header_t *header);
lv_res_t lv_img_decoder_open(lv_img_decoder_dsc_t *dsc, const void *src, lv_color_t color, int32_t frame_id);
void lv_img_decoder_close(lv_img_decoder_dsc_t *dsc);

// Registers the PNG (libpng) and BMP decoders; a second call does nothing.
void lv_png_init(void);
void lv_bmp_init(void);

// The image cache keeps decoded images by source; a descriptor whose pixels change must
// be invalidated (NULL: everything).
void lv_img_cache_invalidate_src(const void *src);
void lv_img_cache_set_size(uint16_t new_entry_cnt);

#ifdef __cplusplus
}
#endif
