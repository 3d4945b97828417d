// The image loader: decode, scale and wrap. Uses only its arguments and the heap, so
// any thread may call it.
#include "image_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_scale.h"

int thumbnail_load(const char *path, int width, int height, thumbnail_image_t *image)
{
    if (!image || !path || width <= 0 || height <= 0)
        return -1;
    memset(image, 0, sizeof(*image));
    int type = image_sniff(path);
    if (type == IMAGE_TYPE_OTHER) {
        printf("[THUMB] unsupported format: %s\n", path);
        return -1;
    }
    uint8_t *src = nullptr;
    int src_w = 0, src_h = 0;
    int rc = type == IMAGE_TYPE_PNG ? image_decode_png(path, &src, &src_w, &src_h)
                                    : image_decode_jpeg(path, &src, &src_w, &src_h);
    if (rc < 0) {
        printf("[THUMB] decode failed: %s\n", path);
        return -1;
    }
    size_t bytes = 0;
    uint8_t *dst = nullptr;
    if (image_buffer_size(width, height, INT32_MAX, UINT64_MAX, &bytes) == 0 && bytes <= UINT32_MAX)
        dst = (uint8_t *)malloc(bytes);
    if (!dst) {
        free(src);
        return -1;
    }
    image_scale(src, src_w, src_h, dst, width, height);
    free(src);

    image->pixels = dst;
    image->width = width;
    image->height = height;
    image->src_width = src_w;
    image->src_height = src_h;
    image->dsc.header.cf = LV_IMG_CF_TRUE_COLOR;
    image->dsc.header.w = (uint32_t)width;
    image->dsc.header.h = (uint32_t)height;
    image->dsc.data_size = (uint32_t)bytes;
    image->dsc.data = dst;
    return 0;
}

void thumbnail_free(thumbnail_image_t *image)
{
    if (!image)
        return;
    free(image->pixels);
    memset(image, 0, sizeof(*image));
}
