// Diopter settings of the two eyes: range and steps in tenths of a dioptre, the shown
// "degree" value, the factory calibration that turns a setting into a motor position,
// and the saved position restored at start.
#pragma once
#include <cstdint>

#include "vendor_storage.h"

#define DIOPTER_MIN (-80) // -8.0 D
#define DIOPTER_MAX 10    // +1.0 D
#define DIOPTER_STEP 5

typedef enum { DIOPTER_LEFT = 0, DIOPTER_RIGHT = 1 } diopter_eye_t;

// Settings 0, no calibration.
void diopter_model_reset();
// Takes the calibration table and marks the model calibrated.
void diopter_model_set_calib(const vendor_diopter_calib_t *calib);
bool diopter_model_calibrated();
int diopter_setting(int eye);

// One step of one eye: down stops at -80, up at +10. Returns the new setting.
int diopter_step(int eye, bool up);
// A setting as shown: s x -10 (-80 shows 800, +10 shows -100).
int diopter_display_value(int setting);
// The eye's motor position for setting; *found (may be null) tells whether the
// calibration has an entry for it. 0 without an entry.
int diopter_calib_lookup(int setting, int eye, bool *found);
// Takes each eye's saved setting that lies within the range (else that eye stays 0);
// a missing record (null) keeps both at 0.
void diopter_model_restore(const vendor_diopter_pos_t *saved);
// The record to save: both settings, position for eye and the other eye's looked-up
// position (0 without an entry).
vendor_diopter_pos_t diopter_model_position(int eye, int position);
