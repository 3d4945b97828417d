// The overlay's 2000 ms status block: the SD card (mounted when freshly inserted) and
// its free-space text, the ground battery from the IIO ADC with its smoothing and cell
// rule, three settings keys and the overlay origin at (560, 900).
#pragma once
#include <cstddef>
#include <cstdint>

#define OSD_SD_LOW_BYTES 524288000ull // 500 MiB
#define OSD_BAT_DIVIDER 21.0
#define OSD_BAT_SCALE_DEFAULT 1.758
#define OSD_BAT_CELL_LOW_V 3.6
#define OSD_ORIGIN_X 560u
#define OSD_ORIGIN_Y 900u
#define OSD_POS_X_PATH "/sys/bus/spi/devices/spi0.0/osd_pos_x"
#define OSD_POS_Y_PATH "/sys/bus/spi/devices/spi0.0/osd_pos_y"
#define OSD_SETTINGS_MAX 511
#define OSD_SETTINGS_FLAG_SPAN 15

// Free-space text ("%.1fG", "%.0fM" or "0G") into text; the SD state it gives (normal or low).
int osd_sd_text(uint64_t free_bytes, char *text, size_t size);
// Cell count chosen from the first battery reading.
int osd_battery_cells(double volts);

struct osd_battery_t {
    char device[64]; // "iio:device0" until one named like an ADC is found
    double scale;    // mV per raw step
    bool found;      // the device was looked for
    int cells;       // 0 until the first reading
    double smoothed;
};
// Takes one reading of V volts: cells on the first, smoothing after; the text and low
// flag it shows.
void osd_battery_take(osd_battery_t *bat, double volts, char *text, size_t size, int *low);

void osd_status_sd(void);
void osd_status_battery(void);
// One of the overlay's settings flags in text: 1 when the 15 characters after the
// quoted key contain "true", else 0; current when the key is missing.
int osd_settings_flag(const char *text, const char *key, int current);
// Reads the three keys (at start and every 2000 ms); a changed value is applied and logged.
void osd_load_settings(void);
// Rewrites the origin unless it reads back as (560, 900).
void osd_restore_origin(void);
// SD card control cleaned up when it was initialised.
void osd_status_cleanup(void);
