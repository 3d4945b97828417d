// Vendor-storage raw access: one whole-item read or write per call through the driver's
// ioctls on /dev/vendor_storage, and the bounded string write.
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int vendor_read_raw(uint16_t id, void *buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    int fd = open(VENDOR_STORAGE_DEV, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "[VENDOR] open %s for read failed\n", VENDOR_STORAGE_DEV);
        return -1;
    }
    vendor_ioctl_req_t req;
    memset(&req, 0, sizeof req);
    req.tag = VENDOR_REQ_TAG;
    req.id = id;
    req.len = VENDOR_DATA_MAX;
    int ret = vendor_storage_ioctl(fd, VENDOR_READ_IO, &req);
    close(fd);
    if (ret != 0) {
        fprintf(stderr, "[VENDOR] read ioctl failed: id=%d ret=%d\n", id, ret);
        return -1;
    }
    size_t stored = req.len < VENDOR_DATA_MAX ? req.len : VENDOR_DATA_MAX;
    size_t copy = stored < static_cast<size_t>(length) ? stored : static_cast<size_t>(length);
    memcpy(buffer, req.data, copy);
    return 0;
}

int vendor_read_zeroed(uint16_t id, void *buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    memset(buffer, 0, static_cast<size_t>(length));
    return vendor_read_raw(id, buffer, length);
}

int vendor_write_raw(uint16_t id, const void *data, int length)
{
    if (!data || length < 1 || length > VENDOR_DATA_MAX) {
        fprintf(stderr, "[VENDOR] write invalid params: size=%d\n", length);
        return -1;
    }
    int fd = open(VENDOR_STORAGE_DEV, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "[VENDOR] open %s for write failed\n", VENDOR_STORAGE_DEV);
        return -1;
    }
    vendor_ioctl_req_t req;
    memset(&req, 0, sizeof req);
    req.tag = VENDOR_REQ_TAG;
    req.id = id;
    req.len = static_cast<uint16_t>(length);
    memcpy(req.data, data, static_cast<size_t>(length));
    int ret = vendor_storage_ioctl(fd, VENDOR_WRITE_IO, &req);
    close(fd);
    if (ret != 0) {
        fprintf(stderr, "[VENDOR] write ioctl failed: id=%d size=%d ret=%d\n", id, length, ret);
        return -1;
    }
    return 0;
}

int vendor_write_string(uint16_t id, const char *text, int max)
{
    if (!text)
        return -1;
    if (max < 1 || max > VENDOR_STRING_MAX) {
        fprintf(stderr, "[VENDOR] write invalid params: size=%d\n", max);
        return -1;
    }
    char buf[VENDOR_STRING_MAX];
    size_t n = strnlen(text, static_cast<size_t>(max - 1));
    memcpy(buf, text, n);
    buf[n] = '\0';
    return vendor_write_raw(id, buf, static_cast<int>(n + 1));
}

int vendor_check_access()
{
    if (access(VENDOR_STORAGE_DEV, R_OK | W_OK) != 0) {
        fprintf(stderr, "[VENDOR] %s not accessible\n", VENDOR_STORAGE_DEV);
        return -1;
    }
    return 0;
}
