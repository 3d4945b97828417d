// Test kit of the station test items, with link-time fakes of the commands' station
// record and shared flags.
#include "item_kit.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testkit.h"

std::atomic<int> g_power_img_req{0};
std::atomic<int> g_3d_active{0};
std::atomic<int> g_optics_img_idx{0};
uint32_t item_kit_station_bits = 0;
int item_kit_station_fail = 0;

int station_bit_get(int station, int *bit)
{
    if (item_kit_station_fail || station < 0 || station > 31 || !bit)
        return -1;
    *bit = (int)(item_kit_station_bits >> station & 1u);
    // With bits 0x80, station 7 gives 1 and station 6 gives 0.
    return 0;
}

int station_bit_set(int station, int on)
{
    if (item_kit_station_fail || station < 0 || station > 31)
        return -1;
    if (on)
        item_kit_station_bits |= 1u << station;
    else
        item_kit_station_bits &= ~(1u << station);
    return 0;
}

item_run_t item_kit_run(const test_item_t &item, uint8_t op, const std::vector<uint8_t> &payload)
{
    item_run_t r;
    memset(&r.ctx, 0, sizeof r.ctx);
    // Static because the returned ctx.payload still points into it; the next run replaces the
    // bytes, so that pointer lasts only until then.
    static std::vector<uint8_t> held;
    held = payload;
    r.ctx.payload = held.empty() ? nullptr : held.data();
    r.ctx.payload_len = (uint32_t)held.size();
    r.ctx.op = op;
    r.ctx.fd = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.rc = test_mgr_run(&item, &r.ctx);
    fflush(stdout);
    fflush(stderr);
    r.log = testing::internal::GetCapturedStdout();
    // Errors are appended after all standard output, so the log does not show how the two streams
    // interleaved.
    r.log += testing::internal::GetCapturedStderr();
    return r;
}

item_run_t item_kit_run_text(const test_item_t &item, uint8_t op, const std::string &payload)
{
    return item_kit_run(item, op, std::vector<uint8_t>(payload.begin(), payload.end()));
}

int item_kit_proc_file(const std::string &path, const std::string &text)
{
    // Flattens the path into one file name: /proc/cmdline is backed by /tmp/item_kit_proc_cmdline.
    std::string file = path;
    for (char &c : file)
        if (c == '/')
            c = '_';
    file = "/tmp/item_kit" + file;
    if (tk_write_file(file, text) != 0)
        return -1;
    // Drops an earlier bind so repeated calls do not stack; failure is ignored, as nothing may be
    // mounted yet.
    umount2(path.c_str(), MNT_DETACH);
    return mount(file.c_str(), path.c_str(), nullptr, MS_BIND, nullptr);
}

int item_kit_usr_bin(const std::string &name, const std::string &target)
{
    static bool overlaid = false;
    const char *upper = "/tmp/item_kit_bin/upper";
    if (!overlaid) {
        mkdir("/tmp/item_kit_bin", 0755);
        mkdir(upper, 0755);
        mkdir("/tmp/item_kit_bin/work", 0755);
        if (mount("overlay", "/usr/bin", "overlay", 0,
                  "lowerdir=/usr/bin,upperdir=/tmp/item_kit_bin/upper,workdir=/tmp/item_kit_bin/work") != 0)
            return -1;
        // Set only after the mount succeeds, so a failed call can be retried.
        overlaid = true;
    }
    std::string link = "/usr/bin/" + name;
    // symlink fails on an existing name; the removal stays in the overlay's upper layer.
    unlink(link.c_str());
    return symlink(target.c_str(), link.c_str());
}
