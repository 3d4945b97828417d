// SD card control, files below the mount point: the two-pass directory listing,
// file information, directories, delete, copy and move.
#include "sdcard_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

static bool sdcard_is_dot(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

static void sdcard_fill_info(sdcard_file_info_t *info, const char *name, const std::string &path,
                             const struct stat &st)
{
    memset(info, 0, sizeof *info);
    snprintf(info->name, sizeof info->name, "%s", name);
    snprintf(info->path, sizeof info->path, "%s", path.c_str());
    info->type = S_ISREG(st.st_mode) ? SDCARD_FILE_FILE
                 : S_ISDIR(st.st_mode) ? SDCARD_FILE_DIR
                 : S_ISLNK(st.st_mode) ? SDCARD_FILE_LINK
                                       : SDCARD_FILE_OTHER;
    info->size = (uint32_t)st.st_size;
    info->mtime = (int32_t)st.st_mtime;
    info->mode = st.st_mode;
    info->readable = (st.st_mode & S_IRUSR) != 0;
    info->writable = (st.st_mode & S_IWUSR) != 0;
}

int sdcard_list_dir(sdcard_ctrl_t *ctrl, const char *dir, sdcard_file_list_t *list)
{
    if (!ctrl || !list || !ctrl->is_mounted)
        return -1;
    const char *sub = dir ? dir : "";
    std::string dir_path;
    if (sdcard_join(ctrl, sub, dir_path) < 0) {
        syslog(LOG_ERR, "Failed to open directory %s: %s", dir_path.c_str(), strerror(errno));
        return -1;
    }
    DIR *d = opendir(dir_path.c_str());
    if (!d) {
        syslog(LOG_ERR, "Failed to open directory %s: %s", dir_path.c_str(), strerror(errno));
        return -1;
    }
    int total = 0;
    while (struct dirent *e = readdir(d))
        total += !sdcard_is_dot(e->d_name);
    list->entries = nullptr;
    list->count = 0;
    list->capacity = total;
    if (total > 0) {
        list->entries = (sdcard_file_info_t *)calloc((size_t)total, sizeof(sdcard_file_info_t));
        if (!list->entries) {
            list->capacity = 0;
            closedir(d);
            return -1;
        }
    }
    rewinddir(d);
    int seen = 0;
    while (struct dirent *e = readdir(d)) {
        if (sdcard_is_dot(e->d_name))
            continue;
        if (seen++ >= total)
            break;
        std::string path = std::string(ctrl->mount_point) + "/" + sub + "/" + e->d_name;
        struct stat st;
        if (path.size() > 511 || stat(path.c_str(), &st) < 0)
            continue;
        sdcard_fill_info(&list->entries[list->count++], e->d_name, path, st);
    }
    closedir(d);
    syslog(LOG_INFO, "Listed %d entries in directory %s", list->count, dir ? dir : "/");
    return 0;
}

void sdcard_free_list(sdcard_file_list_t *list)
{
    if (!list)
        return;
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
    list->capacity = 0;
}

int sdcard_get_file_info(sdcard_ctrl_t *ctrl, const char *path, sdcard_file_info_t *info)
{
    if (!ctrl || !path || !info || !ctrl->is_mounted)
        return -1;
    std::string full;
    struct stat st;
    if (sdcard_join(ctrl, path, full) < 0 || stat(full.c_str(), &st) < 0) {
        syslog(LOG_ERR, "Failed to get file info for %s: %s", full.c_str(), strerror(errno));
        return -1;
    }
    const char *slash = strrchr(path, '/');
    sdcard_fill_info(info, slash ? slash + 1 : path, full, st);
    return 0;
}

int sdcard_mkdir(sdcard_ctrl_t *ctrl, const char *path, mode_t mode)
{
    if (!ctrl || !path || !ctrl->is_mounted)
        return -1;
    std::string full;
    if (sdcard_join(ctrl, path, full) < 0 || mkdir(full.c_str(), mode) < 0) {
        syslog(LOG_ERR, "Failed to create directory %s: %s", full.c_str(), strerror(errno));
        return -1;
    }
    syslog(LOG_INFO, "Created directory %s", full.c_str());
    return 0;
}

int sdcard_rmdir(sdcard_ctrl_t *ctrl, const char *path)
{
    if (!ctrl || !path || !ctrl->is_mounted)
        return -1;
    std::string full;
    if (sdcard_join(ctrl, path, full) < 0 || rmdir(full.c_str()) < 0) {
        syslog(LOG_ERR, "Failed to remove directory %s: %s", full.c_str(), strerror(errno));
        return -1;
    }
    syslog(LOG_INFO, "Removed directory %s", full.c_str());
    return 0;
}

int sdcard_delete_file(sdcard_ctrl_t *ctrl, const char *path)
{
    if (!ctrl || !path || !ctrl->is_mounted)
        return -1;
    std::string full;
    if (sdcard_join(ctrl, path, full) < 0 || unlink(full.c_str()) < 0) {
        syslog(LOG_ERR, "Failed to delete file %s: %s", full.c_str(), strerror(errno));
        return -1;
    }
    syslog(LOG_INFO, "Deleted file %s", full.c_str());
    return 0;
}

namespace {
struct sdcard_fd {
    int fd;
    ~sdcard_fd()
    {
        if (fd >= 0)
            close(fd);
    }
};
} // namespace

int sdcard_copy_file(sdcard_ctrl_t *ctrl, const char *source, const char *destination)
{
    if (!ctrl || !source || !destination || !ctrl->is_mounted)
        return -1;
    std::string src, dst;
    if (sdcard_join(ctrl, source, src) < 0) {
        syslog(LOG_ERR, "Failed to open source file %s: %s", src.c_str(), strerror(errno));
        return -1;
    }
    sdcard_fd in{open(src.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        syslog(LOG_ERR, "Failed to open source file %s: %s", src.c_str(), strerror(errno));
        return -1;
    }
    sdcard_fd out{-1};
    if (sdcard_join(ctrl, destination, dst) == 0)
        out.fd = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out.fd < 0) {
        syslog(LOG_ERR, "Failed to open destination file %s: %s", dst.c_str(), strerror(errno));
        return -1;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A failed read must not pass for the end of the file.
            syslog(LOG_ERR, "Failed to read source file %s: %s", src.c_str(), strerror(errno));
            return -1;
        }
        if (n == 0)
            break;
        if (write(out.fd, buf, (size_t)n) != n) {
            syslog(LOG_ERR, "Failed to write to destination file");
            return -1;
        }
    }
    syslog(LOG_INFO, "Copied file from %s to %s", src.c_str(), dst.c_str());
    return 0;
}

int sdcard_move_file(sdcard_ctrl_t *ctrl, const char *source, const char *destination)
{
    if (!ctrl || !source || !destination || !ctrl->is_mounted)
        return -1;
    std::string src, dst;
    if (sdcard_join(ctrl, source, src) < 0 || sdcard_join(ctrl, destination, dst) < 0 ||
        rename(src.c_str(), dst.c_str()) < 0) {
        syslog(LOG_ERR, "Failed to move file from %s to %s: %s", src.c_str(), dst.c_str(), strerror(errno));
        return -1;
    }
    syslog(LOG_INFO, "Moved file from %s to %s", src.c_str(), dst.c_str());
    return 0;
}
