// Vendor-storage station flags (item 50: sixteen status bytes and the 0xA5 marker) and
// the factory flag (item 51).
#include "vendor_storage.h"

#include <cstring>

// The stored flags, or sixteen "not tested" when the record is missing or unmarked.
static void vendor_sta_load(uint8_t rec[VENDOR_STA_FLAG_SIZE])
{
    if (vendor_read_zeroed(VENDOR_ID_STA_FLAG, rec, VENDOR_STA_FLAG_SIZE) != 0 ||
        rec[VENDOR_STA_ITEMS] != VENDOR_STA_MARKER) {
        memset(rec, VENDOR_STA_NOT_TESTED, VENDOR_STA_ITEMS);
        rec[VENDOR_STA_ITEMS] = 0;
    }
}

int vq_vendor_read_sta_flag(int item, uint8_t *value)
{
    if (item < VENDOR_STA_ITEM_FIRST || item > VENDOR_STA_ITEM_LAST || !value)
        return -1;
    uint8_t rec[VENDOR_STA_FLAG_SIZE];
    vendor_sta_load(rec);
    *value = rec[item - VENDOR_STA_ITEM_FIRST];
    return 0;
}

int vq_vendor_write_sta_flag(int item, int value)
{
    int slot = item & 0xFF;
    if (slot < VENDOR_STA_ITEM_FIRST || slot > VENDOR_STA_ITEM_LAST)
        return -1;
    uint8_t rec[VENDOR_STA_FLAG_SIZE];
    vendor_sta_load(rec);
    rec[VENDOR_STA_ITEMS] = VENDOR_STA_MARKER;
    rec[slot - VENDOR_STA_ITEM_FIRST] = static_cast<uint8_t>(value);
    return vendor_write_raw(VENDOR_ID_STA_FLAG, rec, VENDOR_STA_FLAG_SIZE);
}

int vq_vendor_clear_sta_flag(int item) { return vq_vendor_write_sta_flag(item, VENDOR_STA_NOT_TESTED); }

int vq_vendor_clear_all_sta_flags()
{
    uint8_t rec[VENDOR_STA_FLAG_SIZE];
    memset(rec, VENDOR_STA_NOT_TESTED, VENDOR_STA_ITEMS);
    rec[VENDOR_STA_ITEMS] = VENDOR_STA_MARKER;
    return vendor_write_raw(VENDOR_ID_STA_FLAG, rec, VENDOR_STA_FLAG_SIZE);
}

int vq_vendor_set_in_factory(int on)
{
    static const char set[2] = {'1', '\0'};
    static const char cleared[1] = {'\0'};
    return on ? vendor_write_raw(VENDOR_ID_IN_FACTORY, set, sizeof set)
              : vendor_write_raw(VENDOR_ID_IN_FACTORY, cleared, sizeof cleared);
}

int vq_vendor_get_in_factory()
{
    char buf[4];
    if (vendor_read_zeroed(VENDOR_ID_IN_FACTORY, buf, sizeof buf) != 0)
        return 0;
    return buf[0] == '1' && buf[1] == '\0' ? 1 : 0;
}
