// Optics internals shared between the optical commands' source files and the start-up
// dump: the wiring of modules to motors and panels, the calibration table, labels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "stn_link.h"
#include "vendor_storage.h"

#define MODULE_LEFT 0x4C  // 'L': motor 1, left steps, panel.r
#define MODULE_RIGHT 0x52 // 'R': motor 2, right steps, panel.l
#define MODULE_BOTH 0x42  // 'B'

#define MOTOR1_POSITION "/sys/class/stepmotor/stepmotor1/position"
#define MOTOR1_ACTIONS "/sys/class/stepmotor/stepmotor1/actions"
#define MOTOR2_POSITION "/sys/class/stepmotor/stepmotor2/position"
#define MOTOR2_ACTIONS "/sys/class/stepmotor/stepmotor2/actions"
#define PANEL_R_X "/sys/class/xr_optics/panel.r/x_shift"
#define PANEL_R_Y "/sys/class/xr_optics/panel.r/y_shift"
#define PANEL_L_X "/sys/class/xr_optics/panel.l/x_shift"
#define PANEL_L_Y "/sys/class/xr_optics/panel.l/y_shift"

#define VD_MIN 0x02
#define VD_MAX 0x14

#define SD_VD_CALI "/mnt/sdcard/vd_cali.txt"
#define SD_SHIFT "/mnt/sdcard/shift.txt"
#define SD_MOTORW "/mnt/sdcard/motorw.txt"
#define SD_STARTUP "/mnt/sdcard/startup.txt"

// The table the optical commands use, loaded at the first need.
extern vendor_diopter_calib_t g_calib;

// The four panel shifts: lx, ly (panel.r), rx, ry (panel.l).
struct optics_shift_t {
    int lx, ly, rx, ry;
};
void shift_read_all(optics_shift_t *s);

// "LEFT(0x4C)", "RIGHT(0x52)", "BOTH(0x42)" or "?".
const char *optical_module_name(uint8_t module);
// Dioptre of a VD code in tenths: 20 - 5 x VD.
int optical_vd_diopter(int vd);
// "+1.0D(100度)" for 10 tenths.
void optical_diopter_label(int tenths, char *out, size_t size);
// "[%04d-%02d-%02d %02d:%02d:%02d]" of the local time now.
void optical_stamp(char *out, size_t size);

void optical_move(const info_frame_t *frame, int fd, uint8_t d0, uint8_t d1);     // 0x23
void optical_shift(const info_frame_t *frame, int fd, uint8_t d0, uint8_t d1, uint8_t d2); // 0x28
void optical_motor_write(const info_frame_t *frame, int fd, uint8_t d0, uint8_t d1); // 0x29
void optical_motor_read(const info_frame_t *frame, int fd, uint8_t d0);          // 0x2A
