// Link monitor vq_fpga_link_mon: polls the video link through the device-control daemon
// once a second and publishes the K4X7 presence and reachability markers for the menu;
// on the first detection it switches the FPGA's first OSD output off once.
#pragma once
#include <cstdint>

#define LINK_MON_PID_FILE "/var/run/vq_fpga_link_mon.pid"
#define LINK_MON_PRESENT_MARKER "/tmp/vq_fpga_k4x7_present"
#define LINK_MON_REACHABLE_MARKER "/tmp/vq_fpga_k4x7_reachable"
#define LINK_MON_UI_LOCK "/tmp/lvgl_ui_active"
#define LINK_MON_OSD_OUT1 "/sys/bus/spi/devices/spi0.0/osd_out1_enable"

#define LINK_MON_POLL_MS 1000
#define LINK_MON_SWITCH_WAIT_S 3
#define LINK_MON_UP_POLLS 3 // consecutive polls with the link up before the switch

// What the monitor does outside itself; the program fills in the real ones, tests fakes.
struct link_mon_ops_t {
    // Link status (device-control event 16): 0 and *link set, or the client's failure.
    int (*query_link)(uint8_t *link);
    // Versions (event 11); the products are their 10 bytes and a NUL.
    int (*get_version)(uint8_t *air_fw, uint8_t *ground_fw, char air_product[11], char ground_product[11]);
    bool (*ui_lock_held)();
    // Writes text to the FPGA attribute; 0, or -1 with errno set.
    int (*write_osd_out1)(const char *text);
    // Publishes a marker: link_marker_write in the program.
    int (*write_marker)(const char *path, int value);
    void (*sleep_ms)(int ms);
    void (*log)(int priority, const char *text);
};

struct link_mon_state_t {
    int reachable;  // last published reachability; -1 none yet (counts as 0)
    int up_count;   // consecutive polls with the link up
    bool switched;  // the one-time detection has run
};

// Resets the state and publishes presence 0.
void link_mon_start(const link_mon_ops_t *ops);
// One pass of the loop, ending with the 1 s sleep.
void link_mon_pass();
link_mon_state_t link_mon_state();

// Writes "1\n" or "0\n" to "<path>.tmp", created afresh without following a link, and
// renames it onto path; failures are logged through the monitor's log. 0 or -1.
int link_marker_write(const char *path, int value);
