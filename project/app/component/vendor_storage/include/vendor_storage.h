// Vendor-storage records: the item table, raw whole-item access on /dev/vendor_storage,
// the identity strings, the diopter calibration (v1 -> v2 migration, step expansion) and
// position, the optics shift, the station flags and the factory flag.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vendor_storage_ioctl.h"

typedef enum {
    VENDOR_ID_DEVICE_SN = 16,
    VENDOR_ID_PRODUCT_MODEL = 17,
    VENDOR_ID_HW_VERSION = 18,
    VENDOR_ID_MFG_DATE = 19,
    VENDOR_ID_FACTORY = 20,
    VENDOR_ID_21 = 21,
    VENDOR_ID_STATION = 22,
    VENDOR_ID_23 = 23,
    VENDOR_ID_PRODUCT_NAME = 24,
    VENDOR_ID_FW_VERSION = 25,
    VENDOR_ID_BATCH = 26,
    VENDOR_ID_REGION = 27,
    VENDOR_ID_CTEI = 28,
    VENDOR_ID_ESP82_VER = 29,
    VENDOR_ID_DIOPTER_CALIB = 32,
    VENDOR_ID_XROPTICS = 33,
    VENDOR_ID_AGING_FLAGS = 48,
    VENDOR_ID_DIOPTER_POS = 49,
    VENDOR_ID_STA_FLAG = 50,
    VENDOR_ID_IN_FACTORY = 51,
    VENDOR_ID_SELFTEST = 254, // the storage tool's write-and-read-back test item
} vendor_id;

// Largest string item, with its NUL.
#define VENDOR_STRING_MAX 64

#define VENDOR_CALIB_MAGIC 0x44435442u // "DCTB"; stored bytes 42 54 43 44
#define VENDOR_CALIB_VERSION 2
#define VENDOR_CALIB_STEPS_MAX 100
#define VENDOR_CALIB_STEPS_STORED 10
#define VENDOR_CALIB_STEPS_EXPANDED 19
#define VENDOR_POS_MAGIC 0x44504F53u // "DPOS"; stored bytes 53 4F 50 44
#define VENDOR_POS_VERSION 1
#define VENDOR_XROPTICS_MAGIC 0x44524F58u // "DROX"; stored bytes 58 4F 52 44

#define VENDOR_STA_ITEM_FIRST 0x30
#define VENDOR_STA_ITEM_LAST 0x3F
#define VENDOR_STA_ITEMS 16
#define VENDOR_STA_MARKER 0xA5
#define VENDOR_STA_NOT_TESTED 2
#define VENDOR_STA_FLAG_SIZE 17

#define VENDOR_PRODUCT_MODEL "QM3D"
#define VENDOR_PRODUCT_NAME "QM3D Glasses"
#define VENDOR_ESP82_VER_DEFAULT "0.0"

// Item 32. Stored with 10 steps; read expanded to 19.
struct vendor_diopter_calib_t {
    uint32_t magic;      // VENDOR_CALIB_MAGIC
    uint32_t version;    // 2 (1: the old 19-step form)
    uint32_t step_count; // valid entries per table, 1..100
    uint32_t reserved;
    uint16_t left[VENDOR_CALIB_STEPS_MAX];  // left-eye motor position per step
    uint16_t right[VENDOR_CALIB_STEPS_MAX]; // right-eye motor position per step
};

// Item 49 (shared with the soak test's summary: each write replaces the other).
struct vendor_diopter_pos_t {
    uint32_t magic;   // VENDOR_POS_MAGIC
    uint32_t version; // 1
    int16_t left;     // dioptre in tenths
    int16_t right;
    uint16_t left_step; // motor steps
    uint16_t right_step;
};

// Item 33: the panels' optics shift.
struct vendor_xroptics_t {
    uint32_t magic; // VENDOR_XROPTICS_MAGIC
    int32_t lx, ly, rx, ry;
};

static_assert(sizeof(vendor_diopter_calib_t) == 416, "vendor_diopter_calib_t is 416 bytes");
static_assert(offsetof(vendor_diopter_calib_t, version) == 4, "version at 4");
static_assert(offsetof(vendor_diopter_calib_t, step_count) == 8, "step_count at 8");
static_assert(offsetof(vendor_diopter_calib_t, left) == 16, "left at 16");
static_assert(offsetof(vendor_diopter_calib_t, right) == 216, "right at 216");
static_assert(sizeof(vendor_diopter_pos_t) == 16, "vendor_diopter_pos_t is 16 bytes");
static_assert(offsetof(vendor_diopter_pos_t, left) == 8, "left at 8");
static_assert(offsetof(vendor_diopter_pos_t, right) == 10, "right at 10");
static_assert(offsetof(vendor_diopter_pos_t, left_step) == 12, "left_step at 12");
static_assert(offsetof(vendor_diopter_pos_t, right_step) == 14, "right_step at 14");
static_assert(sizeof(vendor_xroptics_t) == 20, "vendor_xroptics_t is 20 bytes");
static_assert(offsetof(vendor_xroptics_t, lx) == 4, "lx at 4");
static_assert(offsetof(vendor_xroptics_t, ry) == 16, "ry at 16");

// The identity strings, filled by one call.
struct vendor_device_info_t {
    char sn[32];
    char model[32];
    char hw_version[16];
    char mfg_date[16];
    char factory[32];
    char station[32];
    char product_name[32];
    char fw_version[32];
    char batch[32];
    char region[16];
    char ctei[32];
};

// Factory default diopter table, both eyes, 19 steps.
extern const uint16_t vendor_diopter_default[VENDOR_CALIB_STEPS_EXPANDED];

// Raw whole-item access: 0 or -1.
// Copies the smaller of the stored length and length into buffer.
int vendor_read_raw(uint16_t id, void *buffer, int length);
// Zeroes buffer, then vendor_read_raw.
int vendor_read_zeroed(uint16_t id, void *buffer, int length);
int vendor_write_raw(uint16_t id, const void *data, int length); // length 1..1024
// At most max - 1 characters and a NUL (max 1..64); stores string length + 1 bytes.
int vendor_write_string(uint16_t id, const char *text, int max);
// The device is readable and writable.
int vendor_check_access();

// Identity strings: setters store at most the item's size with its NUL; getters always
// terminate within length.
int vq_vendor_write_device_sn(const char *text);
int vq_vendor_read_device_sn(char *buffer, int length);
int vq_vendor_write_product_model(const char *text);
int vq_vendor_read_product_model(char *buffer, int length);
int vq_vendor_write_hw_version(const char *text);
int vq_vendor_read_hw_version(char *buffer, int length);
int vq_vendor_write_mfg_date(const char *text);
int vq_vendor_read_mfg_date(char *buffer, int length);
int vq_vendor_write_factory(const char *text);
int vq_vendor_read_factory(char *buffer, int length);
int vq_vendor_write_id21(const char *text);
int vq_vendor_read_id21(char *buffer, int length);
int vq_vendor_write_station(const char *text);
int vq_vendor_read_station(char *buffer, int length);
int vq_vendor_write_id23(const char *text);
int vq_vendor_read_id23(char *buffer, int length);
int vq_vendor_write_product_name(const char *text);
int vq_vendor_read_product_name(char *buffer, int length);
int vq_vendor_write_fw_version(const char *text);
int vq_vendor_read_fw_version(char *buffer, int length);
int vq_vendor_write_batch(const char *text);
int vq_vendor_read_batch(char *buffer, int length);
int vq_vendor_write_region(const char *text);
int vq_vendor_read_region(char *buffer, int length);
int vq_vendor_write_ctei(const char *text);
int vq_vendor_read_ctei(char *buffer, int length);
int vq_vendor_write_esp82_ver(const char *text);
int vq_vendor_read_esp82_ver(char *buffer, int length);

// Zeroes info and reads the eleven identity items; a failed item stays empty. 0 for a present block.
int vq_vendor_read_device_info(vendor_device_info_t *info);
// Writes "0.0" into item 29 unless it holds a non-empty string.
int vq_vendor_init_esp82_ver();
// Writes the product model and name when they differ; -1 when a write failed.
int vq_vendor_init_product_identity();

// Diopter calibration (item 32).
int vendor_write_diopter_calib(const vendor_diopter_calib_t *calib);
// As stored, after a v1 record was migrated and written back.
int vendor_read_diopter_calib_raw(vendor_diopter_calib_t *calib);
// The raw read with a 10-step record expanded to 19.
int vendor_read_diopter_calib(vendor_diopter_calib_t *calib);
// The expanded read, or the factory default; 0 for a present record.
int vendor_load_diopter_calib(vendor_diopter_calib_t *calib);

// Diopter position (item 49) and optics shift (item 33); reads accept only their magic.
int vendor_write_diopter_pos(const vendor_diopter_pos_t *pos);
int vendor_read_diopter_pos(vendor_diopter_pos_t *pos);
int vendor_write_xroptics(const vendor_xroptics_t *shift);
int vendor_read_xroptics(vendor_xroptics_t *shift);

// Station flags (item 50): sixteen status bytes for items 0x30..0x3F and the 0xA5 marker.
// A missing record, or one without the marker, reads as all 2 (not tested).
int vq_vendor_read_sta_flag(int item, uint8_t *value);
int vq_vendor_write_sta_flag(int item, int value);
int vq_vendor_clear_sta_flag(int item);
int vq_vendor_clear_all_sta_flags();

// Factory flag (item 51): "1" with its NUL when set, one zero byte when cleared.
int vq_vendor_set_in_factory(int on);
// 1 when the item reads back as "1" and a NUL, else 0.
int vq_vendor_get_in_factory();
