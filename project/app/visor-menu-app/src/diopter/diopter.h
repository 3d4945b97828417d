// Diopter control: the screen entered by holding OK (the two eyes' settings as large
// numbers over a full-screen picture), the key steps of 0.5 D that move the stepper
// motors through the factory calibration, and the position saved in vendor storage.
#pragma once
#include "lvgl.h"

#define DIOPTER_BG "P:/oem/usr/share/visor-menu-app/diopter_bg_1920x1080.png"
#define DIOPTER_BG_COLOR 0x0A0A1A
#define DIOPTER_DIGIT_COLOR 0xFF3399
#define DIOPTER_DIGIT_OFFSET 520
#define DIOPTER_DIGIT_SPACING 4

// Loads the calibration and the saved position, starts the motor worker and builds the
// hidden screen on parent (the active screen), once; later calls do nothing.
void diopter_init(lv_obj_t *parent);
void diopter_show();
void diopter_hide();
bool diopter_shown();
// One step of one eye (left 0, right 1; up = +0.5 D): shows the screen, moves the
// motor when the calibration has an entry, saves the position. 0 before diopter_init.
int motor_request(int eye, bool up);
void diopter_digits_refresh();
// The screen and the two number labels (null before diopter_init).
lv_obj_t *diopter_screen();
lv_obj_t *diopter_digits(int eye);
