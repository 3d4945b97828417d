// Optical commands of the station link (CMD 0x23, 0x28, 0x29, 0x2A): every one marks the
// optical test as under way for the panel-shift guard, then moves the diopter motors,
// stores or recalls a calibrated position, or sets the panels' optics shift.
#include "cmd_util.h"
#include "optical.h"
#include "stn_cmds.h"
#include "stn_log.h"
#include "stn_parts.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Receives an optical frame in optical_cmd_dispatch, refreshes the marker file, pads short data
// with zeros and hands over to the handler for the command. The handlers finish by calling
// optical_reply, so the dispatcher itself answers only unknown commands. The small text and
// dioptre helpers here are shared with those handlers for their logs and card files.
void optical_marker_touch(const char *prefix)
{
    int fd = open(OPTICAL_MARKER, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        stn_log_w("%soptical active marker open failed errno=%d", prefix, errno);
        return;
    }
    close(fd);
    // Opening an existing file without writing leaves its times alone, so they are set to now
    // explicitly.
    if (utimensat(AT_FDCWD, OPTICAL_MARKER, nullptr, 0) != 0)
        stn_log_w("%soptical active marker utime failed errno=%d", prefix, errno);
}

void optical_marker_remove() { unlink(OPTICAL_MARKER); }

// The frame has a fixed ten bytes and, unlike the info reply, no length byte. Refusals carry flag
// 0.
void optical_reply(int fd, uint8_t cmd, uint8_t module, uint8_t b0, uint8_t b1, uint8_t flag)
{
    const uint8_t out[10] = {INFO_SOF0, INFO_SOF1, INFO_TYPE_REPLY, cmd, module, b0, b1, flag, INFO_EOF0, INFO_EOF1};
    stn_log_w("[TX] optical CMD=0x%02X MOD=0x%02X B0=0x%02X B1=0x%02X flag=0x%02X "
              "frame=[FF AA 03 %02X %02X %02X %02X %02X AA FF]",
              cmd, module, b0, b1, flag, cmd, module, b0, b1, flag);
    serial_write_all(fd, out, sizeof out);
}

const char *optical_module_name(uint8_t module)
{
    switch (module) {
    case MODULE_LEFT:
        return "LEFT(0x4C)";
    case MODULE_RIGHT:
        return "RIGHT(0x52)";
    case MODULE_BOTH:
        return "BOTH(0x42)";
    default:
        return "?";
    }
}

// VD 2 gives 10 (+1.0D), VD 4 gives 0 and VD 0x14 gives -80 (-8.0D).
int optical_vd_diopter(int vd) { return 20 - 5 * vd; }

// The sign is written separately because -5 / 10 is 0 and would lose it: -5 gives "-0.5D(50度)".
void optical_diopter_label(int tenths, char *out, size_t size)
{
    int a = abs(tenths);
    snprintf(out, size, "%s%d.%dD(%d度)", tenths >= 0 ? "+" : "-", a / 10, a % 10, a * 10);
}

void optical_stamp(char *out, size_t size)
{
    struct tm tm = cmd_local_now();
    snprintf(out, size, "[%04d-%02d-%02d %02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
             tm.tm_min, tm.tm_sec);
}

void optical_cmd_dispatch(int fd, const info_frame_t *frame)
{
    stn_log_w("====== optical_cmd_dispatch ======");
    stn_log_w("[RX] CMD=0x%02X MODULE=0x%02X TYPE=0x%02X len=%u", frame->cmd, frame->subcmd, frame->type,
              frame->len);
    // Comes before the command is examined, so an unsupported one refreshes the marker too.
    optical_marker_touch("[optical] ");
    // Bytes beyond the received length are not read; a missing one counts as 0.
    uint8_t d0 = frame->len > 0 ? frame->data[0] : 0;
    uint8_t d1 = frame->len > 1 ? frame->data[1] : 0;
    uint8_t d2 = frame->len > 2 ? frame->data[2] : 0;
    switch (frame->cmd) {
    case 0x23:
        optical_move(frame, fd, d0, d1);
        break;
    case 0x28:
        optical_shift(frame, fd, d0, d1, d2);
        break;
    case 0x29:
        optical_motor_write(frame, fd, d0, d1);
        break;
    case 0x2A:
        optical_motor_read(frame, fd, d0);
        break;
    default:
        stn_log_w("optical_cmd: unsupported CMD=0x%02X", frame->cmd);
        optical_reply(fd, frame->cmd, frame->subcmd, d0, d1, 0);
        break;
    }
}
