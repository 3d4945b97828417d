// Vendor-storage diopter calibration (item 32): stored as 10 steps, read back expanded to
// 19 with the odd steps the mean of their neighbours; a v1 19-step record is migrated to
// v2 on its first read and written back.
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>

const uint16_t vendor_diopter_default[VENDOR_CALIB_STEPS_EXPANDED] = {
    72, 68, 64, 60, 56, 52, 48, 44, 40, 36, 32, 28, 25, 21, 17, 13, 9, 5, 1,
};

// Keeps entries 0, 2, ..., 18 of each table as 0..9 and zeroes the rest.
static void vendor_calib_decimate(vendor_diopter_calib_t *c)
{
    for (int i = 0; i < VENDOR_CALIB_STEPS_STORED; i++) {
        c->left[i] = c->left[2 * i];
        c->right[i] = c->right[2 * i];
    }
    for (int i = VENDOR_CALIB_STEPS_STORED; i < VENDOR_CALIB_STEPS_MAX; i++) {
        c->left[i] = 0;
        c->right[i] = 0;
    }
    c->step_count = VENDOR_CALIB_STEPS_STORED;
}

static void vendor_calib_expand_table(uint16_t *t)
{
    uint16_t stored[VENDOR_CALIB_STEPS_STORED];
    memcpy(stored, t, sizeof stored);
    for (int k = 0; k < VENDOR_CALIB_STEPS_STORED; k++)
        t[2 * k] = stored[k];
    for (int k = 0; k + 1 < VENDOR_CALIB_STEPS_STORED; k++)
        t[2 * k + 1] = static_cast<uint16_t>((stored[k] + stored[k + 1]) / 2);
    for (int i = VENDOR_CALIB_STEPS_EXPANDED; i < VENDOR_CALIB_STEPS_MAX; i++)
        t[i] = 0;
}

int vendor_write_diopter_calib(const vendor_diopter_calib_t *calib)
{
    if (!calib)
        return -1;
    vendor_diopter_calib_t c = *calib;
    c.magic = VENDOR_CALIB_MAGIC;
    c.version = VENDOR_CALIB_VERSION;
    if (c.step_count < 1 || c.step_count > VENDOR_CALIB_STEPS_MAX) {
        fprintf(stderr, "[VENDOR] invalid step_count=%u\n", c.step_count);
        return -1;
    }
    if (c.step_count == VENDOR_CALIB_STEPS_EXPANDED)
        vendor_calib_decimate(&c);
    if (vendor_write_raw(VENDOR_ID_DIOPTER_CALIB, &c, sizeof c) != 0)
        return -1;
    printf("[VENDOR] diopter calib written: %u→%u steps\n", calib->step_count, c.step_count);
    return 0;
}

int vendor_read_diopter_calib_raw(vendor_diopter_calib_t *calib)
{
    if (vendor_read_zeroed(VENDOR_ID_DIOPTER_CALIB, calib, sizeof *calib) != 0)
        return -1;
    if (calib->magic != VENDOR_CALIB_MAGIC) {
        fprintf(stderr, "[VENDOR] diopter calib bad magic: 0x%08X\n", calib->magic);
        return -1;
    }
    if (calib->step_count < 1 || calib->step_count > VENDOR_CALIB_STEPS_MAX) {
        fprintf(stderr, "[VENDOR] diopter calib bad step_count=%u\n", calib->step_count);
        return -1;
    }
    if (calib->version < VENDOR_CALIB_VERSION) {
        printf("[VENDOR] migrating v%u 19-step → v2 10-step\n", calib->version);
        vendor_calib_decimate(calib);
        calib->version = VENDOR_CALIB_VERSION;
        // The migrated record is used either way; a failed write-back is logged by the
        // write and the migration runs again on the next read.
        if (vendor_write_raw(VENDOR_ID_DIOPTER_CALIB, calib, sizeof *calib) == 0)
            printf("[VENDOR] migration complete, written back v2 10-step\n");
    }
    printf("[VENDOR] diopter calib loaded (raw): version=%u steps=%u\n", calib->version, calib->step_count);
    return 0;
}

int vendor_read_diopter_calib(vendor_diopter_calib_t *calib)
{
    if (vendor_read_diopter_calib_raw(calib) != 0)
        return -1;
    if (calib->step_count == VENDOR_CALIB_STEPS_STORED) {
        vendor_calib_expand_table(calib->left);
        vendor_calib_expand_table(calib->right);
        calib->step_count = VENDOR_CALIB_STEPS_EXPANDED;
    }
    printf("[VENDOR] diopter calib loaded (expanded): %u steps\n", calib->step_count);
    return 0;
}

int vendor_load_diopter_calib(vendor_diopter_calib_t *calib)
{
    if (!calib)
        return -1;
    if (vendor_read_diopter_calib(calib) == 0)
        return 0;
    memset(calib, 0, sizeof *calib);
    calib->step_count = VENDOR_CALIB_STEPS_EXPANDED;
    memcpy(calib->left, vendor_diopter_default, sizeof vendor_diopter_default);
    memcpy(calib->right, vendor_diopter_default, sizeof vendor_diopter_default);
    printf("[VENDOR] diopter calib: using factory default (19 steps)\n");
    return 0;
}
