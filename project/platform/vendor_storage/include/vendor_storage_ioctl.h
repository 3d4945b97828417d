// Vendor-storage driver interface: the request record and the read and write ioctls on
// /dev/vendor_storage. On the PC one seam emulates both ioctls on the board's
// /dev/vendor_storage file, and tests can make reads or writes fail.
#pragma once
#include <cstddef>
#include <cstdint>

#define VENDOR_STORAGE_DEV "/dev/vendor_storage"
#define VENDOR_REQ_TAG 0x56524551u // "VREQ"; stored bytes 51 45 52 56
#define VENDOR_DATA_MAX 1024
#define VENDOR_READ_IO 0x40047601u
#define VENDOR_WRITE_IO 0x40047602u

struct vendor_ioctl_req_t {
    uint32_t tag; // VENDOR_REQ_TAG
    uint16_t id;  // item id
    uint16_t len; // write: bytes to store; read: 1024 in, the stored length out
    uint8_t data[VENDOR_DATA_MAX];
};

static_assert(sizeof(vendor_ioctl_req_t) == 1032, "vendor_ioctl_req_t is 1032 bytes");
static_assert(offsetof(vendor_ioctl_req_t, id) == 4, "id at 4");
static_assert(offsetof(vendor_ioctl_req_t, len) == 6, "len at 6");
static_assert(offsetof(vendor_ioctl_req_t, data) == 8, "data at 8");

// The driver's ioctl: VENDOR_READ_IO on a read-only descriptor, VENDOR_WRITE_IO on a
// read-write one. 0, or -1 with errno (ENOENT for an item never written).
int vendor_storage_ioctl(int fd, unsigned long request, vendor_ioctl_req_t *req);

// Emulation only. The board's file holds the items one after the other, each as
// u16 id, u16 length (little-endian) and its bytes. Reads or writes fail with EIO while
// the flag is set in this process (vendor_storage_seam_fail), or while the board file
// VENDOR_SEAM_FAIL_FILE holds the word "read" or "write" (for other programs).
#define VENDOR_SEAM_FAIL_READ 1
#define VENDOR_SEAM_FAIL_WRITE 2
#define VENDOR_SEAM_FAIL_FILE "/board/.frame/vendor_storage.fail"
void vendor_storage_seam_fail(int flags);
