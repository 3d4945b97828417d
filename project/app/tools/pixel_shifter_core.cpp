// Panel-shift guard: limits, base, position writes and the loop's pass, on the
// optics panel-shift driver's attributes (panels "panel.r" and "panel.l").
#include "pixel_shifter_core.h"
#include "sysfs_attr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *const pixel_attr[4] = {"panel.r/x_shift", "panel.r/y_shift", "panel.l/x_shift",
                                          "panel.l/y_shift"};

void pixel_setup(pixel_shifter_t &ps)
{
    ps = pixel_shifter_t();
    ps.panel_dir = PIXEL_PANEL_DIR;
    ps.marker_path = PIXEL_MARKER;
    ps.rand_fn = rand;
    ps.read_vendor = vendor_read_xroptics;
    std::fill(ps.limits, ps.limits + 4, PIXEL_LIMIT_FALLBACK);
    ps.range_x = PIXEL_RANGE_X_FALLBACK;
    ps.range_y = PIXEL_RANGE_Y_FALLBACK;
}

// At most 31 bytes of an attribute; the byte count, or -1 when it cannot be opened.
static ssize_t pixel_read_text(const std::string &path, char (&buf)[32], int &err)
{
    sysfs_io_t io;
    sysfs_read_text(path.c_str(), buf, sizeof buf, &io);
    err = errno;
    return io.opened ? io.done : -2;
}

// "%d %d" of a max-shift attribute.
static int pixel_read_pair(const std::string &path, int &neg, int &pos)
{
    char buf[32];
    int err;
    ssize_t n = pixel_read_text(path, buf, err);
    if (n == -2) {
        printf("[pixel_shifter] open %s failed: errno=%d\n", path.c_str(), err);
        return -1;
    }
    if (n <= 0) {
        printf("[pixel_shifter] read %s failed: n=%zd\n", path.c_str(), n);
        return -1;
    }
    if (sscanf(buf, "%d %d", &neg, &pos) != 2) {
        printf("[pixel_shifter] parse %s failed: %s\n", path.c_str(), buf);
        return -1;
    }
    return 0;
}

void pixel_range_from_limits(const int l[4], int &range_x, int &range_y)
{
    range_x = std::max(2, std::min(l[PIXEL_X_NEG], l[PIXEL_X_POS]) * 2 / 3);
    range_y = std::max(2, std::min(l[PIXEL_Y_NEG], l[PIXEL_Y_POS]) * 2 / 3);
}

void pixel_load_limits(pixel_shifter_t &ps)
{
    int xn, xp, yn, yp;
    if (pixel_read_pair(ps.panel_dir + "/panel.r/x_max_shift", xn, xp) == 0 &&
        pixel_read_pair(ps.panel_dir + "/panel.r/y_max_shift", yn, yp) == 0) {
        int l[4] = {abs(xn), abs(xp), abs(yn), abs(yp)};
        std::copy(l, l + 4, ps.limits);
        printf("[pixel_shifter] max_shift: x=[-%d,+%d] y=[-%d,+%d]\n", l[0], l[1], l[2], l[3]);
        pixel_range_from_limits(ps.limits, ps.range_x, ps.range_y);
    } else {
        printf("[pixel_shifter] max_shift read failed, using fallback\n");
        std::fill(ps.limits, ps.limits + 4, PIXEL_LIMIT_FALLBACK);
        ps.range_x = PIXEL_RANGE_X_FALLBACK;
        ps.range_y = PIXEL_RANGE_Y_FALLBACK;
    }
    printf("[pixel_shifter] effective random range: x=[-%d,+%d] y=[-%d,+%d]\n", ps.range_x, ps.range_x, ps.range_y,
           ps.range_y);
}

static int pixel_read_shift(const std::string &path, int &value)
{
    char buf[32];
    int err;
    ssize_t n = pixel_read_text(path, buf, err);
    if (n == -2) {
        printf("[pixel_shifter] open read %s failed: errno=%d\n", path.c_str(), err);
        return -1;
    }
    if (n <= 0) {
        printf("[pixel_shifter] read %s failed: n=%zd errno=%d\n", path.c_str(), n, n < 0 ? err : 0);
        return -1;
    }
    char *end;
    errno = 0;
    long v = strtol(buf, &end, 10);
    while (*end == '\n' || *end == ' ' || *end == '\r' || *end == '\t')
        end++;
    if (end == buf || *end || errno || v < -1000000 || v > 1000000) {
        printf("[pixel_shifter] parse %s failed: %s\n", path.c_str(), buf);
        return -1;
    }
    value = (int)v;
    return 0;
}

static int clamp_axis(int v, int neg, int pos) { return std::min(std::max(v, -neg), pos); }

static void pixel_clamp(const int limits[4], const int in[4], int out[4])
{
    out[PIXEL_R_X] = clamp_axis(in[PIXEL_R_X], limits[PIXEL_X_NEG], limits[PIXEL_X_POS]);
    out[PIXEL_L_X] = clamp_axis(in[PIXEL_L_X], limits[PIXEL_X_NEG], limits[PIXEL_X_POS]);
    out[PIXEL_R_Y] = clamp_axis(in[PIXEL_R_Y], limits[PIXEL_Y_NEG], limits[PIXEL_Y_POS]);
    out[PIXEL_L_Y] = clamp_axis(in[PIXEL_L_Y], limits[PIXEL_Y_NEG], limits[PIXEL_Y_POS]);
}

int pixel_read_base(pixel_shifter_t &ps, int out[4])
{
    int v[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; i++)
        ok = pixel_read_shift(ps.panel_dir + "/" + pixel_attr[i], v[i]) == 0;
    if (ok) {
        std::copy(v, v + 4, out);
        return 0;
    }
    vendor_xroptics_t rec = {};
    if (!ps.read_vendor || ps.read_vendor(&rec) != 0 || rec.magic != VENDOR_XROPTICS_MAGIC)
        return -1;
    const int stored[4] = {rec.lx, rec.ly, rec.rx, rec.ry};
    pixel_clamp(ps.limits, stored, out);
    printf("[pixel_shifter] read fallback from vendor_storage lx=%d ly=%d rx=%d ry=%d\n", out[0], out[1], out[2],
           out[3]);
    return 0;
}

// 0, or -1 when the attribute cannot be opened or takes fewer bytes than given.
static int pixel_write_attr(const std::string &path, const char *text)
{
    sysfs_io_t io;
    if (sysfs_write_text(path.c_str(), text, &io) == 0)
        return 0;
    if (!io.opened)
        printf("[pixel_shifter] open write %s failed: errno=%d\n", path.c_str(), errno);
    else
        printf("[pixel_shifter] write %s failed: wr=%zd len=%d errno=%d\n", path.c_str(), io.done, (int)strlen(text),
               io.done < 0 ? errno : 0);
    return -1;
}

int pixel_write_position(pixel_shifter_t &ps, const int p[4])
{
    int c[4];
    pixel_clamp(ps.limits, p, c);
    int rc = 0;
    for (int i = 0; i < 4; i++) {
        char text[16];
        snprintf(text, sizeof text, "%d\n", c[i]);
        if (pixel_write_attr(ps.panel_dir + "/" + pixel_attr[i], text) < 0)
            rc = -1;
    }
    pixel_write_attr(ps.panel_dir + "/panel.r/state", "1\n");
    pixel_write_attr(ps.panel_dir + "/panel.l/state", "1\n");
    return rc;
}

int pixel_draw_interval(pixel_shifter_t &ps) { return ps.rand_fn() % 31 + 45; }

static void pixel_log_base(const char *what, const int b[4])
{
    printf("[pixel_shifter] %s lx=%d ly=%d rx=%d ry=%d\n", what, b[0], b[1], b[2], b[3]);
}

// The marker exists and is at most 120 s old; a stale one is deleted.
static bool pixel_marker_fresh(pixel_shifter_t &ps, time_t now)
{
    struct stat st;
    if (stat(ps.marker_path.c_str(), &st) != 0)
        return false;
    if (now - st.st_mtime <= PIXEL_MARKER_MAX_AGE_S)
        return true;
    unlink(ps.marker_path.c_str());
    printf("[pixel_shifter] optical marker stale, removed\n");
    return false;
}

void pixel_pass(pixel_shifter_t &ps, time_t now)
{
    if (pixel_marker_fresh(ps, now)) {
        if (!ps.paused) {
            int b[4];
            if (pixel_read_base(ps, b) == 0) {
                std::copy(b, b + 4, ps.base);
                pixel_log_base("pause base", ps.base);
            }
            pixel_write_position(ps, ps.base);
            printf("[pixel_shifter] paused for OpticalTest\n");
            ps.counter = 0;
        }
        ps.paused = true;
        return;
    }
    if (ps.paused) {
        int b[4];
        if (pixel_read_base(ps, b) == 0) {
            std::copy(b, b + 4, ps.base);
            pixel_log_base("resume base", ps.base);
        } else {
            printf("[pixel_shifter] resume base read failed, keep previous base\n");
        }
        ps.interval = pixel_draw_interval(ps);
        printf("[pixel_shifter] resumed, next shift in %ds\n", ps.interval);
        ps.counter = 1;
        ps.paused = false;
        return;
    }
    if (++ps.counter < ps.interval)
        return;
    int dx = ps.rand_fn() % (2 * ps.range_x + 1) - ps.range_x;
    int dy = ps.rand_fn() % (2 * ps.range_y + 1) - ps.range_y;
    const int p[4] = {ps.base[0] + dx, ps.base[1] + dy, ps.base[2] + dx, ps.base[3] + dy};
    if (pixel_write_position(ps, p) == 0) {
        printf("[pixel_shifter] applied dx=%d dy=%d\n", dx, dy);
        ps.interval = pixel_draw_interval(ps);
    } else {
        printf("[pixel_shifter] apply failed, keep running\n");
    }
    ps.counter = 0;
}
