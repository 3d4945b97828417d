// Panel-shift guard: the driver's limits and the random range, the calibrated base
// (driver, then the vendor record), writing a position to both panels, and one pass
// of the one-second loop with its optical-test pause.
#pragma once
#include <ctime>
#include <string>

#include "vendor_storage.h"

#define PIXEL_PANEL_DIR "/sys/class/xr_optics"
#define PIXEL_MARKER "/tmp/optical_test_active"
#define PIXEL_MARKER_MAX_AGE_S 120
#define PIXEL_LIMIT_FALLBACK 32
#define PIXEL_RANGE_X_FALLBACK 8
#define PIXEL_RANGE_Y_FALLBACK 6

enum { PIXEL_R_X, PIXEL_R_Y, PIXEL_L_X, PIXEL_L_Y }; // order of a position
enum { PIXEL_X_NEG, PIXEL_X_POS, PIXEL_Y_NEG, PIXEL_Y_POS }; // order of the limits

struct pixel_shifter_t {
    std::string panel_dir;   // the optics class folder
    std::string marker_path; // the optical-test marker
    int (*rand_fn)();
    int (*read_vendor)(vendor_xroptics_t *shift);
    int limits[4]; // magnitudes
    int range_x, range_y;
    int base[4];
    int interval; // seconds until the next shift
    int counter;
    bool paused;
};

// Defaults: the system's paths, rand(), the vendor record, fallback limits and range.
void pixel_setup(pixel_shifter_t &ps);
// Reads panel.r's x_max_shift and y_max_shift; on failure keeps the fallbacks. Logs both.
void pixel_load_limits(pixel_shifter_t &ps);
// The range for the limits: max(2, min(neg, pos) * 2 / 3) per axis.
void pixel_range_from_limits(const int limits[4], int &range_x, int &range_y);
// The four shift attributes, else the vendor record clamped to the limits; 0 or -1.
int pixel_read_base(pixel_shifter_t &ps, int out[4]);
// Clamps p to the limits, writes the four shifts and both panels' state; -1 when a shift write failed.
int pixel_write_position(pixel_shifter_t &ps, const int p[4]);
// A new interval of 45..75 s.
int pixel_draw_interval(pixel_shifter_t &ps);
// One pass of the loop at wall-clock time now (the caller sleeps 1 s between passes).
void pixel_pass(pixel_shifter_t &ps, time_t now);
