// diopter_restore: one-shot repair of a diopter calibration stored in the wrong order.
// Reverses the stored 10-step table of both eyes in item 32 in place (entry k becomes
// entry 9 - k), raw, without migration or expansion.
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>

static void restore_print(const char *label, const vendor_diopter_calib_t *c)
{
    printf("[RESTORE] %sL:", label);
    for (int k = 0; k < VENDOR_CALIB_STEPS_STORED; k++)
        printf(" %u", c->left[k]);
    printf("\n                  R:");
    for (int k = 0; k < VENDOR_CALIB_STEPS_STORED; k++)
        printf(" %u", c->right[k]);
    printf("\n");
}

static void restore_reverse(uint16_t *table)
{
    for (int k = 0; k < VENDOR_CALIB_STEPS_STORED / 2; k++) {
        uint16_t t = table[k];
        table[k] = table[VENDOR_CALIB_STEPS_STORED - 1 - k];
        table[VENDOR_CALIB_STEPS_STORED - 1 - k] = t;
    }
}

int main()
{
    vendor_diopter_calib_t calib;
    if (vendor_read_zeroed(VENDOR_ID_DIOPTER_CALIB, &calib, sizeof calib) != 0) {
        fprintf(stderr, "[RESTORE] read failed\n");
        return 1;
    }
    if (calib.magic != VENDOR_CALIB_MAGIC) {
        printf("[RESTORE] bad magic: 0x%08X\n", calib.magic);
        return 1;
    }
    if (calib.version != VENDOR_CALIB_VERSION || calib.step_count != VENDOR_CALIB_STEPS_STORED) {
        printf("[RESTORE] expected v2 10-step, got v%u %u-step\n", calib.version, calib.step_count);
        return 1;
    }
    restore_print("before:  ", &calib);
    restore_reverse(calib.left);
    restore_reverse(calib.right);
    restore_print("after:   ", &calib);
    if (vendor_write_raw(VENDOR_ID_DIOPTER_CALIB, &calib, sizeof calib) != 0) {
        fprintf(stderr, "[RESTORE] write failed\n");
        return 1;
    }
    printf("[RESTORE] done\n");
    return 0;
}
