// Vendor-storage ioctls emulated on the board's /dev/vendor_storage file: items kept one
// after the other as u16 id, u16 length and data; a write rewrites the file under an
// exclusive flock, so programs that share the file see whole items only.
#include "vendor_storage_ioctl.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static struct {
    int fail_flags;
} vendor_seam;

void vendor_storage_seam_fail(int flags) { vendor_seam.fail_flags = flags; }

static int vendor_seam_failing()
{
    int flags = vendor_seam.fail_flags;
    std::ifstream in(VENDOR_SEAM_FAIL_FILE);
    std::string word;
    while (in >> word) {
        if (word == "read")
            flags |= VENDOR_SEAM_FAIL_READ;
        else if (word == "write")
            flags |= VENDOR_SEAM_FAIL_WRITE;
    }
    return flags;
}

static int vendor_seam_load(int fd, std::string &image)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    image.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < image.size()) {
        ssize_t r = pread(fd, &image[got], image.size() - got, static_cast<off_t>(got));
        if (r <= 0)
            return -1;
        got += static_cast<size_t>(r);
    }
    return 0;
}

static unsigned vendor_seam_u16(const std::string &image, size_t at)
{
    return static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8;
}

// Finds item id in the image: offset of its header and its length; false when absent.
// A truncated tail ends the list.
static bool vendor_seam_find(const std::string &image, unsigned id, size_t *at, size_t *len)
{
    size_t pos = 0;
    while (pos + 4 <= image.size()) {
        size_t n = vendor_seam_u16(image, pos + 2);
        if (pos + 4 + n > image.size())
            return false;
        if (vendor_seam_u16(image, pos) == id) {
            *at = pos;
            *len = n;
            return true;
        }
        pos += 4 + n;
    }
    return false;
}

static int vendor_seam_read(int fd, vendor_ioctl_req_t *req)
{
    std::string image;
    flock(fd, LOCK_SH);
    int rc = vendor_seam_load(fd, image);
    flock(fd, LOCK_UN);
    size_t at = 0, len = 0;
    if (rc != 0 || !vendor_seam_find(image, req->id, &at, &len)) {
        errno = rc != 0 ? EIO : ENOENT;
        return -1;
    }
    size_t copy = len < req->len ? len : req->len;
    memcpy(req->data, image.data() + at + 4, copy);
    req->len = static_cast<uint16_t>(len);
    return 0;
}

static int vendor_seam_write(int fd, const vendor_ioctl_req_t *req)
{
    if (req->len == 0 || req->len > VENDOR_DATA_MAX) {
        errno = EINVAL;
        return -1;
    }
    if (flock(fd, LOCK_EX) != 0)
        return -1;
    std::string image;
    int rc = vendor_seam_load(fd, image);
    if (rc == 0) {
        size_t at = 0, len = 0;
        if (vendor_seam_find(image, req->id, &at, &len))
            image.erase(at, 4 + len);
        const char head[4] = {static_cast<char>(req->id & 0xFF), static_cast<char>(req->id >> 8),
                              static_cast<char>(req->len & 0xFF), static_cast<char>(req->len >> 8)};
        image.append(head, 4);
        image.append(reinterpret_cast<const char *>(req->data), req->len);
        rc = pwrite(fd, image.data(), image.size(), 0) == static_cast<ssize_t>(image.size()) &&
                     ftruncate(fd, static_cast<off_t>(image.size())) == 0
                 ? 0
                 : -1;
    }
    int err = errno;
    flock(fd, LOCK_UN);
    errno = err;
    return rc;
}

int vendor_storage_ioctl(int fd, unsigned long request, vendor_ioctl_req_t *req)
{
    if (!req || req->tag != VENDOR_REQ_TAG) {
        errno = EINVAL;
        return -1;
    }
    int failing = vendor_seam_failing();
    if (request == VENDOR_READ_IO) {
        if (failing & VENDOR_SEAM_FAIL_READ) {
            errno = EIO;
            return -1;
        }
        return vendor_seam_read(fd, req);
    }
    if (request == VENDOR_WRITE_IO) {
        if (failing & VENDOR_SEAM_FAIL_WRITE) {
            errno = EIO;
            return -1;
        }
        return vendor_seam_write(fd, req);
    }
    errno = ENOTTY;
    return -1;
}
