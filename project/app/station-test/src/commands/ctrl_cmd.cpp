// Control commands of the station link: CMD 0x21 writes a station flag, an identity
// string, the backlight, the clock, the optics picture or the video mode; CMD 0x22 clears
// a station flag; CMD 0x26 resets the device to its factory state and reboots it. Each
// answers with one control reply whose data byte says whether it was done.
#include "ctrl_cmd.h"
#include "devctl_client.h"
#include "stn_cmds.h"
#include "stn_child.h"
#include "stn_log.h"
#include "stn_parts.h"
#include "sysfs_attr.h"
#include "vendor_storage.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// Carries out one control frame at a time. ctrl_cmd_dispatch stops the running background tests,
// picks the branch by CMD and hands a write to ctrl_write, which tries the station flag range,
// then the identity table, then the single-purpose commands. The helpers return 1 for done and 0
// for refused or failed, and that value becomes the reply's data byte. The factory reset differs:
// it sends its own reply midway, because the reboot comes after it.
#define SETTINGS_FILE "/userdata/visor_menu_settings.json"
#define BACKLIGHT_LEFT "/sys/class/backlight/backlight_left/brightness"

// Stays 0 until a first valid picture index from 1 to 3 arrives.
std::atomic<int> g_optics_img_idx{0};

// Identity items written by CMD 0x21: SUBCMD, vendor item, longest text.
static const struct {
    uint8_t subcmd;
    int item;
    size_t max_chars;
} ctrl_identity[] = {
    {0x0F, VENDOR_ID_CTEI, 31},        {0x10, VENDOR_ID_DEVICE_SN, 31},   {0x11, VENDOR_ID_FW_VERSION, 31},
    {0x13, VENDOR_ID_PRODUCT_MODEL, 31}, {0x15, VENDOR_ID_PRODUCT_NAME, 31}, {0x16, VENDOR_ID_BATCH, 31},
    {0x17, VENDOR_ID_REGION, 15},      {0x1B, VENDOR_ID_MFG_DATE, 15},
};

// Shared with the factory reset's fixed commands: the exit status, -1 when none.
static int ctrl_run_fixed(const char *cmd)
{
    int st = stn_child_system(cmd);
    // A command that could not be run and one ended by a signal both count as -1, so callers can
    // compare with 0 alone.
    if (st == -1 || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

void ctrl_reply(int fd, uint8_t cmd, uint8_t subcmd, uint8_t resflag)
{
    uint8_t out[INFO_REPLY_BUF];
    int n = proto_frame_build(cmd, subcmd, &resflag, 1, out, sizeof out);
    stn_log_w("[TX] ctrl CMD=0x%02X SUBCMD=0x%02X ResFlag=0x%02X", cmd, subcmd, resflag);
    // When no frame could be built, nothing is sent.
    if (n > 0)
        serial_write_all(fd, out, (size_t)n);
}

// Stores the bytes as a terminated string and returns a reply flag, not an error code. max counts
// the terminator: with max 32, a 40-byte payload is cut to 31 characters and 32 bytes are written.
int ctrl_vendor_write(int item, const uint8_t *data, size_t n, size_t max)
{
    // The test for max == 0 also keeps max - 1 below from wrapping round to a huge size.
    if (n == 0 || max == 0) {
        stn_log_w("ctrl vendor_write: REJECTED id=%d len=0 (empty write)", item);
        return 0;
    }
    char text[VENDOR_STRING_MAX + 1] = {0};
    size_t len = n < max - 1 ? n : max - 1;
    if (len > VENDOR_STRING_MAX)
        len = VENDOR_STRING_MAX;
    // text starts out zeroed and len is at most VENDOR_STRING_MAX, so the byte after the copy is
    // the terminator.
    memcpy(text, data, len);
    stn_log_w("ctrl vendor_write: id=%d len=%d val=[%s]", item, (int)len, text);
    return vendor_write_raw((uint16_t)item, text, (int)len + 1) == 0 ? 1 : 0;
}

static void ctrl_stop_background()
{
    test_buzzer_stop();
    led_cycle_stop();
    if (bl_loop_stop())
        stn_log_w("ctrl dispatch: stopped backlight thread");
}

static void ctrl_factory_reset(int fd)
{
    stn_log_w("ctrl 0x26: factory reset");
    stn_log_w("factory reset: removing " SETTINGS_FILE);
    // A missing settings file is normal on a fresh device, so this result is logged but does not
    // count towards the reply.
    if (unlink(SETTINGS_FILE) == 0)
        stn_log_i("factory reset: " SETTINGS_FILE " removed");
    else
        stn_log_w("factory reset: " SETTINGS_FILE " not found or remove failed (errno=%d)", errno);
    stn_log_w("factory reset: clearing /userdata/*");
    // With -f, rm also returns 0 when the pattern matches nothing, so an already empty folder
    // counts as cleared.
    int rc = ctrl_run_fixed("rm -rf /userdata/* 2>/dev/null");
    if (rc == 0)
        stn_log_i("factory reset: /userdata/* cleared");
    else
        stn_log_w("factory reset: clear /userdata/* failed rc=%d", rc);
    sync();
    stn_log_w("factory reset: clearing factory mode flag");
    // This is attempted even when the clearing failed; the reply needs both to have worked.
    int flag_rc = vq_vendor_set_in_factory(0);
    stn_log_i("factory reset: completed");
    // Done only when the user data is gone and the device has left factory mode.
    ctrl_reply(fd, 0x26, 0x00, rc == 0 && flag_rc == 0 ? 1 : 0);
    sync();
    // The reply has been written before this pause, and the reboot follows whatever the reply
    // said.
    sleep(2);
    ctrl_run_fixed("reboot");
}

static uint8_t ctrl_write_flag(uint8_t station, const info_frame_t *frame)
{
    // A frame without data writes the value 0.
    uint8_t value = frame->len ? frame->data[0] : 0;
    stn_log_w("ctrl 0x21: write flag 0x%02X = 0x%02X", station, value);
    uint8_t flag = storage_write_flag(station, value) == 0 ? 1 : 0;
    // Writing the first station flag also marks the device as being in factory mode. A failure of
    // that mark is only logged; the reply reports the station flag alone.
    if (station == VENDOR_STA_ITEM_FIRST) {
        if (vq_vendor_set_in_factory(1) == 0)
            stn_log_i("factory mode flag written to vendor_storage id=%d", VENDOR_ID_IN_FACTORY);
        else
            stn_log_w("factory mode flag write to vendor_storage failed");
    }
    return flag;
}

static uint8_t ctrl_backlight(const info_frame_t *frame)
{
    if (frame->len == 0)
        return 0;
    sysfs_io_t io;
    // The byte is written as the raw backlight value, not as a percentage.
    bool ok = sysfs_write_int(BACKLIGHT_LEFT, frame->data[0], &io) == 0;
    if (!io.opened) {
        stn_log_w("ctrl brightness: cannot open backlight sysfs");
        return 0;
    }
    uint8_t flag = ok ? 1 : 0;
    stn_log_i("ctrl brightness: set %d -> sysfs, flag=0x%02X", frame->data[0], flag);
    return flag;
}

static uint8_t ctrl_optics_picture(const info_frame_t *frame)
{
    unsigned idx = frame->len ? frame->data[0] : 0;
    stn_log_w("ctrl 0x59: imgswitch idx=%u", idx);
    // An empty frame gives index 0 and is refused here, which leaves the earlier picture index in
    // place.
    if (idx < 1 || idx > 3) {
        stn_log_w("ctrl 0x59: invalid idx=%u (valid 1~3)", idx);
        return 0;
    }
    g_optics_img_idx = (int)idx;
    return 1;
}

static uint8_t ctrl_video_mode(const info_frame_t *frame)
{
    uint8_t mode = frame->len ? frame->data[0] : 0;
    stn_log_w("ctrl 0x5C: vidmode mode=0x%02X (%s)", mode, mode ? "3D" : "2D");
    // Only the value 1 selects 3D; 0, an empty frame and other values take the 2D branch. A
    // failing devctl call does not stop the switch: the shared state is still updated and the
    // reply is 1. In both branches g_3d_active is set before g_power_img_req.
    if (mode == 1) {
        if (devctl_set_3d_mode(1) != 0)
            stn_log_w("ctrl 0x5C: devctl_set_3d_mode(1) failed — continue");
        g_3d_active = 1;
        g_power_img_req = 1;
        stn_log_w("ctrl 0x5C: g_power_img_req set to 1");
    } else {
        if (devctl_set_3d_mode(0) != 0)
            stn_log_w("ctrl 0x5C: devctl_set_3d_mode(0) failed — continue");
        g_3d_active = 0;
        g_power_img_req = 1;
        stn_log_w("ctrl 0x5C: g_power_img_req set to 1 (2D)");
    }
    return 1;
}

static uint8_t ctrl_write(const info_frame_t *frame)
{
    uint8_t sc = frame->subcmd;
    // The flag range is tested first, so a subcommand inside it never reaches the table or the
    // switch.
    if (sc >= VENDOR_STA_ITEM_FIRST && sc <= VENDOR_STA_ITEM_LAST)
        return ctrl_write_flag(sc, frame);
    for (const auto &id : ctrl_identity)
        if (id.subcmd == sc)
            return (uint8_t)ctrl_vendor_write(id.item, frame->data, frame->len, id.max_chars + 1);
    switch (sc) {
    case 0x14:
        return ctrl_backlight(frame);
    case 0x18:
        return ctrl_set_clock(frame);
    case 0x59:
        return ctrl_optics_picture(frame);
    case 0x5C:
        return ctrl_video_mode(frame);
    default:
        stn_log_w("ctrl_cmd: unsupported SUBCMD=0x%02X", sc);
        return 0;
    }
}

void ctrl_cmd_dispatch(int fd, const info_frame_t *frame)
{
    stn_log_w("====== ctrl_cmd_dispatch ======");
    stn_log_w("[RX] CMD=0x%02X SUBCMD=0x%02X TYPE=0x%02X LEN=%u", frame->cmd, frame->subcmd, frame->type,
              frame->len);
    // This runs ahead of the CMD check, so even an unsupported command ends the buzzer, LED and
    // backlight tests.
    ctrl_stop_background();
    switch (frame->cmd) {
    case 0x22: {
        // A subcommand outside the station flag range has nothing to clear and is answered with 1.
        uint8_t flag = 1;
        if (frame->subcmd >= VENDOR_STA_ITEM_FIRST && frame->subcmd <= VENDOR_STA_ITEM_LAST) {
            stn_log_w("ctrl 0x22: clear flag 0x%02X", frame->subcmd);
            flag = storage_clear_flag(frame->subcmd) == 0 ? 1 : 0;
        } else {
            stn_log_w("ctrl 0x22: clear SUBCMD=0x%02X", frame->subcmd);
        }
        ctrl_reply(fd, 0x22, frame->subcmd, flag);
        break;
    }
    case 0x26:
        ctrl_factory_reset(fd);
        break;
    case 0x21:
        // The write is an argument of the reply, so it has finished before the reply is sent.
        ctrl_reply(fd, 0x21, frame->subcmd, ctrl_write(frame));
        break;
    default:
        stn_log_w("ctrl_cmd_dispatch: unexpected CMD=0x%02X", frame->cmd);
        ctrl_reply(fd, frame->cmd, frame->subcmd, 0);
        break;
    }
}
