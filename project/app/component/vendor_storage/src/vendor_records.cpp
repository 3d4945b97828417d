// Vendor-storage position and optics-shift records (items 49 and 33): written with their
// magic forced, read back only when the magic matches.
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>

int vendor_write_diopter_pos(const vendor_diopter_pos_t *pos)
{
    if (!pos)
        return -1;
    vendor_diopter_pos_t p = *pos;
    p.magic = VENDOR_POS_MAGIC;
    p.version = VENDOR_POS_VERSION;
    if (vendor_write_raw(VENDOR_ID_DIOPTER_POS, &p, sizeof p) != 0)
        return -1;
    printf("[VENDOR] diopter pos saved: L=%d R=%d (step L=%u R=%u)\n", p.left, p.right, p.left_step,
           p.right_step);
    return 0;
}

int vendor_read_diopter_pos(vendor_diopter_pos_t *pos)
{
    if (vendor_read_zeroed(VENDOR_ID_DIOPTER_POS, pos, sizeof *pos) != 0)
        return -1;
    if (pos->magic != VENDOR_POS_MAGIC) {
        fprintf(stderr, "[VENDOR] diopter pos bad magic: 0x%08X\n", pos->magic);
        return -1;
    }
    printf("[VENDOR] diopter pos loaded: L=%d R=%d (step L=%u R=%u)\n", pos->left, pos->right,
           pos->left_step, pos->right_step);
    return 0;
}

int vendor_write_xroptics(const vendor_xroptics_t *shift)
{
    if (!shift)
        return -1;
    vendor_xroptics_t s = *shift;
    s.magic = VENDOR_XROPTICS_MAGIC;
    if (vendor_write_raw(VENDOR_ID_XROPTICS, &s, sizeof s) != 0)
        return -1;
    printf("[VENDOR] xroptics shift saved: lx=%d ly=%d rx=%d ry=%d\n", s.lx, s.ly, s.rx, s.ry);
    return 0;
}

int vendor_read_xroptics(vendor_xroptics_t *shift)
{
    if (vendor_read_zeroed(VENDOR_ID_XROPTICS, shift, sizeof *shift) != 0)
        return -1;
    if (shift->magic != VENDOR_XROPTICS_MAGIC) {
        fprintf(stderr, "[VENDOR] xroptics bad magic: 0x%08X\n", shift->magic);
        return -1;
    }
    printf("[VENDOR] xroptics shift loaded: lx=%d ly=%d rx=%d ry=%d\n", shift->lx, shift->ly, shift->rx,
           shift->ry);
    return 0;
}
