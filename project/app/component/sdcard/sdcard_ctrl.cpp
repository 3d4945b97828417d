// SD card control: presence, the state from /proc/mounts, mounting over the device
// candidates (only EINVAL, EIO and ENODATA move on to the next one), the unmount with
// its lazy retry on EBUSY, and the capacity of the mounted card.
#include "blockdev.h"
#include "sdcard_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <mntent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

const char *const sdcard_candidates[4] = {"/dev/mmcblk1p1", "/dev/mmcblk1", "/dev/mmcblk0p1", "/dev/mmcblk0"};

int sdcard_mounts_has_dir(const char *dir)
{
    FILE *f = setmntent("/proc/mounts", "r");
    if (!f)
        return -1;
    struct mntent ent;
    char buf[4096];
    int found = 0;
    while (!found && getmntent_r(f, &ent, buf, sizeof buf))
        found = strcmp(ent.mnt_dir, dir) == 0;
    endmntent(f);
    return found;
}

int sdcard_join(const sdcard_ctrl_t *ctrl, const char *path, std::string &out)
{
    out = std::string(ctrl->mount_point) + "/" + (path ? path : "");
    if (out.size() > 511) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

void sdcard_capacity_from(const struct statvfs &st, sdcard_capacity_t *capacity)
{
    capacity->block_size = (uint32_t)st.f_frsize;
    capacity->total_blocks = st.f_blocks;
    capacity->free_blocks = st.f_bavail;
    capacity->total_bytes = (uint64_t)st.f_frsize * st.f_blocks;
    capacity->free_bytes = (uint64_t)st.f_frsize * st.f_bavail;
    capacity->used_bytes = capacity->total_bytes - capacity->free_bytes;
    capacity->usage_percent =
        capacity->total_bytes ? (double)capacity->used_bytes / (double)capacity->total_bytes * 100.0 : 0.0;
}

static int sdcard_node_exists() { return access("/dev/mmcblk0", F_OK) == 0 || access("/dev/mmcblk1", F_OK) == 0; }

int sdcard_init(sdcard_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    memset(ctrl, 0, sizeof *ctrl);
    snprintf(ctrl->mount_point, sizeof ctrl->mount_point, "%s", SDCARD_MOUNT_POINT);
    struct stat st;
    if (stat(ctrl->mount_point, &st) < 0 && mkdir(ctrl->mount_point, 0755) < 0) {
        syslog(LOG_ERR, "Failed to create mount point %s: %s", ctrl->mount_point, strerror(errno));
        return -1;
    }
    sdcard_check_presence(ctrl);
    syslog(LOG_INFO, "SD card control initialized");
    return 0;
}

int sdcard_check_presence(sdcard_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    int present = sdcard_node_exists();
    if (!present && ctrl->is_present) {
        ctrl->is_present = 0;
        ctrl->is_mounted = 0;
        ctrl->state = SDCARD_STATE_REMOVED;
        syslog(LOG_INFO, "SD card removed");
    } else if (present && !ctrl->is_present) {
        ctrl->is_present = 1;
        ctrl->state = SDCARD_STATE_INSERTED;
        syslog(LOG_INFO, "SD card inserted");
    }
    return present;
}

static void sdcard_set_unmounted(sdcard_ctrl_t *ctrl)
{
    ctrl->is_mounted = 0;
    ctrl->state = ctrl->is_present ? SDCARD_STATE_INSERTED : SDCARD_STATE_REMOVED;
}

int sdcard_get_state(sdcard_ctrl_t *ctrl)
{
    if (!ctrl)
        return SDCARD_STATE_ERROR;
    sdcard_check_presence(ctrl);
    if (sdcard_mounts_has_dir(ctrl->mount_point) == 1) {
        ctrl->is_mounted = 1;
        ctrl->state = SDCARD_STATE_MOUNTED;
    } else {
        sdcard_set_unmounted(ctrl);
    }
    return ctrl->state;
}

int sdcard_is_usable(const char *path)
{
    const char *dir = path ? path : SDCARD_MOUNT_POINT;
    struct statvfs st;
    return sdcard_node_exists() && sdcard_mounts_has_dir(dir) == 1 && blockdev_statvfs(dir, &st) == 0 &&
           st.f_blocks != 0;
}

int sdcard_refresh_mounted(sdcard_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    ctrl->is_mounted = sdcard_mounts_has_dir(ctrl->mount_point) == 1;
    return ctrl->is_mounted;
}

int sdcard_mount(sdcard_ctrl_t *ctrl, const char *target)
{
    if (!ctrl || !ctrl->is_present)
        return -1;
    const char *tgt = target ? target : ctrl->mount_point;
    if (sdcard_mounts_has_dir(tgt) == 1) {
        ctrl->is_mounted = 1;
        ctrl->state = SDCARD_STATE_MOUNTED;
        syslog(LOG_INFO, "SD card already mounted at %s", tgt);
        return 0;
    }
    int last_errno = 0;
    for (const char *dev : sdcard_candidates) {
        if (access(dev, F_OK) != 0)
            continue;
        int fd = open(dev, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            blockdev_ioctl(fd, BLKFLSBUF);
            close(fd);
        }
        syslog(LOG_INFO, "mount(dev=%s, tgt=%s, fs=vfat) ...", dev, tgt);
        if (blockdev_mount(dev, tgt, "vfat", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME, "rw,umask=000") == 0) {
            ctrl->is_mounted = 1;
            ctrl->state = SDCARD_STATE_MOUNTED;
            syslog(LOG_INFO, "SD card mounted at %s (via %s)", tgt, dev);
            return 0;
        }
        last_errno = errno;
        syslog(LOG_WARNING, "Failed to mount %s at %s: %s (errno=%d)", dev, tgt, strerror(last_errno), last_errno);
        if (last_errno != EINVAL && last_errno != EIO && last_errno != ENODATA)
            return -1;
        syslog(LOG_INFO, "Trying next candidate after EINVAL/EIO/ENODATA...");
    }
    syslog(LOG_ERR, "All mount candidates exhausted (last errno=%d)", last_errno);
    return -1;
}

int sdcard_unmount(sdcard_ctrl_t *ctrl)
{
    if (!ctrl)
        return -1;
    if (!ctrl->is_mounted) {
        syslog(LOG_INFO, "SD card not mounted");
        return 0;
    }
    if (blockdev_umount2(ctrl->mount_point, 0) < 0) {
        int err = errno;
        if (err != EBUSY) {
            syslog(LOG_ERR, "Failed to unmount %s: %s", ctrl->mount_point, strerror(err));
            return -1;
        }
        syslog(LOG_WARNING, "umount(%s) EBUSY, retrying lazy (MNT_DETACH)", ctrl->mount_point);
        sync();
        if (blockdev_umount2(ctrl->mount_point, MNT_DETACH) < 0) {
            syslog(LOG_ERR, "umount2(%s, MNT_DETACH) failed: %s", ctrl->mount_point, strerror(errno));
            return -1;
        }
    }
    sdcard_set_unmounted(ctrl);
    syslog(LOG_INFO, "SD card unmounted");
    return 0;
}

void sdcard_cleanup(sdcard_ctrl_t *ctrl)
{
    if (!ctrl)
        return;
    if (ctrl->is_mounted)
        sdcard_unmount(ctrl);
    memset(ctrl, 0, sizeof *ctrl);
    syslog(LOG_INFO, "SD card control cleanup completed");
}

int sdcard_get_capacity(sdcard_ctrl_t *ctrl, sdcard_capacity_t *capacity)
{
    if (!ctrl || !capacity || !ctrl->is_mounted)
        return -1;
    std::string path = std::string(ctrl->mount_point) + "/";
    struct statvfs st;
    if (blockdev_statvfs(path.c_str(), &st) < 0) {
        syslog(LOG_ERR, "Failed to get filesystem statistics: %s", strerror(errno));
        return -1;
    }
    sdcard_capacity_from(st, capacity);
    const double mb = 1048576.0;
    syslog(LOG_INFO, "SD card capacity: Total=%.2fMB, Free=%.2fMB, Used=%.2fMB (%.1f%%)", capacity->total_bytes / mb,
           capacity->free_bytes / mb, capacity->used_bytes / mb, capacity->usage_percent);
    return 0;
}
