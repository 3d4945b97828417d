// visor_menu_app run on the board for its program tests: a 300 MB card mounted with its
// video folder, the key daemon, the panel and the menu, woken by an OK press; its log,
// its FIFO and the buttons.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

#define MENU_PROGRAM_LOG "/userdata/visor_menu.log"

struct menu_program_t {
    pid_t card, keyboard, panel, menu;
};

// 0 once the menu has built its screens after the OK press.
int menu_program_start(menu_program_t *p);
void menu_program_stop(menu_program_t *p);
// The menu alone started again (after a test ended it), with env's NAME=VALUE entries
// added to its environment, woken by an OK press; 0 once its screens are built.
int menu_program_start_menu(menu_program_t *p, const std::vector<std::string> &env = {});

size_t menu_log_size();
// True when needle is in the menu's log after offset from, within the test kit's bound.
bool menu_log_wait(const std::string &needle, size_t from);
// Writes tokens into the menu's FIFO; the log's size before.
size_t menu_fifo_send(const std::string &tokens);
// A 200 ms press of a button; the log's size before. Wait for its release before the
// next press of the same button.
size_t menu_press(const char *key);
