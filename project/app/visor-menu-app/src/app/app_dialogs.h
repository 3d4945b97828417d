// The menu's two modal overlays on LVGL's top layer: the message toast (left with
// BACK) and the delete-video dialog ("OK" deletes, "Cancel" selected at first).
#pragma once
#include <cstdint>

#define DEL_DIALOG_BTN_OK 2
#define DEL_DIALOG_BTN_CANCEL 3

void sd_toast_show(const char *text);
void sd_toast_dismiss();
bool sd_toast_open();

void del_dialog_show(int32_t index);
void del_dialog_dismiss();
void del_dialog_key(uint32_t key);
bool del_dialog_open();
int32_t del_dialog_index();
int del_dialog_selected();
