// What the station test's start-up and link call in its other two components: the
// command handlers, the local records and start-up dump (vq_stn_commands), and the item
// registration and screens (vq_stn_items).
#pragma once
#include "stn_link.h"

// Command handlers: one parsed info frame each; fd is the reply descriptor, -1 when the
// request asked for no reply (TYPE 0x02).
void info_cmd(int fd, const info_frame_t *frame);            // CMD 0x20 and every CMD not below
void ctrl_cmd_dispatch(int fd, const info_frame_t *frame);    // CMD 0x21, 0x22, 0x26
void optical_cmd_dispatch(int fd, const info_frame_t *frame); // CMD 0x23, 0x28, 0x29, 0x2A
void test_cmd_dispatch(int fd, const info_frame_t *frame);    // CMD 0x24
// The program's way out: stops the background work items left running (beeper, LED
// cycle, backlight loop, motor sweep, fan, video player), so nothing outlives the program.
void test_cmd_stop_all();
// Run-one's end: waits while the work the item left runs, until *run is cleared: the
// clip a passing Video Link left until the player's own end, the beeper, motor sweep
// and fan until theirs, the backlight loop and the LED cycle until the stop; then stops
// what still runs (test_cmd_stop_all).
void test_cmd_finish_run(volatile sig_atomic_t *run);

// Creates the local record folders; 0 or -1.
int storage_init();
// Restores the optics shift and appends the calibration table to the SD card's dump.
void calib_dump();

// Registers the 26 test items in the table's order (test_mgr_register).
void stn_items_register_all();
// Puts back what the rest note holds: what a run that ended without its way out (SIGKILL,
// a crash, a take-over that had to kill it) drove and had not put back; then removes it.
void stn_items_restore();

// Display layer and screens.
int stn_hal_init();       // LVGL and the display; 0, or -1 when the display cannot be set up
void stn_ui_build_main(); // main screen and its optics and power timers
void stn_hal_loop();      // screen loop until stn_hal_stop
void stn_hal_stop();
void stn_hal_deinit();
