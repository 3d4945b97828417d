// Framebuffer and input-device ioctls: passed to the kernel for character devices,
// emulated for the simulated board's nodes from /sys/class/graphics/fbN and
// /sys/class/input/eventN/device.
#include "fbdev_port.h"

#include <errno.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// True when fd is a character device (the kernel answers).
static bool fbdev_is_char(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

// The number after prefix in the name of the node fd was opened at, or -1.
static int fbdev_node_index(int fd, const char *prefix)
{
    char link[64], path[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return -1;
    path[n] = 0;
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t plen = strlen(prefix);
    if (strncmp(base, prefix, plen) != 0 || !base[plen])
        return -1;
    char *end = nullptr;
    long v = strtol(base + plen, &end, 10);
    return (*end || v < 0 || v > 255) ? -1 : (int)v;
}

static int fbdev_read_attr(const std::string &path, std::string &out)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    out = buf;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return 0;
}

static int fbdev_emulate(int fd, unsigned long request, void *arg)
{
    int idx = fbdev_node_index(fd, "fb");
    if (idx < 0) {
        errno = ENOTTY;
        return -1;
    }
    std::string dir = "/sys/class/graphics/fb" + std::to_string(idx) + "/", size, bpp, stride;
    if (request == FBIOBLANK) {
        FILE *f = fopen((dir + "blank").c_str(), "w");
        if (!f)
            return -1;
        int ok = fprintf(f, "%ld\n", (long)(intptr_t)arg) > 0;
        ok = fclose(f) == 0 && ok;
        return ok ? 0 : -1;
    }
    unsigned w = 0, h = 0;
    if (fbdev_read_attr(dir + "virtual_size", size) || sscanf(size.c_str(), "%u,%u", &w, &h) != 2 ||
        fbdev_read_attr(dir + "bits_per_pixel", bpp) || fbdev_read_attr(dir + "stride", stride)) {
        errno = EINVAL;
        return -1;
    }
    if (request == FBIOGET_VSCREENINFO) {
        fb_var_screeninfo *v = (fb_var_screeninfo *)arg;
        memset(v, 0, sizeof *v);
        v->xres = v->xres_virtual = w;
        v->yres = v->yres_virtual = h;
        v->bits_per_pixel = (unsigned)atoi(bpp.c_str());
        return 0;
    }
    if (request == FBIOGET_FSCREENINFO) {
        fb_fix_screeninfo *fx = (fb_fix_screeninfo *)arg;
        memset(fx, 0, sizeof *fx);
        snprintf(fx->id, sizeof fx->id, "vq_fb%d", idx);
        fx->line_length = (unsigned)atoi(stride.c_str());
        fx->smem_len = fx->line_length * h;
        fx->type = FB_TYPE_PACKED_PIXELS;
        fx->visual = FB_VISUAL_TRUECOLOR;
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

int fbdev_ioctl(int fd, unsigned long request, void *arg)
{
    if (fbdev_is_char(fd))
        return ioctl(fd, request, arg);
    return fbdev_emulate(fd, request, arg);
}

int evdev_ioctl(int fd, unsigned long request, void *arg)
{
    if (fbdev_is_char(fd))
        return ioctl(fd, request, arg);
    unsigned long len = _IOC_SIZE(request);
    if ((request & ~((unsigned long)_IOC_SIZEMASK << _IOC_SIZESHIFT)) != EVIOCGNAME(0) || !len) {
        errno = ENOTTY;
        return -1;
    }
    int idx = fbdev_node_index(fd, "event");
    std::string name;
    if (idx < 0 || fbdev_read_attr("/sys/class/input/event" + std::to_string(idx) + "/device/name", name)) {
        errno = ENOTTY;
        return -1;
    }
    size_t n = name.size() + 1 < len ? name.size() + 1 : len;
    memcpy(arg, name.c_str(), n);
    ((char *)arg)[n - 1] = 0;
    return (int)n;
}
