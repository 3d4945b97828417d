// Reads what the panel composes from the board's files: the FPGA attributes under
// spi0.0, /dev/fb0 with its sysfs geometry, and the video output's frames
// (under a shared lock, so a frame is never read half written).
#include "panel_board.h"

#include "rk_common.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#define FPGA_DIR "/sys/bus/spi/devices/spi0.0/"
#define FB_DIR "/sys/class/graphics/fb0/"

static int read_int(const std::string &path, int fallback)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return fallback;
    int v = fallback;
    if (fscanf(f, "%d", &v) != 1)
        v = fallback;
    fclose(f);
    return v;
}

void panel_logical_size(int *w, int *h)
{
    uint32_t pw, ph;
    vo_panel_size(&pw, &ph);
    *w = (int)(pw > ph ? pw : ph);
    *h = (int)(pw > ph ? ph : pw);
}

static void read_fb(panel_inputs_t &in)
{
    FILE *f = fopen(FB_DIR "virtual_size", "r");
    if (!f)
        return;
    if (fscanf(f, "%d,%d", &in.fb_w, &in.fb_h) != 2)
        in.fb_w = in.fb_h = 0;
    fclose(f);
    in.fb_stride = read_int(FB_DIR "stride", in.fb_w);
    if (in.fb_w <= 0 || in.fb_h <= 0 || in.fb_stride < in.fb_w || in.fb_w > 4096 || in.fb_h > 4096)
        return;
    int fd = open("/dev/fb0", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    in.fb.assign((size_t)in.fb_stride * in.fb_h, 0);
    ssize_t n = pread(fd, in.fb.data(), in.fb.size(), 0);
    in.fb.resize(n > 0 ? (size_t)n : 0);
    close(fd);
}

static void read_vo(panel_inputs_t &in)
{
    int fd = open(VO_PANEL_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    flock(fd, LOCK_SH);
    vo_panel_head_t h{};
    if (pread(fd, &h, sizeof h, 0) == (ssize_t)sizeof h && h.magic == VO_PANEL_MAGIC && h.version == 1 &&
        h.panel_w <= 4096 && h.panel_h <= 4096) {
        in.head = h;
        for (int c = 0; c < VO_PANEL_CHNS; c++) {
            const vo_panel_chn_t &ch = h.chn[c];
            size_t bytes = (size_t)ch.stride * ch.height * (ch.format == RK_FMT_BGRA8888 ? 4 : 2);
            if (!ch.shown || bytes > vo_panel_chn_bytes(h.panel_w, h.panel_h))
                continue;
            in.chn_px[c].assign(bytes, 0);
            ssize_t n = pread(fd, in.chn_px[c].data(), bytes, (off_t)vo_panel_chn_offset(h.panel_w, h.panel_h, c));
            if (n != (ssize_t)bytes)
                in.chn_px[c].clear();
        }
    }
    flock(fd, LOCK_UN);
    close(fd);
}

void panel_read_inputs(panel_inputs_t &in)
{
    in.video_input = read_int(FPGA_DIR "video_input", 1);
    in.split = read_int(FPGA_DIR "split_enable", 0) != 0;
    // Output 1 feeds the left panel and output 3 the right one (the menu switches them as a
    // pair, others output 1 alone); output 2 is the DP output, which this board has not.
    in.osd_left = read_int(FPGA_DIR "osd_out1_enable", 0) != 0;
    in.osd_right = read_int(FPGA_DIR "osd_out3_enable", 0) != 0;
    in.osd_x = read_int(FPGA_DIR "osd_pos_x", 0);
    in.osd_y = read_int(FPGA_DIR "osd_pos_y", 0);
    read_fb(in);
    if (in.video_input != 0)
        read_vo(in);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    in.feed_frame = (uint32_t)(((uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000) / 33);
}
