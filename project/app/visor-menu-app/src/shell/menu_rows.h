// The menu's row tables: tab and row names, the hidden System rows (remote pairing
// while the remote is off, MMI test outside the factory) and the value texts of the
// rows that show a setting.
#pragma once
#include <cstdint>

#define SYSTEM_PHYS_REMOTE 0
#define SYSTEM_PHYS_LINK 1
#define SYSTEM_PHYS_MMI 8
#define SYSTEM_PHYS_COUNT 9
#define CHANNEL_COUNT 19

// Tab name in the current language; "" beyond the four tabs.
const char *tab_name(int32_t tab);
// Name of a row of the VTX, Record or System tab (System by physical row); "" otherwise.
const char *row_name(int32_t tab, int32_t row);
// Rows of a fixed tab (VTX 4, Record 5, System the visible count); Video: 0.
int32_t fixed_row_count(int32_t tab);
// Visible System row -> physical row.
int32_t system_row_physical(int32_t visible);
// Visible System rows: 9 with the factory flag, else 8, one fewer while the remote is off.
int32_t system_row_count();

// Channel name of a channel index (clamped to 0..18).
const char *channel_name(int32_t channel);
const char *power_text(int32_t power);
const char *codec_text(int32_t codec);
const char *duration_text(int32_t duration);
