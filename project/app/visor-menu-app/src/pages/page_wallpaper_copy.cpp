// Wallpaper import copy: the picture goes to /userdata/custom_bg.<ext> through
// "<target>.tmp" (synced, then renamed), so a power loss never leaves half a picture;
// the custom pictures of the other extensions are removed afterwards.
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backgrounds.h"
#include "fdio.h"
#include "page_wallpaper.h"

// Copies the chosen picture in blocks to a temporary file, and gives it the final name only after
// the data has been flushed and the file closed without error. The extension is taken from the
// source name and decides both the target name and which older pictures are removed. Until the
// rename succeeds, a failure leaves the earlier custom picture in place and deletes the temporary
// file if it was opened.
#define WALLPAPER_COPY_CHUNK 8192

// The length tests keep the suffix pointer from starting before the string. "A.JPEG" has 6
// characters, so the comparison starts at index 1 and gives "jpeg"; a name with none of these
// endings is treated as "png".
static const char *wallpaper_ext_of(const char *path)
{
    size_t n = strlen(path);
    if (n >= 4 && strcasecmp(path + n - 4, ".png") == 0)
        return "png";
    if (n >= 5 && strcasecmp(path + n - 5, ".jpeg") == 0)
        return "jpeg";
    if (n >= 4 && strcasecmp(path + n - 4, ".jpg") == 0)
        return "jpg";
    return "png";
}

int wallpaper_import_copy(const char *source)
{
    struct stat st;
    // mkdir runs only when stat fails, so an existing directory is no error.
    if (stat(BG_CUSTOM_DIR, &st) != 0 && mkdir(BG_CUSTOM_DIR, 0755) != 0) {
        printf("[WALLPAPER] mkdir %s failed: %s\n", BG_CUSTOM_DIR, strerror(errno));
        return -1;
    }
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        printf("[WALLPAPER] open(%s) failed: %s\n", source, strerror(errno));
        return -1;
    }
    const char *ext = wallpaper_ext_of(source);
    std::string target = std::string(BG_CUSTOM_DIR) + "/" + BG_CUSTOM_NAME + "." + ext;
    // Kept next to the target so that the rename stays within one filesystem.
    std::string tmp = target + ".tmp";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        printf("[WALLPAPER] open(%s) failed: %s\n", tmp.c_str(), strerror(errno));
        close(in);
        return -1;
    }
    char buf[WALLPAPER_COPY_CHUNK];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            printf("[WALLPAPER] read failed: %s\n", strerror(errno));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (fdio_write_all(out, buf, (size_t)n) != 0) {
            printf("[WALLPAPER] write failed: %s\n", strerror(errno));
            ok = false;
            break;
        }
    }
    // A failed flush or close loses the data as surely as a failed write.
    int err = fsync(out) == 0 ? 0 : errno;
    // close runs whatever fsync returned, and the first error is the one kept.
    if (close(out) != 0 && err == 0)
        err = errno;
    if (ok && err != 0) {
        printf("[WALLPAPER] write failed: %s\n", strerror(err));
        ok = false;
    }
    close(in);
    if (!ok) {
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        printf("[WALLPAPER] rename %s -> %s failed: %s\n", tmp.c_str(), target.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    sync();
    printf("[WALLPAPER] copied to %s\n", target.c_str());
    // Runs only after the new picture has its final name, so at least one custom picture remains
    // throughout. A file that is not there just makes unlink fail, which is ignored.
    for (const char *other : {"png", "jpg", "jpeg"}) {
        if (strcmp(other, ext) == 0)
            continue;
        std::string stale = std::string(BG_CUSTOM_DIR) + "/" + BG_CUSTOM_NAME + "." + other;
        if (unlink(stale.c_str()) == 0)
            printf("[WALLPAPER] removed stale %s\n", stale.c_str());
    }
    return 0;
}
