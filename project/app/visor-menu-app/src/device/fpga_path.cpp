// FPGA video path of the menu: the mode entries, the wallpaper tick, the panel-safe
// input switch with its panel pulses, the overlay writes behind the boot gate and the
// UI lock /tmp/lvgl_ui_active. UI thread only.
#include "fpga_path.h"

#include "devctl_client.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static int64_t real_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void real_sleep_ms(int ms) { usleep((useconds_t)ms * 1000); }

static int real_read_node(const char *path, char *buf, int size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, (size_t)size);
    int saved = errno;
    close(fd);
    errno = saved;
    return (int)n;
}

static int real_write_node(const char *path, const char *text, bool *opened)
{
    sysfs_io_t io;
    int rc = sysfs_write_text(path, text, &io);
    *opened = io.opened;
    return rc;
}

static bool real_exists(const char *path) { return access(path, F_OK) == 0; }

static int real_create_file(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    size_t len = strlen(text);
    ssize_t n = write(fd, text, len);
    close(fd);
    return n == (ssize_t)len ? 0 : -1;
}

static void real_remove_file(const char *path) { unlink(path); }

static const fpga_path_ops_t real_ops = {real_now_ms,      real_sleep_ms, devctl_set_video_input,
                                         real_read_node,   real_write_node, real_exists,
                                         real_create_file, real_remove_file};

static struct {
    const fpga_path_ops_t *ops;
    fpga_path_state_t st;
} fpga_path;

void fpga_path_init(const fpga_path_ops_t *ops)
{
    fpga_path.ops = ops ? ops : &real_ops;
    fpga_path.st = fpga_path_state_t{FPGA_MODE_WALLPAPER, -1, -1, 0, false, false, 0};
    fpga_feed_reset();
}

fpga_path_state_t fpga_path_state() { return fpga_path.st; }

const fpga_path_ops_t *fpga_path_ops()
{
    if (!fpga_path.ops)
        fpga_path_init(nullptr);
    return fpga_path.ops;
}

static const char *yes_no(bool v) { return v ? "YES" : "NO"; }

// Writes "1" to a panel node, logging the pulse or its failure.
static void panel_pulse(const char *path, const char *what, const char *reason)
{
    bool opened = false;
    if (fpga_path_ops()->write_node(path, "1", &opened) == 0)
        printf("[FPGA] %s pulsed (%s)\n", what, reason);
    else if (!opened)
        printf("[FPGA] open %s failed (%s)\n", path, strerror(errno));
    else
        printf("[FPGA] write %s failed (%s)\n", path, strerror(errno));
}

int set_video_input(int input, const char *reason)
{
    const fpga_path_ops_t *ops = fpga_path_ops();
    panel_pulse(FPGA_PANEL_SLEEP_IN, "panel sleep_in", reason);
    ops->sleep_ms(FPGA_PANEL_SLEEP_MS);
    int rc = ops->set_video_input(input);
    if (rc != 0) {
        printf("[FPGA] set_video_input(%d) failed rc=%d (%s)\n", input, rc, reason);
    } else {
        printf("[FPGA] video_input -> %d (%s)\n", input, reason);
        panel_pulse(FPGA_PANEL_RESET, "panel fpga_reset", reason);
    }
    panel_pulse(FPGA_PANEL_SLEEP_OUT, "panel sleep_out", reason);
    return rc;
}

void video_input_set_cached(int input, const char *reason)
{
    if (input == fpga_path.st.remembered_input)
        return;
    if (set_video_input(input, reason) == 0)
        fpga_path.st.remembered_input = input;
}

int video_input_switch(int input)
{
    int rc = set_video_input(input, "panel-safe-switch");
    if (rc == 0)
        fpga_path.st.remembered_input = input;
    return rc;
}

int video_input_toggle()
{
    char buf[16] = {0};
    int current = 0;
    if (fpga_path_ops()->read_node(FPGA_VIDEO_INPUT, buf, sizeof(buf) - 1) > 0 && sscanf(buf, "%d", &current) != 1)
        current = 0;
    int next = current == 0 ? 1 : 0;
    printf("[MAIN] toggle video_input: %d -> %d\n", current, next);
    video_input_switch(next);
    if (next == 0) {
        printf("[MAIN] toggle: switched to K4X7 live feed -> OSD hidden\n");
        osd_disable();
    } else {
        printf("[MAIN] toggle: switched to SoC fallback -> OSD shown\n");
        osd_all_enable();
    }
    return next;
}

// One digit into an overlay attribute: 0 or -1 (errno set).
static int osd_write(const char *path, int on)
{
    bool opened = false;
    return fpga_path_ops()->write_node(path, on ? "1" : "0", &opened);
}

void osd_out13_set(int on, const char *reason)
{
    on = on ? 1 : 0;
    if (osd_write(FPGA_OSD_OUT1, on) != 0) {
        printf("[FPGA] write osd_out1_enable=%d failed (%s)\n", on, strerror(errno));
        return;
    }
    printf("[FPGA] osd_out1_enable -> %d (%s)\n", on, reason);
    if (osd_write(FPGA_OSD_OUT3, on) != 0)
        printf("[FPGA] write osd_out3_enable=%d failed (%s)\n", on, strerror(errno));
    else
        printf("[FPGA] osd_out3_enable -> %d (%s)\n", on, reason);
}

void osd_out2_set(int on, const char *reason)
{
    on = on ? 1 : 0;
    if (osd_write(FPGA_OSD_OUT2, on) != 0)
        printf("[FPGA] write osd_out2_enable=%d failed (%s)\n", on, strerror(errno));
    else
        printf("[FPGA] osd_out2_enable -> %d (%s)\n", on, reason);
}

// All three overlay outputs.
static void overlay_set(int on, const char *reason)
{
    osd_out13_set(on, reason);
    osd_out2_set(on, reason);
}

bool fpga_boot_gate_elapsed()
{
    int64_t now = fpga_path_ops()->now_ms();
    if (!fpga_path.st.gate_started) {
        fpga_path.st.gate_started = true;
        fpga_path.st.gate_start = now;
    }
    return now - fpga_path.st.gate_start >= FPGA_BOOT_GATE_MS;
}

void osd_enable_gated(const char *reason)
{
    if (fpga_boot_gate_elapsed()) {
        overlay_set(1, reason);
        fpga_path.st.osd_pending = false;
    } else {
        fpga_path.st.osd_pending = true;
        printf("[FPGA] OSD enable deferred (%s) — boot gate not yet elapsed\n", reason);
    }
}

void osd_disable() { osd_out13_set(0, "osd-disable"); }

void osd_all_enable()
{
    osd_out13_set(1, "osd-all-enable");
    osd_out2_set(1, "osd-all-enable");
}

void ui_lock_create()
{
    if (fpga_path_ops()->create_file(FPGA_UI_LOCK, FPGA_UI_LOCK_TEXT) != 0)
        printf("[FPGA] create %s failed (%s)\n", FPGA_UI_LOCK, strerror(errno));
}

void fpga_on_wallpaper()
{
    const fpga_path_ops_t *ops = fpga_path_ops();
    fpga_path.st.mode = FPGA_MODE_WALLPAPER;
    bool present = feed_present();
    bool reachable = k4x7_reachable();
    bool idle = main_input_idle();
    int input = present ? 0 : 1;
    bool overlay_off = present && !reachable && idle;
    printf("[FPGA] on_wallpaper: present=%s k4x7=%s b2=%s video=%d osd=%s\n", yes_no(present), yes_no(reachable),
           yes_no(idle), input, overlay_off ? "OFF" : "ON");
    fpga_path.st.last_present = present ? 1 : 0;
    video_input_set_cached(input, present ? "wallpaper:k4x7-present" : "wallpaper:k4x7-absent");
    fpga_path.st.hold_off = ops->now_ms() + FPGA_HOLD_OFF_MS;
    if (overlay_off) {
        overlay_set(0, "wallpaper:fpv-no-k4x7");
        fpga_path.st.osd_pending = false;
    } else {
        osd_enable_gated("wallpaper");
    }
    ops->remove_file(FPGA_UI_LOCK);
}

// Menu and diopter screen: the SoC's picture without the overlay, under the UI lock.
static void enter_ui(fpga_mode_t mode, const char *reason)
{
    fpga_path.st.mode = mode;
    ui_lock_create();
    video_input_set_cached(1, reason);
    overlay_set(0, reason);
    fpga_path.st.osd_pending = false;
}

void fpga_on_menu()
{
    printf("[FPGA] on_menu: video=1 osd=OFF\n");
    enter_ui(FPGA_MODE_MENU, "menu");
}

void fpga_on_diopter() { enter_ui(FPGA_MODE_DIOPTER, "diopter"); }

void fpga_tick()
{
    const fpga_path_ops_t *ops = fpga_path_ops();
    if (fpga_path.st.mode != FPGA_MODE_WALLPAPER)
        return;
    if (fpga_path.st.hold_off != 0) {
        if (ops->now_ms() < fpga_path.st.hold_off)
            return;
        fpga_path.st.hold_off = 0;
    }
    bool present = feed_present();
    bool reachable = k4x7_reachable();
    bool idle = main_input_idle();
    if ((present ? 1 : 0) != fpga_path.st.last_present) {
        fpga_path.st.last_present = present ? 1 : 0;
        if (present) {
            printf("[FPGA] tick: FPV detected -> k4x7=%s b2=%s video=0\n", yes_no(reachable), yes_no(idle));
            video_input_set_cached(0, "wallpaper-tick:plugged-in");
            if (reachable || !idle) {
                osd_enable_gated("wallpaper-tick");
            } else {
                overlay_set(0, "wallpaper-tick:fpv-no-k4x7");
                fpga_path.st.osd_pending = false;
            }
            fpga_path.st.hold_off = ops->now_ms() + FPGA_HOLD_OFF_MS;
        }
    }
    if (fpga_path.st.osd_pending && fpga_boot_gate_elapsed())
        osd_enable_gated("boot-gate-elapsed");
}
