// 2D copier stand-in: imported buffers by address or by descriptor (mapped here),
// the hardware's job checks, and format conversion and scaling on the CPU.
#include "im2d.h"
#include "rga_stub.h"
#include "stub_fail.h"

#include <map>
#include <mutex>
#include <string.h>
#include <sys/mman.h>

namespace {
struct rga_import {
    uint8_t *vir;
    size_t size;
    bool mapped; // mapped from a descriptor here, unmapped at release
};
}

static struct {
    std::mutex lock;
    std::map<int, rga_import> imports;
    int next_handle = 1;
    rga_stub_stats_t stats;
} rga;

static int rga_bpp(int format)
{
    switch (format) {
    case RK_FORMAT_RGBA_8888:
    case RK_FORMAT_BGRA_8888: return 4;
    case RK_FORMAT_RGB_565: return 2;
    default: return 0;
    }
}

static rga_buffer_handle_t rga_add_import(uint8_t *vir, size_t size, bool mapped)
{
    std::lock_guard<std::mutex> g(rga.lock);
    int h = rga.next_handle++;
    rga.imports[h] = {vir, size, mapped};
    rga.stats.imported++;
    return h;
}

static size_t rga_param_size(const im_handle_param_t *p)
{
    return (size_t)p->width * p->height * (size_t)rga_bpp((int)p->format);
}

rga_buffer_handle_t importbuffer_virtualaddr(void *va, im_handle_param_t *param)
{
    if (stub_fail_take("importbuffer_virtualaddr") || !va || !param || !rga_param_size(param))
        return 0;
    return rga_add_import((uint8_t *)va, rga_param_size(param), false);
}

rga_buffer_handle_t importbuffer_fd(int fd, im_handle_param_t *param)
{
    if (stub_fail_take("importbuffer_fd") || fd < 0 || !param || !rga_param_size(param))
        return 0;
    size_t size = rga_param_size(param);
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return 0;
    return rga_add_import((uint8_t *)p, size, true);
}

IM_STATUS releasebuffer_handle(rga_buffer_handle_t handle)
{
    std::lock_guard<std::mutex> g(rga.lock);
    auto it = rga.imports.find(handle);
    if (it == rga.imports.end())
        return IM_STATUS_INVALID_PARAM;
    if (it->second.mapped)
        munmap(it->second.vir, it->second.size);
    rga.imports.erase(it);
    rga.stats.imported--;
    return IM_STATUS_SUCCESS;
}

rga_buffer_t wrapbuffer_handle(rga_buffer_handle_t handle, int width, int height, int format,
                               int wstride, int hstride)
{
    rga_buffer_t b{};
    b.handle = handle;
    b.width = width;
    b.height = height;
    b.wstride = wstride;
    b.hstride = hstride;
    b.format = format;
    return b;
}

rga_buffer_t wrapbuffer_virtualaddr(void *va, int width, int height, int format)
{
    rga_buffer_t b{};
    b.vir_addr = va;
    b.width = width;
    b.height = height;
    b.wstride = width;
    b.hstride = height;
    b.format = format;
    return b;
}

// The memory behind an image and the bytes it may span; null when unknown.
static uint8_t *rga_memory(const rga_buffer_t &b, size_t *size)
{
    if (b.vir_addr) {
        *size = (size_t)b.wstride * b.hstride * (size_t)rga_bpp(b.format);
        return (uint8_t *)b.vir_addr;
    }
    std::lock_guard<std::mutex> g(rga.lock);
    auto it = rga.imports.find(b.handle);
    if (it == rga.imports.end())
        return nullptr;
    *size = it->second.size;
    return it->second.vir;
}

static im_rect rga_whole(const rga_buffer_t &b, im_rect r)
{
    if (r.width == 0 && r.height == 0)
        return im_rect{0, 0, b.width, b.height};
    return r;
}

static IM_STATUS rga_check_image(const rga_buffer_t &b, im_rect r)
{
    size_t size = 0;
    if (!rga_memory(b, &size) || !rga_bpp(b.format))
        return IM_STATUS_INVALID_PARAM;
    if (b.width < 2 || b.height < 2 || b.wstride < b.width || b.hstride < b.height ||
        (size_t)b.wstride * b.hstride * (size_t)rga_bpp(b.format) > size)
        return IM_STATUS_INVALID_PARAM;
    r = rga_whole(b, r);
    if (r.x < 0 || r.y < 0 || r.width < 2 || r.height < 2 || r.x + r.width > b.width ||
        r.y + r.height > b.height)
        return IM_STATUS_INVALID_PARAM;
    return IM_STATUS_NOERROR;
}

IM_STATUS imcheck(rga_buffer_t src, rga_buffer_t dst, im_rect srect, im_rect drect)
{
    if (int code = stub_fail_take("imcheck"))
        return (IM_STATUS)code;
    IM_STATUS s = rga_check_image(src, srect);
    return s == IM_STATUS_NOERROR ? rga_check_image(dst, drect) : s;
}

// One pixel as 0xAARRGGBB.
static uint32_t rga_load(const uint8_t *p, int format)
{
    switch (format) {
    case RK_FORMAT_BGRA_8888: return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
    case RK_FORMAT_RGBA_8888: return (uint32_t)p[2] | p[1] << 8 | p[0] << 16 | (uint32_t)p[3] << 24;
    default: {
        uint32_t v = p[0] | p[1] << 8;
        uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
        return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    }
}

static void rga_store(uint8_t *p, int format, uint32_t c)
{
    uint8_t a = (uint8_t)(c >> 24), r = (uint8_t)(c >> 16), g = (uint8_t)(c >> 8), b = (uint8_t)c;
    switch (format) {
    case RK_FORMAT_BGRA_8888: p[0] = b, p[1] = g, p[2] = r, p[3] = a; break;
    case RK_FORMAT_RGBA_8888: p[0] = r, p[1] = g, p[2] = b, p[3] = a; break;
    default: {
        uint16_t v = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    }
    }
}

// Nearest-neighbour placement of srect into drect, converting the format.
static IM_STATUS rga_run(const rga_buffer_t &src, const rga_buffer_t &dst, im_rect sr, im_rect dr)
{
    if (rga_check_image(src, sr) != IM_STATUS_NOERROR || rga_check_image(dst, dr) != IM_STATUS_NOERROR)
        return IM_STATUS_INVALID_PARAM;
    sr = rga_whole(src, sr);
    dr = rga_whole(dst, dr);
    size_t size;
    const uint8_t *s = rga_memory(src, &size);
    uint8_t *d = rga_memory(dst, &size);
    int sb = rga_bpp(src.format), db = rga_bpp(dst.format);
    for (int y = 0; y < dr.height; y++) {
        int sy = sr.y + (int)((long long)y * sr.height / dr.height);
        const uint8_t *srow = s + ((size_t)sy * src.wstride) * sb;
        uint8_t *drow = d + ((size_t)(dr.y + y) * dst.wstride + dr.x) * db;
        if (sr.width == dr.width && src.format == dst.format) {
            memmove(drow, srow + (size_t)sr.x * sb, (size_t)dr.width * db);
            continue;
        }
        for (int x = 0; x < dr.width; x++) {
            int sx = sr.x + (int)((long long)x * sr.width / dr.width);
            rga_store(drow + (size_t)x * db, dst.format, rga_load(srow + (size_t)sx * sb, src.format));
        }
    }
    return IM_STATUS_SUCCESS;
}

IM_STATUS improcess(rga_buffer_t src, rga_buffer_t dst, rga_buffer_t, im_rect srect, im_rect drect,
                    im_rect, int)
{
    if (int code = stub_fail_take("improcess"))
        return (IM_STATUS)code;
    IM_STATUS s = rga_run(src, dst, srect, drect);
    if (s == IM_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> g(rga.lock);
        rga.stats.processed++;
    }
    return s;
}

IM_STATUS imcopy(rga_buffer_t src, rga_buffer_t dst, int)
{
    if (int code = stub_fail_take("imcopy"))
        return (IM_STATUS)code;
    if (src.width != dst.width || src.height != dst.height)
        return IM_STATUS_INVALID_PARAM;
    IM_STATUS s = rga_run(src, dst, im_rect{}, im_rect{});
    if (s == IM_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> g(rga.lock);
        rga.stats.copied++;
    }
    return s;
}

IM_STATUS imresize(rga_buffer_t src, rga_buffer_t dst, double, double, int, int)
{
    if (int code = stub_fail_take("imresize"))
        return (IM_STATUS)code;
    IM_STATUS s = rga_run(src, dst, im_rect{}, im_rect{});
    if (s == IM_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> g(rga.lock);
        rga.stats.resized++;
    }
    return s;
}

const char *imStrError(IM_STATUS status)
{
    switch (status) {
    case IM_STATUS_NOERROR: return "No errors during operation";
    case IM_STATUS_SUCCESS: return "Run successfully";
    case IM_STATUS_NOT_SUPPORTED: return "Unsupported function";
    case IM_STATUS_OUT_OF_MEMORY: return "Memory overflow";
    case IM_STATUS_INVALID_PARAM: return "Invalid parameters";
    case IM_STATUS_ILLEGAL_PARAM: return "Illegal parameters";
    default: return "Fatal error";
    }
}

void rga_stub_stats(rga_stub_stats_t *st)
{
    std::lock_guard<std::mutex> g(rga.lock);
    *st = rga.stats;
}

void rga_stub_reset(void)
{
    std::lock_guard<std::mutex> g(rga.lock);
    int imported = rga.stats.imported;
    rga.stats = rga_stub_stats_t{};
    rga.stats.imported = imported;
}
