// Boot message for the recovery updater: 1088 bytes at offset 16384 of the misc
// partition, written in place on a block device, or on raw NAND (kernel command line
// names "nand") by reading the whole MTD partition, erasing it and writing it back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "blockdev_mtd.h"
#include "page_upgrade.h"

// Builds the boot message in memory and writes it by one of two routes, which upgrade_write_bcb_at
// picks from the kernel command line. The block route overwrites only the message's own bytes; the
// MTD route carries the rest of the partition through a buffer, because flash has to be erased in
// whole blocks before it is rewritten. Both move their data with upgrade_io_all, which hides
// partial transfers and interrupted calls from them. The paths arrive in a struct, so the same
// code can run on files other than the board's own.
#define UPGRADE_CMDLINE_MAX 2047

static const upgrade_misc_paths_t UPGRADE_MISC = {"/proc/cmdline", "/proc/mtd", "/dev/mtd%d",
                                                  "/dev/block/by-name/misc"};

void upgrade_bcb_build(upgrade_bcb_t *bcb)
{
    // The caller's struct is uninitialised, so without this the unused bytes written to the
    // partition would be stack contents.
    memset(bcb, 0, sizeof *bcb);
    snprintf(bcb->command, sizeof bcb->command, "boot-recovery");
    snprintf(bcb->recovery, sizeof bcb->recovery, "recovery\n--sd_update\n");
}

static bool upgrade_on_nand(const char *cmdline_path)
{
    char text[UPGRADE_CMDLINE_MAX + 1] = "";
    // A command line that cannot be opened counts as "no NAND" and so leads to the block device.
    FILE *f = fopen(cmdline_path, "r");
    if (!f)
        return false;
    // At most 2047 bytes go into the 2048-byte array, which leaves room for the terminator.
    size_t n = fread(text, 1, UPGRADE_CMDLINE_MAX, f);
    fclose(f);
    text[n] = 0;
    return strstr(text, "nand") != nullptr;
}

// The number of the MTD partition named "misc", or -1.
static int upgrade_misc_mtd(const char *table)
{
    FILE *f = fopen(table, "r");
    if (!f)
        return -1;
    char line[256], name[64];
    // index may hold the number of any parsed line, so found alone carries the result. sscanf
    // counts only the two stored values, as %*x stores nothing: mtd3: 00100000 00020000 "misc"
    // gives 2, with index 3.
    int index = -1, found = -1;
    while (found < 0 && fgets(line, sizeof line, f))
        if (sscanf(line, "mtd%d: %*x %*x \"%63[^\"]\"", &index, name) == 2 && strcmp(name, "misc") == 0)
            found = index;
    fclose(f);
    return found;
}

// Reads or writes all n bytes at the file position; false with the error text in *why.
static bool upgrade_io_all(int fd, char *buf, size_t n, bool writing, const char **why)
{
    while (n > 0) {
        ssize_t r = writing ? write(fd, buf, n) : read(fd, buf, n);
        if (r < 0 && errno == EINTR)
            continue;
        // A transfer of 0 bytes counts as a failure, since n would not shrink and the loop could
        // go on for ever.
        if (r <= 0) {
            *why = r < 0 ? strerror(errno) : writing ? "short write" : "short read";
            return false;
        }
        buf += r;
        n -= (size_t)r;
    }
    return true;
}

static int upgrade_write_mtd(const upgrade_misc_paths_t *paths, const upgrade_bcb_t *bcb)
{
    int index = upgrade_misc_mtd(paths->mtd_table);
    if (index < 0) {
        fprintf(stderr, "page_upgrade: misc MTD partition not found\n");
        return -1;
    }
    char dev[128];
    snprintf(dev, sizeof dev, paths->mtd_device, index);
    int fd = open(dev, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "page_upgrade: open %s failed: %s\n", dev, strerror(errno));
        return -1;
    }
    mtd_info_user info{};
    if (blockdev_mtd_ioctl(fd, MEMGETINFO, &info) != 0) {
        fprintf(stderr, "page_upgrade: MEMGETINFO failed: %s\n", strerror(errno));
        close(fd);
        return -1;
    }
    printf("[UPGRADE] MTD misc: size=%u erasesize=%u\n", info.size, info.erasesize);
    // 16384 + 1088 = 17472 bytes is the least size that holds the message; the check also keeps
    // the memcpy below inside the buffer.
    if (info.size < UPGRADE_BCB_OFFSET + sizeof *bcb) {
        fprintf(stderr, "page_upgrade: misc too small (%u bytes)\n", info.size);
        close(fd);
        return -1;
    }
    char *copy = static_cast<char *>(malloc(info.size));
    if (!copy) {
        close(fd);
        return -1;
    }
    const char *why = "";
    int rc = -1;
    // The whole partition must be in memory before the first erase; a failed read ends here with
    // the flash unchanged.
    if (!upgrade_io_all(fd, copy, info.size, false, &why)) {
        fprintf(stderr, "page_upgrade: MTD read failed: %s\n", why);
        goto out;
    }
    memcpy(copy + UPGRADE_BCB_OFFSET, bcb, sizeof *bcb);
    // An erase size of 0 would never advance: erase the partition in one piece then.
    for (uint32_t at = 0, step = info.erasesize ? info.erasesize : info.size; at < info.size; at += step) {
        // With a size of 1048576 and an erase size of 131072 this runs 8 times, from offset 0 to
        // 917504.
        erase_info_user erase{at, step};
        if (blockdev_mtd_ioctl(fd, MEMERASE, &erase) != 0) {
            fprintf(stderr, "page_upgrade: MEMERASE at 0x%x failed: %s\n", at, strerror(errno));
            goto out;
        }
    }
    // The read left the position at the end, so it is rewound first. If the seek itself fails, why
    // is still empty and errno supplies the text.
    if (lseek(fd, 0, SEEK_SET) != 0 || !upgrade_io_all(fd, copy, info.size, true, &why)) {
        fprintf(stderr, "page_upgrade: MTD write failed: %s\n", why[0] ? why : strerror(errno));
        goto out;
    }
    printf("[UPGRADE] BCB written via MTD %s\n", dev);
    rc = 0;
out:
    free(copy);
    close(fd);
    return rc;
}

static int upgrade_write_block(const char *path, const upgrade_bcb_t *bcb)
{
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "page_upgrade: open %s failed: %s\n", path, strerror(errno));
        return -1;
    }
    const char *why = "";
    int rc = -1;
    // The chain stops at the first failing step, and rc becomes 0 only after fsync. The cast drops
    // const just to fit the shared helper, which only reads the buffer when writing is true.
    if (lseek(fd, UPGRADE_BCB_OFFSET, SEEK_SET) != UPGRADE_BCB_OFFSET)
        fprintf(stderr, "page_upgrade: seek failed: %s\n", strerror(errno));
    else if (!upgrade_io_all(fd, (char *)bcb, sizeof *bcb, true, &why))
        fprintf(stderr, "page_upgrade: write failed: %s\n", why);
    else if (fsync(fd) != 0)
        fprintf(stderr, "page_upgrade: write failed: %s\n", strerror(errno));
    else
        rc = 0;
    // The descriptor is closed on every path, but a close error is reported only when nothing
    // failed before it.
    if (close(fd) != 0 && rc == 0) {
        fprintf(stderr, "page_upgrade: write failed: %s\n", strerror(errno));
        rc = -1;
    }
    if (rc == 0)
        printf("[UPGRADE] BCB written via block device\n");
    return rc;
}

int upgrade_write_bcb_at(const upgrade_misc_paths_t *paths)
{
    upgrade_bcb_t bcb;
    upgrade_bcb_build(&bcb);
    if (upgrade_on_nand(paths->cmdline))
        return upgrade_write_mtd(paths, &bcb);
    return upgrade_write_block(paths->block_device, &bcb);
}

int upgrade_write_bcb() { return upgrade_write_bcb_at(&UPGRADE_MISC); }
