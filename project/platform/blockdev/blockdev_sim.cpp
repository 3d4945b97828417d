// Host stand-in of the block-device seam: a card image holding a FAT boot sector
// mounts as a size-limited tmpfs (one per volume serial, so files survive an
// unmount and a format empties them); errno values come from the board's fail list.
#include "blockdev.h"
#include "blockdev_sim.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <linux/fs.h>
#include <mntent.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#define BLOCKDEV_SIM_SERIAL BLOCKDEV_SIM_DIR "/volume.serial"

int blockdev_sim_injected(const char *op, const std::string &name)
{
    std::ifstream in(BLOCKDEV_SIM_FAILS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string o, n;
        int e = 0;
        if (words >> o >> n >> e && o == op && (n == name || n == "*") && e > 0)
            return e;
    }
    return 0;
}

int blockdev_sim_fat_serial(const std::string &path, unsigned &serial)
{
    unsigned char b[512];
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = pread(fd, b, sizeof b, 0);
    close(fd);
    if (n != (ssize_t)sizeof b) {
        errno = EIO;
        return -1;
    }
    // FAT32 keeps its type at 82 and the serial at 67; FAT12/16 at 54 and 39.
    int at;
    if (memcmp(b + 82, "FAT32", 5) == 0)
        at = 67;
    else if (memcmp(b + 54, "FAT", 3) == 0)
        at = 39;
    else
        at = 0;
    if (at == 0 || b[510] != 0x55 || b[511] != 0xAA || b[11] + (b[12] << 8) == 0) {
        errno = EINVAL;
        return -1;
    }
    serial = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24;
    return 0;
}

static int blockdev_sim_is_mount_dir(const char *dir)
{
    FILE *f = setmntent("/proc/mounts", "r");
    if (!f)
        return 0;
    struct mntent ent;
    char buf[4096];
    int found = 0;
    while (!found && getmntent_r(f, &ent, buf, sizeof buf))
        found = strcmp(ent.mnt_dir, dir) == 0;
    endmntent(f);
    return found;
}

static std::string blockdev_sim_serial_text(unsigned serial)
{
    char text[16];
    snprintf(text, sizeof text, "%08x\n", serial);
    return text;
}

static int blockdev_sim_write_serial(unsigned serial)
{
    std::ofstream out(BLOCKDEV_SIM_SERIAL, std::ios::trunc);
    out << blockdev_sim_serial_text(serial);
    return out.good() ? 0 : -1;
}

static std::string blockdev_sim_read_serial()
{
    std::ifstream in(BLOCKDEV_SIM_SERIAL);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tmpfs that holds the contents of the volume with this serial, made anew
// (empty) for a volume not seen before.
static int blockdev_sim_volume(const std::string &image, long long bytes, unsigned serial)
{
    if (blockdev_sim_is_mount_dir(BLOCKDEV_SIM_VOLUME) && blockdev_sim_read_serial() == blockdev_sim_serial_text(serial))
        return 0;
    if (blockdev_sim_is_mount_dir(BLOCKDEV_SIM_VOLUME))
        umount2(BLOCKDEV_SIM_VOLUME, MNT_DETACH);
    mkdir(BLOCKDEV_SIM_DIR, 0755);
    mkdir(BLOCKDEV_SIM_VOLUME, 0755);
    char options[64];
    snprintf(options, sizeof options, "size=%lld,mode=0777", bytes);
    if (mount(image.c_str(), BLOCKDEV_SIM_VOLUME, "tmpfs", MS_NOSUID | MS_NODEV, options) < 0)
        return -1;
    return blockdev_sim_write_serial(serial);
}

int blockdev_mount(const char *source, const char *target, const char *fstype, unsigned long flags,
                   const char *options)
{
    if (int e = blockdev_sim_injected("mount", source ? source : "")) {
        errno = e;
        return -1;
    }
    if (!fstype || strcmp(fstype, "vfat") != 0)
        return mount(source, target, fstype, flags, options);
    struct stat st;
    if (stat(source, &st) < 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTBLK;
        return -1;
    }
    unsigned serial;
    if (blockdev_sim_fat_serial(source, serial) < 0)
        return -1;
    if (blockdev_sim_is_mount_dir(target)) {
        errno = EBUSY;
        return -1;
    }
    char image[PATH_MAX];
    if (!realpath(source, image) || blockdev_sim_volume(image, (long long)st.st_size, serial) < 0)
        return -1;
    if (mount(BLOCKDEV_SIM_VOLUME, target, nullptr, MS_BIND, nullptr) < 0)
        return -1;
    const unsigned long kept = MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_NOATIME | MS_RDONLY;
    mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | (flags & kept), nullptr);
    return 0;
}

int blockdev_umount2(const char *target, int flags)
{
    if (int e = blockdev_sim_injected(flags & MNT_DETACH ? "detach" : "umount", target)) {
        errno = e;
        return -1;
    }
    return umount2(target, flags);
}

int blockdev_statvfs(const char *path, struct statvfs *st)
{
    if (int e = blockdev_sim_injected("statvfs", path)) {
        errno = e;
        return -1;
    }
    return statvfs(path, st);
}

int blockdev_ioctl(int fd, unsigned long request)
{
    char link[64], name[PATH_MAX] = "";
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, name, sizeof name - 1);
    if (n > 0)
        name[n] = 0;
    if (int e = blockdev_sim_injected("ioctl", name)) {
        errno = e;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) < 0)
        return -1;
    if (!S_ISREG(st.st_mode))
        return ioctl(fd, request);
    // A card image: flushing means writing its pages out; its table needs no re-read.
    if (request == BLKFLSBUF)
        return fdatasync(fd);
    if (request == BLKRRPART)
        return 0;
    errno = ENOTTY;
    return -1;
}

static int blockdev_sim_remove(const char *path, const struct stat *, int, struct FTW *ftw)
{
    return ftw->level == 0 ? 0 : remove(path);
}

void blockdev_sim_formatted(const std::string &device)
{
    unsigned serial;
    if (!blockdev_sim_is_mount_dir(BLOCKDEV_SIM_VOLUME) || blockdev_sim_fat_serial(device, serial) < 0)
        return;
    nftw(BLOCKDEV_SIM_VOLUME, blockdev_sim_remove, 16, FTW_DEPTH | FTW_PHYS);
    blockdev_sim_write_serial(serial);
}

void blockdev_sim_release()
{
    if (blockdev_sim_is_mount_dir(BLOCKDEV_SIM_VOLUME))
        umount2(BLOCKDEV_SIM_VOLUME, MNT_DETACH);
    unlink(BLOCKDEV_SIM_SERIAL);
}
