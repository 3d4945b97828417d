// Panels' optics shift (CMD 0x28): reset, or set one shift of one panel (or both panels in
// mirror) to an absolute value, log it to the SD card and, on request, store the four
// current shifts in vendor storage and verify them.
#include "cmd_util.h"
#include "optical.h"
#include "stn_cmds.h"
#include "stn_log.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Carries out one panel-shift command. optical_shift checks the direction and module, writes the
// new offsets through shift_write, then reads all four back for the log. The sysfs files hold the
// current state; vendor storage is written only when the save byte is 1, and from the values read
// back rather than from the request. One SD log stream is opened per command and lent to
// shift_save, so it must stay open until that call returns.
#define SHIFT_X_MAX 12

void shift_read(const char *path, int *value)
{
    char text[16];
    sysfs_io_t io;
    // A failed open leaves *value as the caller set it, so the caller must give it a default
    // first; shift_read_all zeroes the struct for this.
    if (sysfs_read_text(path, text, sizeof text, &io) != 0 && !io.opened) {
        stn_log_w("[shift] open(%s) failed errno=%d", path, errno);
        return;
    }
    *value = atoi(text); // a failed read counts as 0
}

// Failures are logged but not returned, so optical_shift reads the files back to learn what the
// shifts now are.
void shift_write(const char *path, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d\n", value);
    sysfs_io_t io;
    if (sysfs_write_text(path, text, &io) == 0)
        return;
    if (!io.opened)
        stn_log_w("[shift] open(%s) failed errno=%d", path, errno);
    else if (io.done < 0)
        stn_log_w("[shift] write(%s) failed errno=%d", path, errno);
}

void shift_read_all(optics_shift_t *s)
{
    *s = optics_shift_t{0, 0, 0, 0};
    // The l fields come from the PANEL_R files and the r fields from the PANEL_L files. The writes
    // cross in the same way (MODULE_LEFT writes PANEL_R), so lx is what a left-module command set.
    // Change both sides together or not at all.
    shift_read(PANEL_R_X, &s->lx);
    shift_read(PANEL_R_Y, &s->ly);
    shift_read(PANEL_L_X, &s->rx);
    shift_read(PANEL_L_Y, &s->ry);
}

static const char *shift_dir_name(uint8_t dir)
{
    // Entry 0 belongs to dir 2, so dir 5 gives names[3], "Up". The range test is needed because
    // optical_shift logs the name before it has checked dir.
    static const char *const names[] = {"Reset", "Left", "Right", "Up", "Down"};
    return dir >= 2 && dir <= 6 ? names[dir - 2] : "Unknown";
}

// Sets one shift: Left/Right on x (+v/-v), Up/Down on y (+v/-v); panel.l mirrored for B.
static void shift_apply(uint8_t module, uint8_t dir, int v)
{
    bool x = dir == 3 || dir == 4;
    // With v = 5, Left writes 5 and Right -5 to x, Up writes 5 and Down -5 to y. The caller must
    // have ruled out other directions, since whatever is not 3 or 4 lands on y.
    int value = dir == 3 || dir == 5 ? v : -v;
    if (module == MODULE_LEFT || module == MODULE_BOTH)
        shift_write(x ? PANEL_R_X : PANEL_R_Y, value);
    if (module == MODULE_RIGHT)
        shift_write(x ? PANEL_L_X : PANEL_L_Y, value);
    // Both axes are mirrored: Left by 5 writes 5 to PANEL_R_X and -5 to PANEL_L_X, and Up by 5
    // does the same on y.
    if (module == MODULE_BOTH)
        shift_write(x ? PANEL_L_X : PANEL_L_Y, -value);
}

static void shift_save(FILE *log, uint8_t module, uint8_t dir, int v)
{
    optics_shift_t now;
    // The record holds all four shifts, so the untouched panel's values are read and stored along
    // with the changed ones.
    shift_read_all(&now);
    vendor_xroptics_t rec = {VENDOR_XROPTICS_MAGIC, now.lx, now.ly, now.rx, now.ry};
    // A failed write ends the function here, so the SD log gets no verify entry for this command.
    if (vendor_write_xroptics(&rec) != 0) {
        stn_log_w("[shift] vendor_write_xroptics FAILED");
        return;
    }
    stn_log_w("[shift] saved to vendor_storage: lx=%d ly=%d rx=%d ry=%d", now.lx, now.ly, now.rx, now.ry);
    vendor_xroptics_t back;
    const char *verify;
    bool matched = false;
    if (vendor_read_xroptics(&back) != 0) {
        stn_log_w("[shift] verify: vendor_read_xroptics FAILED");
        verify = "FAILED";
    } else {
        stn_log_w("[shift] verify from vendor_storage: lx=%d ly=%d rx=%d ry=%d", back.lx, back.ly, back.rx, back.ry);
        // Set only after a successful read, so the log line that depends on matched cannot print
        // an unfilled record.
        matched = back.lx == now.lx && back.ly == now.ly && back.rx == now.rx && back.ry == now.ry;
        if (matched) {
            stn_log_w("[shift] verify OK: vendor_storage matches sysfs");
            verify = "OK";
        } else {
            stn_log_w("[shift] verify MISMATCH! written(lx=%d ly=%d rx=%d ry=%d) vs read(lx=%d ly=%d rx=%d ry=%d)",
                      now.lx, now.ly, now.rx, now.ry, back.lx, back.ly, back.rx, back.ry);
            verify = "MISMATCH";
        }
    }
    if (!log)
        return;
    char when[24];
    cmd_time_text(time(nullptr), when, sizeof when);
    fprintf(log, "[%s] MOD=0x%02X DIR=0x%02X STEP=%d\n", when, module, dir, v);
    fprintf(log, "  sysfs:          lx=%d ly=%d rx=%d ry=%d\n", now.lx, now.ly, now.rx, now.ry);
    if (matched)
        fprintf(log, "  vendor_storage: lx=%d ly=%d rx=%d ry=%d\n", back.lx, back.ly, back.rx, back.ry);
    fprintf(log, "  verify: %s\n", verify);
}

void optical_shift(const info_frame_t *frame, int fd, uint8_t dir, uint8_t step, uint8_t save)
{
    uint8_t module = frame->subcmd;
    stn_log_w("optical 0x28: shift MOD=0x%02X DIR=%s(0x%02X) STEP=%d SAVE=0x%02X", module, shift_dir_name(dir), dir,
              step, save);
    int v = step;
    // Only x is limited; a y step passes through as sent. Left with step 20 gives v = 12, logged
    // as STEP=20(v=12).
    if ((dir == 3 || dir == 4) && v > SHIFT_X_MAX) {
        stn_log_w("[shift] clamp X step %d→%d", v, SHIFT_X_MAX);
        v = SHIFT_X_MAX;
    }
    if (dir < 2 || dir > 6) {
        stn_log_w("[shift] unknown dir=0x%02X", dir);
        optical_reply(fd, 0x28, module, dir, step, 0);
        return;
    }
    if (module != MODULE_LEFT && module != MODULE_RIGHT && module != MODULE_BOTH) {
        stn_log_w("[shift] unknown module=0x%02X", module);
        optical_reply(fd, 0x28, module, dir, step, 0);
        return;
    }
    optics_shift_t before = {0, 0, 0, 0};
    if (dir == 2) {
        // The old shifts must be read before the zeros go out, as they can't be recovered
        // afterwards.
        shift_read_all(&before);
        if (module == MODULE_LEFT || module == MODULE_BOTH) {
            shift_write(PANEL_R_X, 0);
            shift_write(PANEL_R_Y, 0);
        }
        if (module == MODULE_RIGHT || module == MODULE_BOTH) {
            shift_write(PANEL_L_X, 0);
            shift_write(PANEL_L_Y, 0);
        }
        stn_log_w("[shift] RESET → zero (before: lx=%d ly=%d rx=%d ry=%d)", before.lx, before.ly, before.rx,
                  before.ry);
    } else {
        shift_apply(module, dir, v);
    }
    optics_shift_t after;
    shift_read_all(&after);
    vendor_xroptics_t stored;
    // Read ahead of shift_save, so this log entry shows the record as it stood before any save by
    // this command.
    bool have_stored = vendor_read_xroptics(&stored) == 0;

    FILE *log = fopen(SD_SHIFT, "a");
    if (log) {
        char stamp[32];
        optical_stamp(stamp, sizeof stamp);
        fprintf(log, "%s MOD=0x%02X DIR=%s(0x%02X) STEP=%d(v=%d) SAVE=0x%02X\n", stamp, module, shift_dir_name(dir),
                dir, step, v, save);
        fprintf(log, "  sysfs after : lx=%d ly=%d rx=%d ry=%d\n", after.lx, after.ly, after.rx, after.ry);
        if (have_stored)
            fprintf(log, "  vendor_storage: lx=%d ly=%d rx=%d ry=%d\n", stored.lx, stored.ly, stored.rx, stored.ry);
        else
            fprintf(log, "  vendor_storage: (empty/invalid)\n");
        if (dir == 2) {
            fprintf(log, "  sysfs BEFORE reset: lx=%d ly=%d rx=%d ry=%d\n", before.lx, before.ly, before.rx,
                    before.ry);
            fprintf(log, "  RESET action: zeroed → (0,0,0,0)\n");
        }
        fprintf(log, "\n");
    }
    // Any save byte other than 1 stores nothing. A null log is accepted: the shifts are still
    // stored and verified, just not written to the card.
    if (save == 1)
        shift_save(log, module, dir, v);
    if (log)
        fclose(log);
    // The reply echoes the step as received, so a step of 20 clamped to 12 is still answered with
    // 20.
    optical_reply(fd, 0x28, module, dir, step, 1);
}
