// SD Card item (0x05): writes 512 KiB of pseudo-random bytes to a file on the card,
// reads them back and compares. A card that was mounted before stays mounted; one
// this item mounted is unmounted again. The test file is always removed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "items.h"
#include "sdcard_ctrl.h"

// The run notes whether the card is already mounted, initialises the controller, checks presence,
// mounts if needed, and then has sd_roundtrip do the data test on a file whose name carries the
// time. The sd structure is carried through all these steps, and its is_mounted flag is set and
// cleared by hand for a card that was mounted beforehand. Once sdcard_init has succeeded, every
// way out goes through sdcard_cleanup. A card that fails the test still returns 0 with FAIL; -1 is
// kept for a failed init.
#define SD_TEST_BYTES 524288

// The mount point lies on another device than its parent folder.
static int sd_pre_mounted()
{
    struct stat mnt, parent;
    // If either path cannot be examined the card counts as not mounted, which sends the run to
    // sdcard_mount.
    if (stat(SDCARD_MOUNT_POINT, &mnt) != 0 || stat(SDCARD_MOUNT_POINT "/..", &parent) != 0)
        return 0;
    // A plain folder shares its parent's device number, while a mounted file system brings its
    // own, so differing numbers mean mounted.
    return mnt.st_dev != parent.st_dev;
}

static bool sd_roundtrip(const char *path)
{
    std::vector<uint8_t> out(SD_TEST_BYTES), back(SD_TEST_BYTES);
    // Seeding from the clock changes the data between runs, so bytes left from an earlier run are
    // unlikely to pass the comparison.
    unsigned seed = (unsigned)time(nullptr);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)(rand_r(&seed) & 0xFF);

    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        stn_log_e("open(w) %s: %s", path, strerror(errno));
        return false;
    }
    // A short write counts as a failure, and fsync makes write errors that surface only at the
    // device show up here.
    bool ok = write(fd, out.data(), out.size()) == (ssize_t)out.size() && fsync(fd) == 0;
    close(fd);
    if (!ok) {
        stn_log_e("short write/fsync");
        return false;
    }
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        stn_log_e("short read");
        return false;
    }
    ok = read(fd, back.data(), back.size()) == (ssize_t)back.size();
    close(fd);
    if (!ok) {
        stn_log_e("short read");
        return false;
    }
    if (out != back) {
        stn_log_e("data mismatch");
        return false;
    }
    return true;
}

static int sdcard_run(const test_item_t *, test_ctx_t *ctx)
{
    test_progress(ctx, 10, "check mount %s", SDCARD_MOUNT_POINT);
    // This must be read before sdcard_mount; afterwards the two cases could not be told apart.
    int pre_mounted = sd_pre_mounted();
    stn_log_i("sd: pre_mounted=%d", pre_mounted);

    sdcard_ctrl_t sd;
    if (sdcard_init(&sd) != 0) {
        test_set_result(ctx, ERROR, "sdcard_init 失败", nullptr);
        return -1;
    }
    test_progress(ctx, 20, "check_presence");
    // Any answer other than 1, an error code included, is reported as a missing card.
    if (sdcard_check_presence(&sd) != 1) {
        test_set_result(ctx, FAIL, "未检测到 SD 卡", "请插入 SD3.0 卡后重试");
        sdcard_cleanup(&sd);
        return 0;
    }
    if (pre_mounted) {
        sd.is_mounted = 1; // used as it is; never unmounted here
    } else {
        test_progress(ctx, 35, "mount %s", SDCARD_MOUNT_POINT);
        if (sdcard_mount(&sd, SDCARD_MOUNT_POINT) != 0) {
            test_set_result(ctx, FAIL, "mount 失败", "检查文件系统是否 FAT32/exFAT");
            sdcard_cleanup(&sd);
            return 0;
        }
    }
    // Zeroed first because a failed capacity query does not stop the test and the fields are still
    // printed below.
    sdcard_capacity_t cap = {};
    if (sdcard_get_capacity(&sd, &cap) != 0)
        stn_log_w("get_capacity failed (non-fatal)");

    test_progress(ctx, 50, "写 512KiB + 回读比对...");
    char path[600];
    snprintf(path, sizeof path, "%s/stn_test_%ld.bin", SDCARD_MOUNT_POINT, (long)time(nullptr));
    bool ok = sd_roundtrip(path);
    // Runs after success and failure alike, and before sdcard_cleanup, while the path still leads
    // to the card.
    unlink(path);

    char detail[TEST_DETAIL_MAX];
    if (ok) {
        // Integer division rounds down: 524288 / 1024 gives 512 KB, and 1048575 free bytes would
        // show as 0 MB.
        snprintf(detail, sizeof detail, "rw OK (%dKB), total=%llu MB, free=%llu MB", SD_TEST_BYTES / 1024,
                 (unsigned long long)(cap.total_bytes / 1048576), (unsigned long long)(cap.free_bytes / 1048576));
        test_set_result(ctx, PASS, "SD 读写 OK", detail);
    } else {
        snprintf(detail, sizeof detail, "rw roundtrip failed, cap total=%llu bytes",
                 (unsigned long long)cap.total_bytes);
        test_set_result(ctx, FAIL, "SD 读写失败", detail);
    }
    if (pre_mounted)
        sd.is_mounted = 0; // a card mounted before the test stays mounted
    sdcard_cleanup(&sd);
    return 0;
}

const test_item_t item_sdcard = {0x05, "SD卡测试", "SD Card", 0, sdcard_run};
