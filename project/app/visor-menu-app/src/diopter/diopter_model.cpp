// Diopter model: the two settings, their stepping and the calibration lookup (entry idx
// belongs to the setting 10 - 5 x idx). UI thread only.
#include "diopter_model.h"

#include <cstdio>
#include <cstring>

static struct {
    int setting[2];
    vendor_diopter_calib_t calib;
    bool calibrated;
} diopter_model;

void diopter_model_reset() { memset(&diopter_model, 0, sizeof(diopter_model)); }

void diopter_model_set_calib(const vendor_diopter_calib_t *calib)
{
    diopter_model.calib = *calib;
    diopter_model.calibrated = true;
}

bool diopter_model_calibrated() { return diopter_model.calibrated; }

int diopter_setting(int eye) { return diopter_model.setting[eye ? 1 : 0]; }

int diopter_step(int eye, bool up)
{
    int &s = diopter_model.setting[eye ? 1 : 0];
    if (up) {
        if (s < DIOPTER_MAX - DIOPTER_STEP + 1)
            s += DIOPTER_STEP;
    } else if (s >= DIOPTER_MIN + DIOPTER_STEP) {
        s -= DIOPTER_STEP;
    }
    return s;
}

int diopter_display_value(int setting) { return setting * -10; }

int diopter_calib_lookup(int setting, int eye, bool *found)
{
    if (found)
        *found = false;
    if (diopter_model.calibrated && DIOPTER_MAX - setting >= -4) {
        int idx = (DIOPTER_MAX - setting) / DIOPTER_STEP;
        if ((uint32_t)idx < diopter_model.calib.step_count && idx < VENDOR_CALIB_STEPS_MAX) {
            uint16_t step = eye ? diopter_model.calib.right[idx] : diopter_model.calib.left[idx];
            printf("[DIOPTER] calib lookup: diopter=%d idx=%d eye=%s step=%u\n", setting, idx, eye ? "R" : "L",
                   (unsigned)step);
            if (found)
                *found = true;
            return step;
        }
    }
    printf("[DIOPTER] no calibration data, not moving motor\n");
    return 0;
}

void diopter_model_restore(const vendor_diopter_pos_t *saved)
{
    diopter_model.setting[0] = diopter_model.setting[1] = 0;
    if (!saved) {
        printf("[DIOPTER] no saved position, using defaults (0D)\n");
        return;
    }
    if (saved->left >= DIOPTER_MIN && saved->left <= DIOPTER_MAX)
        diopter_model.setting[0] = saved->left;
    if (saved->right >= DIOPTER_MIN && saved->right <= DIOPTER_MAX)
        diopter_model.setting[1] = saved->right;
    printf("[DIOPTER] restored position: L=%d R=%d (0.1D)\n", diopter_model.setting[0], diopter_model.setting[1]);
}

vendor_diopter_pos_t diopter_model_position(int eye, int position)
{
    vendor_diopter_pos_t pos;
    memset(&pos, 0, sizeof(pos));
    pos.magic = VENDOR_POS_MAGIC;
    pos.version = VENDOR_POS_VERSION;
    pos.left = (int16_t)diopter_model.setting[0];
    pos.right = (int16_t)diopter_model.setting[1];
    if (eye == DIOPTER_LEFT) {
        pos.left_step = (uint16_t)position;
        pos.right_step = (uint16_t)diopter_calib_lookup(pos.right, DIOPTER_RIGHT, nullptr);
    } else {
        pos.left_step = (uint16_t)diopter_calib_lookup(pos.left, DIOPTER_LEFT, nullptr);
        pos.right_step = (uint16_t)position;
    }
    return pos;
}
