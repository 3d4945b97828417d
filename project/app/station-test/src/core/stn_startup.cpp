// Station-test start-up steps, in the order the device expects them; every step runs
// whatever the mode, and no failure stops the start-up.
#include "stn_startup.h"

#include "factory_mark.h"
#include "stn_child.h"
#include "stn_log.h"
#include "stn_parts.h"
#include "sysfs_attr.h"
#include "test_mgr.h"
#include "vendor_storage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#define STN_KILL_GRACE_MS 200
#define STN_KILL_END_MS 10     // the look for a killed process's end
#define STN_KILL_END_LOOKS 100 // for at most a second
#define STN_FPGA_RESET_MS 50
#define STN_OSD_OUT1 "/sys/bus/spi/devices/spi0.0/osd_out1_enable"
#define STN_VIDEO_INPUT "/sys/bus/spi/devices/spi0.0/video_input"
#define STN_FPGA_HW_RESET "/sys/bus/i2c/devices/i2c-3/3-0030/hw_reset"
#define STN_RGBLED_CLI "/oem/usr/bin/vq_rgbled_cli"

// Start time (clock ticks since boot) and state letter of the process pid when its comm
// is exactly name; 0 and *start, *state, or -1 when it is gone or named otherwise.
static int stn_proc_named(int pid, const char *name, unsigned long long *start, char *state)
{
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    bool read = fgets(text, sizeof text, f) != nullptr;
    fclose(f);
    if (!read)
        return -1;
    text[strcspn(text, "\n")] = '\0';
    if (strcmp(text, name) != 0)
        return -1;
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    // Field 22 (starttime); the fields count from after the name's closing parenthesis.
    const char *at = strrchr(text, ')');
    if (!at || sscanf(at + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                      state, start) != 2)
        return -1;
    return 0;
}

int stn_kill_listed(const char *command, const char *name, int skip_pid, const char *what)
{
    FILE *p = stn_child_popen(command);
    if (!p)
        return 0;
    char line[64];
    int killed = 0;
    while (fgets(line, sizeof line, p)) {
        int pid = atoi(line);
        unsigned long long start = 0, later = 0;
        char state = 0;
        if (pid <= 0 || pid == skip_pid || stn_proc_named(pid, name, &start, &state) != 0)
            continue;
        kill(pid, SIGTERM);
        test_sleep_ms(STN_KILL_GRACE_MS);
        // The id may have been given to a new process once the old one ended; one that
        // ended and is not yet reaped (a zombie) ran its way out.
        if (stn_proc_named(pid, name, &later, &state) == 0 && later == start) {
            kill(pid, SIGKILL);
            // Ended once gone or a zombie: none of its threads writes a node or a note after this.
            for (int i = 0; i < STN_KILL_END_LOOKS && stn_proc_named(pid, name, &later, &state) == 0 &&
                            later == start && state != 'Z';
                 i++)
                test_sleep_ms(STN_KILL_END_MS);
        }
        stn_log_w("%s pid=%d", what, pid);
        killed++;
    }
    stn_child_pclose(p);
    return killed;
}

// Exit code of a wait status; -1 when the command did not end normally.
static int stn_status_code(int status)
{
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// One sysfs write with the start-up's log lines; true when the node could be opened.
static bool stn_sysfs_set(const char *path, const char *value, const char *done_line)
{
    sysfs_io_t io;
    if (sysfs_write_text(path, value, &io) == 0) {
        stn_log_i("%s", done_line);
        return true;
    }
    if (!io.opened) {
        stn_log_w("cannot open %s", path);
        return false;
    }
    stn_log_w("write %s: %s", path, strerror(errno));
    return true;
}

void stn_startup()
{
    stn_kill_listed("ps | grep StationTest | grep -v grep | awk '{print $1}'", "StationTest", (int)getpid(),
                    "killed running StationTest");
    // An instance that ended without its way out (killed now or before this start, a
    // crash) left noted what it drove and had not put back: that, and nothing else, goes back.
    stn_items_restore();
    // The watchdog does not count the menu's restart after a stop by a factory program.
    if (factory_mark_touch(FACTORY_MARK_FILE) != 0)
        stn_log_w("cannot mark the factory start in %s: %s", FACTORY_MARK_FILE, strerror(errno));
    stn_kill_listed("ps | grep visor_menu_app | grep -v grep | awk '{print $1}'", "visor_menu_app", 0,
                    "killed visor_menu_app");
    stn_log_i("StationTest starting >>>>>>>>>>>>> (pid=%d)", (int)getpid());

    if (stn_status_code(stn_child_system("killall -9 pixel_shifter 2>/dev/null")) == 0)
        stn_log_i("killed pixel_shifter");
    else
        stn_log_w("pixel_shifter not running or kill failed");

    int rc = stn_status_code(stn_child_system(STN_RGBLED_CLI " preset purple"));
    if (rc != 0)
        stn_log_w("vq_rgbled_cli preset purple failed rc=%d", rc);
    rc = stn_status_code(stn_child_system(STN_RGBLED_CLI " effect static 0 0"));
    if (rc != 0)
        stn_log_w("vq_rgbled_cli effect static failed rc=%d", rc);

    stn_sysfs_set(STN_OSD_OUT1, "0", "osd_out1_enable -> 0");
    stn_sysfs_set(STN_VIDEO_INPUT, "1", "video_input -> 1 (SoC)");
    if (stn_sysfs_set(STN_FPGA_HW_RESET, "1", "fpga hw_reset pulsed"))
        test_sleep_ms(STN_FPGA_RESET_MS);

    if (storage_init() != 0)
        stn_log_w("storage_init failed (non-fatal)");
    vq_vendor_init_product_identity();
    calib_dump();
    stn_items_register_all();
    stn_log_i("registered %zu test items", test_mgr_count());
}
