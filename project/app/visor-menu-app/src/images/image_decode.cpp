// Picture decoding: PNG through libpng and JPEG through libjpeg (6.2 interface), both
// with their error exits caught, so a bad or truncated file is a logged failure.
#include "image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

static const uint8_t PNG_MAGIC[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

int image_sniff(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return IMAGE_TYPE_OTHER;
    uint8_t head[8];
    size_t n = fread(head, 1, sizeof(head), f);
    fclose(f);
    if (n < sizeof(head))
        return IMAGE_TYPE_OTHER;
    if (memcmp(head, PNG_MAGIC, sizeof(PNG_MAGIC)) == 0)
        return IMAGE_TYPE_PNG;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return IMAGE_TYPE_JPEG;
    return IMAGE_TYPE_OTHER;
}

int image_buffer_size(int64_t width, int64_t height, int64_t limit, uint64_t max_pixels, size_t *bytes)
{
    if (width < 1 || height < 1 || width > limit || height > limit)
        return -1;
    uint64_t pixels = (uint64_t)width * (uint64_t)height; // both below 2^31: no overflow in 64 bits
    if (pixels > max_pixels)
        return -1;
    size_t n;
    if (__builtin_mul_overflow((size_t)width, (size_t)height, &n) || __builtin_mul_overflow(n, (size_t)4, &n))
        return -1;
    *bytes = n;
    return 0;
}

static int image_check_header_size(uint32_t width, uint32_t height, size_t *bytes)
{
    if (image_buffer_size(width, height, IMAGE_MAX_SIDE, IMAGE_MAX_PIXELS, bytes) == 0)
        return 0;
    printf("[THUMB] picture size %ux%u refused\n", (unsigned)width, (unsigned)height);
    return -1;
}

// --- PNG ---

static void png_error_exit(png_structp png, png_const_charp msg)
{
    printf("[THUMB] png error: %s\n", msg);
    png_longjmp(png, 1);
}

static void png_warning_quiet(png_structp, png_const_charp) {}

// The reader buffers an ancillary chunk whole at its declared length, so a crafted length
// would ask for up to 2 GB; its allocations past this limit are refused. The decoded rows
// are allocated by the decoder itself, and the reader's own needs stay far below it.
#define PNG_ALLOC_MAX_BYTES (8u * 1000u * 1000u)

static png_voidp png_alloc_limited(png_structp, png_alloc_size_t size)
{
    if (size > PNG_ALLOC_MAX_BYTES) {
        printf("[THUMB] png allocation of %zu bytes refused\n", (size_t)size);
        return nullptr;
    }
    return malloc(size);
}

static void png_free_plain(png_structp, png_voidp p) { free(p); }

// Opens a PNG reader on f with the side and allocation limits set; nullptr on failure.
static png_structp png_reader_open(FILE *f, png_infop *info)
{
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_error_exit, png_warning_quiet,
                                               nullptr, png_alloc_limited, png_free_plain);
    if (!png)
        return nullptr;
    *info = png_create_info_struct(png);
    if (!*info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    png_init_io(png, f);
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    return png;
}

int image_decode_png(const char *path, uint8_t **pixels, int *width, int *height)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    png_infop info = nullptr;
    png_structp png = png_reader_open(f, &info);
    if (!png) {
        fclose(f);
        return -1;
    }
    uint8_t *volatile buf = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        free(buf);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return -1;
    }
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    size_t bytes = 0;
    if (image_check_header_size(w, h, &bytes) < 0)
        png_longjmp(png, 1);

    if (depth == 16)
        png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_RGB || color == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    size_t stride = png_get_rowbytes(png, info);
    if (stride != (size_t)w * 4) {
        printf("[THUMB] png unexpected stride %zu w=%d\n", stride, (int)w);
        png_longjmp(png, 1);
    }
    buf = (uint8_t *)malloc(bytes);
    rows = (png_bytep *)calloc(h, sizeof(png_bytep));
    if (!buf || !rows)
        png_longjmp(png, 1);
    for (png_uint_32 y = 0; y < h; y++)
        rows[y] = buf + (size_t)y * stride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);

    for (size_t i = 0; i < bytes; i += 4) { // R,G,B,A -> B,G,R,A
        uint8_t r = buf[i];
        buf[i] = buf[i + 2];
        buf[i + 2] = r;
    }
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    *pixels = buf;
    *width = (int)w;
    *height = (int)h;
    return 0;
}

// --- JPEG ---

struct jpeg_catch_t {
    struct jpeg_error_mgr mgr;
    jmp_buf jump;
};

static void jpeg_error_exit_cb(j_common_ptr cinfo)
{
    char msg[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, msg);
    printf("[THUMB] jpeg error: %s\n", msg);
    longjmp(((jpeg_catch_t *)cinfo->err)->jump, 1);
}

// A file that ends before its picture does is an error, not a grey-filled picture;
// other warnings are passed over.
static void jpeg_emit_message_cb(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpeg_error_exit_cb(cinfo);
    if (level < 0)
        cinfo->err->num_warnings++;
}

// Sets up a decompressor on f with the error exits caught in *err.
static void jpeg_reader_open(jpeg_decompress_struct *cinfo, jpeg_catch_t *err, FILE *f)
{
    cinfo->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpeg_error_exit_cb;
    err->mgr.emit_message = jpeg_emit_message_cb;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, f);
}

static void jpeg_rgb_to_bgra(const JSAMPLE *rgb, uint8_t *dst)
{
    dst[0] = rgb[2];
    dst[1] = rgb[1];
    dst[2] = rgb[0];
    dst[3] = 0xFF;
}

// Files with an Adobe marker store CMYK inverted (0 is full ink): each colour is then its
// sample scaled by K's; without the marker by the complements.
static void jpeg_cmyk_to_bgra(const JSAMPLE *cmyk, bool inverted, uint8_t *dst)
{
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    dst[0] = (uint8_t)((y * k + 127) / 255);
    dst[1] = (uint8_t)((m * k + 127) / 255);
    dst[2] = (uint8_t)((c * k + 127) / 255);
    dst[3] = 0xFF;
}

int image_decode_jpeg(const char *path, uint8_t **pixels, int *width, int *height)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    jpeg_decompress_struct cinfo;
    memset(&cinfo, 0, sizeof(cinfo));
    jpeg_catch_t err;
    uint8_t *volatile buf = nullptr;
    JSAMPLE *volatile line = nullptr;
    if (setjmp(err.jump)) {
        free(line);
        free(buf);
        jpeg_destroy_decompress(&cinfo);
        fclose(f);
        return -1;
    }
    jpeg_reader_open(&cinfo, &err, f);
    jpeg_read_header(&cinfo, TRUE);
    size_t bytes = 0;
    if (image_check_header_size(cinfo.image_width, cinfo.image_height, &bytes) < 0)
        longjmp(err.jump, 1);
    // The library gives no RGB for CMYK (or YCCK) pictures: they come out as CMYK and
    // are converted here.
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    int comps = cmyk ? 4 : 3;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    uint32_t w = cinfo.output_width, h = cinfo.output_height;
    if (w != cinfo.image_width || h != cinfo.image_height || cinfo.output_components != comps)
        longjmp(err.jump, 1);
    buf = (uint8_t *)malloc(bytes);
    line = (JSAMPLE *)malloc((size_t)w * (size_t)comps);
    if (!buf || !line)
        longjmp(err.jump, 1);
    while (cinfo.output_scanline < h) {
        uint32_t y = cinfo.output_scanline;
        JSAMPROW row = line;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            longjmp(err.jump, 1);
        uint8_t *dst = buf + (size_t)y * w * 4;
        for (uint32_t x = 0; x < w; x++) {
            if (cmyk)
                jpeg_cmyk_to_bgra(line + x * 4, cinfo.saw_Adobe_marker != 0, dst + x * 4);
            else
                jpeg_rgb_to_bgra(line + x * 3, dst + x * 4);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(line);
    fclose(f);
    *pixels = buf;
    *width = (int)w;
    *height = (int)h;
    return 0;
}

// --- size probes ---

static int png_probe_size(FILE *f, int *width, int *height)
{
    png_infop info = nullptr;
    png_structp png = png_reader_open(f, &info);
    if (!png)
        return -1;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX); // a probe only reports the size
    png_read_info(png, info);
    *width = (int)png_get_image_width(png, info);
    *height = (int)png_get_image_height(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

static int jpeg_probe_size(FILE *f, int *width, int *height)
{
    jpeg_decompress_struct cinfo;
    memset(&cinfo, 0, sizeof(cinfo));
    jpeg_catch_t err;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_reader_open(&cinfo, &err, f);
    jpeg_read_header(&cinfo, TRUE);
    *width = (int)cinfo.image_width;
    *height = (int)cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

int image_probe_size(const char *path, int *width, int *height)
{
    if (!path || !width || !height)
        return -1;
    int type = image_sniff(path);
    if (type == IMAGE_TYPE_OTHER)
        return -1;
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    int rc = type == IMAGE_TYPE_PNG ? png_probe_size(f, width, height) : jpeg_probe_size(f, width, height);
    fclose(f);
    return rc;
}
