// Board and screen of the settings pages' tests: the simulated K4X7 module with the live
// vq_devctl, a 1920 x 1080 test display with the menu's fonts and styles, a page
// container, and the page opened and keyed through the navigation.
#pragma once
#include <cstdint>
#include <string>

#include "lvgl.h"
#include "menu_page.h"
#include "settings.h"

#define PAGES1_SETTINGS "/userdata/visor_menu_settings.json"
#define PAGES1_SIM_LOG "/var/log/k4x7_sim.log"

// Starts k4x7_sim and vq_devctl (once per test program); 0 when both run. The stop
// also ends the display.
int pages1_board_start();
void pages1_board_stop();

// Display, fonts, styles, default settings with no file (a save makes it) and an empty
// container.
void pages1_screen_start();
void pages1_screen_stop();
lv_obj_t *pages1_container();

// Opens page in the container; its log lines are collected from here on.
lv_obj_t *pages1_open(const menu_page_t *page);
// Presses keys in order ('U' up, 'D' down, 'L' left, 'R' right, 'E' enter, 'X' escape).
void pages1_keys(const char *keys);
// Runs the graphics library's timers for ms of simulated time.
void pages1_run(uint32_t ms);
// The pages' log lines since pages1_open or the last call.
std::string pages1_log();
// True while the page is open.
bool pages1_page_open();
// Deletes what a closed page left in the container (the shell's part of a close).
void pages1_container_clean();

// The settings file as parsed by the menu, and whether it exists.
bool pages1_saved(menu_settings_t *s);
// The row (parent of the label) whose text is text, or null.
lv_obj_t *pages1_row(const char *text);
bool pages1_row_selected(lv_obj_t *row);
// The image source of the first image in row.
std::string pages1_row_image(lv_obj_t *row);
// Number of visible line objects on the active screen.
int pages1_visible_lines();
