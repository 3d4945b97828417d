// Vendor-storage records as the programs read them: the input is the storage's content
// (items one after the other, u16 id, u16 length, data), behind the driver's read and
// write calls. Every reader runs over it; what they return stays within its record's
// bounds. open() of the storage device gets the input's memory file.
#include "vendor_storage.h"
#include "fuzz_support.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static int storage_fd = -1;

extern "C" int __real_open(const char *path, int flags, ...);
extern "C" int __wrap_open(const char *path, int flags, ...)
{
    if (strcmp(path, VENDOR_STORAGE_DEV) == 0) {
        if (storage_fd < 0) {
            errno = ENOENT;
            return -1;
        }
        return dup(storage_fd);
    }
    va_list ap;
    va_start(ap, flags);
    int mode = va_arg(ap, int);
    va_end(ap);
    return __real_open(path, flags, mode);
}

static void check_text(const char *s, size_t n)
{
    if (memchr(s, '\0', n) == nullptr)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    storage_fd = fuzz_memfd(data, size);
    if (storage_fd < 0)
        return 0;

    vendor_device_info_t info;
    vq_vendor_read_device_info(&info);
    check_text(info.sn, sizeof info.sn);
    check_text(info.model, sizeof info.model);
    check_text(info.ctei, sizeof info.ctei);
    check_text(info.region, sizeof info.region);
    char esp[VENDOR_STRING_MAX];
    vq_vendor_read_esp82_ver(esp, sizeof esp);
    check_text(esp, sizeof esp);

    vendor_diopter_calib_t calib;
    vendor_load_diopter_calib(&calib);
    if (calib.step_count < 1 || calib.step_count > VENDOR_CALIB_STEPS_MAX)
        abort();
    vendor_diopter_pos_t pos;
    if (vendor_read_diopter_pos(&pos) == 0 && pos.magic != VENDOR_POS_MAGIC)
        abort();
    vendor_xroptics_t shift;
    if (vendor_read_xroptics(&shift) == 0 && shift.magic != VENDOR_XROPTICS_MAGIC)
        abort();
    for (int item = VENDOR_STA_ITEM_FIRST; item <= VENDOR_STA_ITEM_LAST; item++) {
        uint8_t v;
        vq_vendor_read_sta_flag(item, &v);
    }
    int f = vq_vendor_get_in_factory();
    if (f != 0 && f != 1)
        abort();

    // The writes start-up and the station test make over whatever is stored.
    vq_vendor_init_esp82_ver();
    vq_vendor_write_sta_flag(VENDOR_STA_ITEM_FIRST, 1);
    close(storage_fd);
    storage_fd = -1;
    return 0;
}
