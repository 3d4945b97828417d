// The 26 test item records, one per item source file; stn_items_register_all adds
// them in the table's order.
#pragma once
#include "test_mgr.h"

extern const test_item_t item_flash;         // 0x01
extern const test_item_t item_backlight;     // 0x02
extern const test_item_t item_clock;         // 0x03
extern const test_item_t item_display;       // 0x04
extern const test_item_t item_sdcard;        // 0x05
extern const test_item_t item_power_2d;      // 0x06
extern const test_item_t item_power_3d;      // 0x07
extern const test_item_t item_fpv_link;      // 0x16
extern const test_item_t item_video_link;    // 0x08
extern const test_item_t item_keys;          // 0x09
extern const test_item_t item_led;           // 0x0A
extern const test_item_t item_dp_cast;       // 0x0B
extern const test_item_t item_esp82;         // 0x0C
extern const test_item_t item_head_tracker;  // 0x0D
extern const test_item_t item_buzzer;        // 0x0E
extern const test_item_t item_diopter_motor; // 0x0F
extern const test_item_t item_fan;           // 0x10
extern const test_item_t item_station;       // 0x11
extern const test_item_t item_sn;            // 0x12
extern const test_item_t item_fw_info;       // 0x13
extern const test_item_t item_hw_version;    // 0x14
extern const test_item_t item_mic;           // 0x15
extern const test_item_t item_ddr;           // 0x17
extern const test_item_t item_esp82_smt;     // 0x18
extern const test_item_t item_lt9711;        // 0x19
extern const test_item_t item_mipi_src;      // 0x1A

// Timing of the long waits, set by tests (defaults are the items' own).
struct item_timing_t {
    int keys_window_s;      // Keys: capture window, 30 s
    int esp82_poll_ms;      // ESP82: led_mode poll interval, 500 ms
    int esp82_polls;        // ESP82: number of polls, 600
};
extern item_timing_t item_timing;

// Sets the LED strip through the LED tool: the static effect, then the colour; 0 when the
// colour was taken, -1 when not.
int cli_rgb(unsigned r, unsigned g, unsigned b);
// The beeper off as its worker's end leaves it: 0, or -1 when it cannot be reached.
int buzzer_rest();

// The rest note (/var/run/StationTest.rest): an item notes a thing's rest before it drives
// it (KEY a node's path, or one of the note's own actions below) and drops it once its own
// end has put the thing back. A note that cannot be written or dropped is logged.
#define STN_REST_NOTE "/var/run/StationTest.rest"
#define ITEM_REST_BEEPER "beeper" // rest "off": the beeper off
#define ITEM_REST_LED "led"       // rest "off": the strip off, as the LED item's time 0 leaves it
void item_rest_note(const char *key, const char *rest);
void item_rest_drop(const char *key);
