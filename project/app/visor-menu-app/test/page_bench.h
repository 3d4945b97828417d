// Board and screen of the settings pages' tests: the simulated K4X7 module with the live
// vq_devctl, a 1920 x 1080 (or 1280 x 720) test display with the menu's fonts and styles, a page
// container, and the page opened and keyed through the navigation.
#pragma once
#include <cstdint>
#include <string>

#include "lvgl.h"
#include "menu_page.h"
#include "settings.h"

#define PAGE_BENCH_SETTINGS "/userdata/visor_menu_settings.json"
#define PAGE_BENCH_SIM_LOG "/var/log/k4x7_sim.log"

// Starts k4x7_sim and vq_devctl (once per test program); 0 when both run. The stop
// also ends the display.
int page_bench_start();
void page_bench_stop();

// Display of w x h (a new one when the size changes), fonts and styles for its size,
// default settings with no file (a save makes it) and an empty 900 x 500 container in the
// middle.
void page_bench_screen_start(lv_coord_t w = 1920, lv_coord_t h = 1080);
void page_bench_screen_stop();
lv_obj_t *page_bench_container();

// Switches to language lang with its fonts and styles, as a language change does.
void page_bench_language(int32_t lang);
// Opens page in the container; its log lines are collected from here on.
lv_obj_t *page_bench_open(const menu_page_t *page);
// Presses keys in order ('U' up, 'D' down, 'L' left, 'R' right, 'E' enter, 'X' escape).
void page_bench_keys(const char *keys);
// Runs the graphics library's timers for ms of simulated time.
void page_bench_run(uint32_t ms);
// The pages' log lines since page_bench_open or the last call.
std::string page_bench_log();
// True while the page is open.
bool page_bench_page_open();
// Deletes what a closed page left in the container (the shell's part of a close).
void page_bench_container_clean();

// The settings file as parsed by the menu, and whether it exists.
bool page_bench_saved(menu_settings_t *s);
// The row (parent of the label) whose text is text, or null.
lv_obj_t *page_bench_row(const char *text);
bool page_bench_row_selected(lv_obj_t *row);
// The image source of the first image in row.
std::string page_bench_row_image(lv_obj_t *row);
// Number of visible line objects on the active screen.
int page_bench_visible_lines();
// While refused, every pthread_create of the test program fails with EAGAIN (a worker
// thread that cannot be made).
void page_bench_refuse_threads(bool refuse);
