// Diopter motors of the optical commands: the calibration table (loaded once, changed in
// place by 0x29), free steps and moves to a calibrated position (0x23), storing one
// calibrated position (0x29) and moving to one and reporting it (0x2A). A move to a
// position always starts from the motor's home end: positions are not tracked.
#include "cmd_util.h"
#include "optical.h"
#include "stn_cmds.h"
#include "stn_log.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Turns a VD code into a motor position: optical_vd_diopter gives tenths of a dioptre,
// diopter_steps_lookup finds the step count for one side in g_calib, and the motor is reset and
// stepped forward that many times through sysfs. calib_ensure_loaded must run before a lookup,
// which otherwise returns -1. Commands 0x23 and 0x2A read the table and 0x29 changes it and saves
// it. The handlers append a record to a card file and end with optical_reply.
vendor_diopter_calib_t g_calib;
static int calib_loaded = 0;

// Sets the flag after the load, which opens the table to diopter_steps_lookup. Later calls return
// at once and do not read storage again.
void calib_ensure_loaded()
{
    if (calib_loaded)
        return;
    vendor_load_diopter_calib(&g_calib);
    calib_loaded = 1;
    stn_log_w("[motor] calib loaded: %u steps", g_calib.step_count);
}

int diopter_steps_lookup(int diopter, int side)
{
    if (!calib_loaded)
        return -1;
    int offset = 10 - diopter;
    // Needed because integer division rounds toward zero; VD 1 gives 15 tenths and offset -5,
    // which lies before the first entry.
    if (offset <= -5)
        return -1;
    int index = offset / 5;
    // Checks both the count stored in the table and the limit of the arrays, so a large stored
    // count cannot lead past their end.
    if (index < 0 || (unsigned)index >= g_calib.step_count || index >= VENDOR_CALIB_STEPS_MAX)
        return -1;
    return side == 0 ? g_calib.left[index] : g_calib.right[index];
}

// Returns 0 when the write succeeded and -1 otherwise; a log line is written only if the file
// could not be opened.
int motor_reset(const char *position_path)
{
    sysfs_io_t io;
    if (sysfs_write_text(position_path, "9999\n", &io) == 0)
        return 0;
    if (!io.opened)
        stn_log_w("[motor] reset open(%s) failed errno=%d", position_path, errno);
    return -1;
}

// Makes one write per step, each with the same direction text, such as "0\n" for forward. A count
// of 0 or less writes nothing.
void step_n(const char *actions_path, int dir, int n)
{
    char text[16];
    snprintf(text, sizeof text, "%d\n", dir);
    for (int i = 0; i < n; i++) {
        sysfs_io_t io;
        // Only a failure to open the file ends the loop early.
        if (sysfs_write_text(actions_path, text, &io) != 0 && !io.opened) {
            stn_log_w("[motor] step open(%s) failed errno=%d", actions_path, errno);
            break;
        }
    }
    stn_log_w("[motor] step_n(%s, dir=%d, n=%d) done", actions_path, dir, n);
}

// Step counts are measured from the home end, so no steps are made if the reset failed and the
// starting point is unknown.
void motor_move_to(const char *position_path, const char *actions_path, int n)
{
    if (motor_reset(position_path) == 0)
        step_n(actions_path, 0, n);
}

static const char *move_dir_name(uint8_t dir)
{
    static const char *const names[] = {"Forward", "Back", "Reset"};
    return dir < 3 ? names[dir] : "Unknown";
}

// Short form of optical_diopter_label without the degrees: -5 gives "-0.5D".
static void diopter_text(int tenths, char *out, size_t size)
{
    int a = tenths < 0 ? -tenths : tenths;
    snprintf(out, size, "%s%d.%dD", tenths >= 0 ? "+" : "-", a / 10, a % 10);
}

// The step byte has two meanings: with direction 2 it is a VD code to move to, otherwise a number
// of single steps. Direction 2 with step 4 thus goes to the calibrated position for 0.0D.
void optical_move(const info_frame_t *frame, int fd, uint8_t dir, uint8_t step)
{
    uint8_t module = frame->subcmd;
    stn_log_w("optical 0x23: cal MOD=0x%02X DIR=%s(0x%02X) STEP=0x%02X", module, move_dir_name(dir), dir, step);
    bool left_motor = module == MODULE_LEFT || module == MODULE_BOTH;
    bool right_motor = module == MODULE_RIGHT || module == MODULE_BOTH;
    // Stays -1 for a motor that was not moved, and is written like that to the card file.
    int moved_left = -1, moved_right = -1;
    int d = optical_vd_diopter(step);
    if (dir == 2) {
        calib_ensure_loaded();
        int left = diopter_steps_lookup(d, 0), right = diopter_steps_lookup(d, 1);
        // Rejects both a failed lookup (-1) and an empty entry (0); the motor then stays where it
        // is and is not even reset.
        if (left_motor && left > 0) {
            motor_move_to(MOTOR1_POSITION, MOTOR1_ACTIONS, left);
            moved_left = left;
        }
        if (right_motor && right > 0) {
            motor_move_to(MOTOR2_POSITION, MOTOR2_ACTIONS, right);
            moved_right = right;
        }
    } else {
        // Free steps start from wherever the motor stands, with no reset and no use of the table.
        if (left_motor)
            step_n(MOTOR1_ACTIONS, dir, step);
        if (right_motor)
            step_n(MOTOR2_ACTIONS, dir, step);
    }

    FILE *f = fopen(SD_VD_CALI, "a");
    if (f) {
        char stamp[32], dtext[16];
        optical_stamp(stamp, sizeof stamp);
        fprintf(f, "%s 0x23 OPTCAL\n", stamp);
        fprintf(f, "  module: %s  dir: %s(0x%02X)  step: 0x%02X(%u)\n", optical_module_name(module),
                move_dir_name(dir), dir, step, step);
        if (dir == 2) {
            diopter_text(d, dtext, sizeof dtext);
            fprintf(f, "  VD=0x%02X  diopter=%s\n", step, dtext);
            if (module == MODULE_BOTH)
                fprintf(f, "  move_to: left=%d steps, right=%d steps\n", moved_left, moved_right);
            else
                fprintf(f, "  move_to: %d steps\n", module == MODULE_RIGHT ? moved_right : moved_left);
        } else {
            fprintf(f, "  step_n: dir=%s count=%u\n", move_dir_name(dir), step);
        }
        fprintf(f, "\n");
        fclose(f);
    }
    optical_reply(fd, 0x23, module, dir, step, 1);
}

// Checks the arguments before the table is loaded or changed; each refusal is logged and answered
// with flag 0, echoing the received values.
void optical_motor_write(const info_frame_t *frame, int fd, uint8_t vd, uint8_t pos)
{
    uint8_t module = frame->subcmd;
    stn_log_w("[motorW] MOD=0x%02X VD=0x%02X POS(steps)=%u", module, vd, pos);
    if (vd < VD_MIN || vd > VD_MAX) {
        stn_log_w("[motorW] invalid VD=0x%02X (valid 0x02~0x14)", vd);
        optical_reply(fd, 0x29, module, vd, pos, 0);
        return;
    }
    // Zero is refused because the moving commands take a count of 0 as nothing to move to.
    if (pos == 0) {
        stn_log_w("[motorW] invalid POS=0 (must be > 0)");
        optical_reply(fd, 0x29, module, vd, pos, 0);
        return;
    }
    if (module == MODULE_BOTH) {
        stn_log_w("[motorW] M_B not supported for write (consistent with RK3566)");
        optical_reply(fd, 0x29, module, vd, pos, 0);
        return;
    }
    if (module != MODULE_LEFT && module != MODULE_RIGHT) {
        stn_log_w("[motorW] unknown MODULE=0x%02X (valid: 0x4C/0x52)", module);
        optical_reply(fd, 0x29, module, vd, pos, 0);
        return;
    }
    calib_ensure_loaded();
    // VD 0x02 to 0x14 map to index 0 to 18, the same index the lookup derives from the dioptre
    // value.
    int idx = vd - VD_MIN;
    if (module == MODULE_LEFT) {
        g_calib.left[idx] = pos;
        stn_log_w("[motorW] calib left_steps[%d]=%u", idx, pos);
    } else {
        g_calib.right[idx] = pos;
        stn_log_w("[motorW] calib right_steps[%d]=%u", idx, pos);
    }
    // Saves the whole table, not just the changed entry. The reply with flag 1 is reached only
    // after this has succeeded.
    if (vendor_write_diopter_calib(&g_calib) != 0) {
        stn_log_w("[motorW] vendor_write_diopter_calib FAILED");
        optical_reply(fd, 0x29, module, vd, pos, 0);
        return;
    }
    stn_log_w("[motorW] calib saved to vendor_storage ID=32");

    // The position is already saved, so a card file that cannot be opened is only logged.
    FILE *f = fopen(SD_MOTORW, "a");
    if (f) {
        struct tm tm = cmd_local_now();
        char label[40];
        optical_diopter_label(optical_vd_diopter(vd), label, sizeof label);
        fprintf(f, "--- 0x29 MOTORW entry ---\n");
        fprintf(f, "timestamp  : %04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
        fprintf(f, "source     : [PC_CALIB - 来自上位机标定指令]\n");
        fprintf(f, "module     : %s\n", optical_module_name(module));
        fprintf(f, "VD         : 0x%02X  (%s)\n", vd, label);
        fprintf(f, "idx        : %d\n", idx);
        fprintf(f, "pos(steps) : %u(0x%02X)\n", pos, pos);
        fprintf(f, "result     : OK\n\n");
        fclose(f);
    } else {
        stn_log_w("[motorW] open " SD_MOTORW " failed: %s", strerror(errno));
    }
    optical_reply(fd, 0x29, module, vd, pos, 1);
}

// Moves the chosen motors to the stored position as well as reporting it. Invalid VD codes and
// modules are refused before a motor is touched.
void optical_motor_read(const info_frame_t *frame, int fd, uint8_t vd)
{
    uint8_t module = frame->subcmd;
    stn_log_w("[motorR] MOD=0x%02X VD=0x%02X", module, vd);
    if (vd < VD_MIN || vd > VD_MAX) {
        stn_log_w("[motorR] invalid VD=0x%02X (valid 0x02~0x14)", vd);
        optical_reply(fd, 0x2A, module, vd, 0, 0);
        return;
    }
    if (module != MODULE_LEFT && module != MODULE_RIGHT && module != MODULE_BOTH) {
        stn_log_w("[motorR] unknown MODULE=0x%02X (valid: 0x4C/0x52/0x42)", module);
        optical_reply(fd, 0x2A, module, vd, 0, 0);
        return;
    }
    calib_ensure_loaded();
    int d = optical_vd_diopter(vd);
    stn_log_w("[motorR] VD=0x%02X -> diopter=%d(0.1D)", vd, d);
    int left = diopter_steps_lookup(d, 0), right = diopter_steps_lookup(d, 1);
    if (module == MODULE_BOTH) {
        stn_log_w("[motorR] BOTH left_steps=%d right_steps=%d", left, right);
        // The reset does not depend on the lookup: a motor without a step count still goes home
        // and stays there, whereas 0x23 would leave it alone.
        motor_reset(MOTOR1_POSITION);
        if (left > 0)
            step_n(MOTOR1_ACTIONS, 0, left);
        motor_reset(MOTOR2_POSITION);
        if (right > 0)
            step_n(MOTOR2_ACTIONS, 0, right);
    } else {
        bool is_left = module == MODULE_LEFT;
        int steps = is_left ? left : right;
        const char *position = is_left ? MOTOR1_POSITION : MOTOR2_POSITION;
        stn_log_w("[motorR] steps=%d -> %s", steps, position);
        motor_reset(position);
        if (steps > 0)
            step_n(is_left ? MOTOR1_ACTIONS : MOTOR2_ACTIONS, 0, steps);
    }
    // The reply has room for one count, so BOTH reports the left one; the log and the card file
    // show both.
    int reported = module == MODULE_RIGHT ? right : left;
    // A failed lookup is reported as 0; casting -1 directly would give 255, which looks like a
    // real count.
    uint8_t pos = (uint8_t)(reported < 0 ? 0 : reported);

    FILE *f = fopen(SD_VD_CALI, "a");
    if (f) {
        char stamp[32], dtext[16];
        optical_stamp(stamp, sizeof stamp);
        diopter_text(d, dtext, sizeof dtext);
        fprintf(f, "%s 0x2A MOTORR\n", stamp);
        fprintf(f, "  module: %s  VD=0x%02X  diopter=%s\n", optical_module_name(module), vd, dtext);
        if (module == MODULE_BOTH)
            fprintf(f, "  move_to: left=%d steps, right=%d steps\n", left, right);
        else
            fprintf(f, "  move_to: %d steps\n", module == MODULE_RIGHT ? right : left);
        fprintf(f, "  pos_out: %u(0x%02X)\n\n", pos, pos);
        fclose(f);
    }
    optical_reply(fd, 0x2A, module, vd, pos, 1);
}
