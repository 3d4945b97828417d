// The menu's FPGA video-path policy: which input and overlay outputs each app state
// uses, the live-feed detection, the 3000 ms boot gate of the overlay, the panel-safe
// input switch (sleep_in, 50 ms, request, fpga_reset, sleep_out) and the UI lock.
#pragma once
#include <cstdint>

#define FPGA_NODE_DIR "/sys/bus/spi/devices/spi0.0/"
#define FPGA_VIDEO_INPUT FPGA_NODE_DIR "video_input"
#define FPGA_OSD_OUT1 FPGA_NODE_DIR "osd_out1_enable"
#define FPGA_OSD_OUT2 FPGA_NODE_DIR "osd_out2_enable"
#define FPGA_OSD_OUT3 FPGA_NODE_DIR "osd_out3_enable"
#define FPGA_MAIN_INPUT_STATUS FPGA_NODE_DIR "main_input_status"
#define FPGA_PANEL_DIR "/sys/bus/i2c/devices/i2c-3/3-0031/"
#define FPGA_PANEL_SLEEP_IN FPGA_PANEL_DIR "sleep_in"
#define FPGA_PANEL_SLEEP_OUT FPGA_PANEL_DIR "sleep_out"
#define FPGA_PANEL_RESET FPGA_PANEL_DIR "fpga_reset"
#define FPGA_PRESENT_MARKER "/tmp/vq_fpga_k4x7_present"
#define FPGA_REACHABLE_MARKER "/tmp/vq_fpga_k4x7_reachable"
#define FPGA_UI_LOCK "/tmp/lvgl_ui_active"
#define FPGA_UI_LOCK_TEXT "visor-menu\n"
#define FPGA_FEED_GPIO 192

#define FPGA_BOOT_GATE_MS 3000
#define FPGA_HOLD_OFF_MS 2000
#define FPGA_PANEL_SLEEP_MS 50
#define FPGA_GPIO_EXPORT_MS 50
#define FPGA_FEED_CHECK_GAP_MS 1000
#define FPGA_FEED_CHECKS 6 // counted fallback checks before a feed counts as present

typedef enum { FPGA_MODE_WALLPAPER = 0, FPGA_MODE_MENU = 1, FPGA_MODE_DIOPTER = 2 } fpga_mode_t;

// What the policy does outside itself; fpga_path_init(nullptr) takes the real ones.
struct fpga_path_ops_t {
    int64_t (*now_ms)(); // CLOCK_MONOTONIC
    void (*sleep_ms)(int ms);
    int (*set_video_input)(int input); // device-control SET_VIDEO_INPUT: its result
    // Reads up to size bytes of a node: the count, or -1 with errno set.
    int (*read_node)(const char *path, char *buf, int size);
    // Opens an existing node write-only with truncation and writes text once: 0, or -1
    // with errno set and *opened telling whether the open succeeded.
    int (*write_node)(const char *path, const char *text, bool *opened);
    bool (*exists)(const char *path);
    // Creates or truncates path (mode 0644) with text: 0 or -1.
    int (*create_file)(const char *path, const char *text);
    void (*remove_file)(const char *path);
};

struct fpga_path_state_t {
    fpga_mode_t mode;
    int remembered_input; // -1 none
    int last_present;     // -1 none
    int64_t hold_off;     // 0 none
    bool osd_pending;
    bool gate_started;
    int64_t gate_start;
};

// Resets the policy state (mode wallpaper, nothing remembered) with ops (null: real).
void fpga_path_init(const fpga_path_ops_t *ops);
fpga_path_state_t fpga_path_state();
const fpga_path_ops_t *fpga_path_ops();

// App-state entries and the periodic check (every 100th pass of the main loop).
void fpga_on_wallpaper();
void fpga_on_menu();
void fpga_on_diopter();
void fpga_tick();

// The panel-safe switch: the request's result.
int set_video_input(int input, const char *reason);
// Skips an input equal to the remembered one; remembers it on success.
void video_input_set_cached(int input, const char *reason);
// Always issued (reason "panel-safe-switch"); remembered on success.
int video_input_switch(int input);
// The BACK-hold toggle: reads video_input (0 when unreadable), switches to the other
// input and writes the overlay without the boot gate (0: outputs 1 and 3 off; 1:
// outputs 1, 3 and 2 on). Returns the new input.
int video_input_toggle();

void osd_out13_set(int on, const char *reason);
void osd_out2_set(int on, const char *reason);
void osd_enable_gated(const char *reason);
void osd_disable();    // outputs 1 and 3 off, reason "osd-disable"
void osd_all_enable(); // outputs 1, 3 and 2 on, reason "osd-all-enable"
// True once FPGA_BOOT_GATE_MS have passed since the first query.
bool fpga_boot_gate_elapsed();

void ui_lock_create();

// Feed detection (fpga_feed.cpp).
bool feed_present();
bool k4x7_reachable();
bool main_input_idle();
// Clears the fallback counter and the GPIO state (part of fpga_path_init).
void fpga_feed_reset();
int fpga_feed_count();
bool fpga_feed_gpio_ready();
