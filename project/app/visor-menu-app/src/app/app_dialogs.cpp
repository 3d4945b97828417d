// The message toast and the delete-video dialog: their objects on the top layer, the
// dialog's button selection and the confirmed delete of the selected recording.
#include "app_dialogs.h"

#include "app_state.h"
#include "app_ui.h"
#include "fonts.h"
#include "gradient_label.h"
#include "lang.h"
#include "lvgl.h"
#include "nav.h"
#include "styles.h"
#include "ui_scale.h"
#include "video_list.h"

#include <cstdio>

// Text ids of the toast and the delete dialog.
enum { TXT_OK = 26, TXT_BACK = 27, TXT_CANCEL = 72, TXT_DELETE_TITLE = 142, TXT_DELETE_ASK = 143 };

#define DIALOG_QUESTION_MARGIN 4 // above and below a wrapped question, inside its row's borders

static struct {
    lv_obj_t *toast = nullptr;
    lv_obj_t *dialog = nullptr;
    int32_t dialog_index = -1;
    int selected = DEL_DIALOG_BTN_CANCEL;
    lv_obj_t *btn_ok = nullptr;
    lv_obj_t *btn_cancel = nullptr;
    gradient_label_t labels[3];
} dlg;

// A full-screen dimming overlay on the top layer.
static lv_obj_t *dialog_overlay()
{
    lv_obj_t *o = lv_obj_create(lv_layer_top());
    lv_obj_remove_style_all(o);
    lv_obj_set_size(o, LV_PCT(100), LV_PCT(100));
    lv_obj_set_style_bg_color(o, lv_color_hex(0x000000), 0);
    lv_obj_set_style_bg_opa(o, 178, 0);
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    return o;
}

void sd_toast_show(const char *text)
{
    sd_toast_dismiss();
    dlg.toast = dialog_overlay();
    lv_obj_t *box = lv_obj_create(dlg.toast);
    lv_obj_set_size(box, LV_PCT(60), LV_PCT(35));
    lv_obj_center(box);
    lv_obj_set_style_bg_color(box, lv_color_hex(0x101820), 0);
    lv_obj_set_style_bg_opa(box, 229, 0);
    lv_obj_set_style_border_color(box, lv_color_hex(0x00E6FF), 0);
    lv_obj_set_style_border_opa(box, 204, 0);
    lv_obj_set_style_border_width(box, 2, 0);
    lv_obj_set_style_radius(box, ui_px(8), 0);
    lv_obj_set_style_pad_all(box, ui_px(20), 0);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);

    lv_obj_t *msg = lv_label_create(box);
    lv_label_set_text(msg, text);
    lv_obj_set_style_text_color(msg, lv_color_hex(0xFFFFFF), 0);
    lv_obj_set_style_text_font(msg, fonts_slots().font_title, 0);
    lv_obj_set_style_text_align(msg, LV_TEXT_ALIGN_CENTER, 0);
    lv_obj_align(msg, LV_ALIGN_CENTER, 0, -ui_px(10));

    lv_obj_t *back = lv_label_create(box);
    lv_label_set_text(back, lang_text(TXT_BACK));
    lv_obj_set_style_text_color(back, lv_color_hex(0x00E6FF), 0);
    lv_obj_set_style_text_font(back, fonts_slots().font_caption, 0);
    lv_obj_align(back, LV_ALIGN_BOTTOM_MID, 0, -ui_px(8));
    printf("[APP] sd_toast: shown -> \"%s\"\n", text);
}

void sd_toast_dismiss()
{
    if (!dlg.toast)
        return;
    lv_obj_del(dlg.toast);
    dlg.toast = nullptr;
    printf("[APP] sd_toast: dismissed\n");
}

bool sd_toast_open()
{
    return dlg.toast != nullptr;
}

// One of the dialog's four rows; the first three carry a bottom border.
static lv_obj_t *dialog_row(lv_obj_t *box, bool border)
{
    lv_obj_t *row = lv_obj_create(box);
    lv_obj_remove_style_all(row);
    lv_obj_set_size(row, LV_PCT(100), LV_PCT(25));
    lv_obj_clear_flag(row, LV_OBJ_FLAG_SCROLLABLE);
    if (border) {
        lv_obj_set_style_border_side(row, LV_BORDER_SIDE_BOTTOM, 0);
        lv_obj_set_style_border_color(row, lv_color_hex(0xE8A5FF), 0);
        lv_obj_set_style_border_opa(row, 153, 0);
        lv_obj_set_style_border_width(row, 1, 0);
    }
    return row;
}

// A question that wraps is taller than its quarter of the box: its row grows to hold
// every line between the borders, the other rows keep their height and the box grows
// by the same amount.
static void dialog_question_fit(lv_obj_t *box, lv_obj_t *row, lv_obj_t *question)
{
    lv_obj_update_layout(box);
    lv_coord_t row_h = lv_obj_get_height(row);
    lv_coord_t need = lv_obj_get_height(question) + 2 * ui_px(DIALOG_QUESTION_MARGIN);
    if (need <= row_h)
        return;
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(box); i++)
        lv_obj_set_height(lv_obj_get_child(box, (int32_t)i), row_h);
    lv_obj_set_height(row, need);
    lv_obj_set_height(box, lv_obj_get_height(box) + need - row_h);
}

static void dialog_buttons_style()
{
    lv_obj_t *rows[2] = {dlg.btn_ok, dlg.btn_cancel};
    for (int i = 0; i < 2; i++) {
        bool sel = dlg.selected == (i == 0 ? DEL_DIALOG_BTN_OK : DEL_DIALOG_BTN_CANCEL);
        lv_obj_remove_style(rows[i], &styles()->style_item, 0);
        lv_obj_remove_style(rows[i], &styles()->style_item_selected, 0);
        lv_obj_add_style(rows[i], sel ? &styles()->style_item_selected : &styles()->style_item, 0);
    }
}

void del_dialog_show(int32_t index)
{
    del_dialog_dismiss();
    dlg.dialog_index = index;
    dlg.selected = DEL_DIALOG_BTN_CANCEL;
    dlg.dialog = dialog_overlay();
    lv_obj_t *box = lv_obj_create(dlg.dialog);
    lv_obj_set_size(box, LV_PCT(30), LV_PCT(28));
    lv_obj_center(box);
    lv_obj_set_style_bg_color(box, lv_color_hex(0x868686), 0);
    lv_obj_set_style_bg_opa(box, 76, 0);
    lv_obj_set_style_border_color(box, lv_color_hex(0xE8A5FF), 0);
    lv_obj_set_style_border_opa(box, 153, 0);
    lv_obj_set_style_border_width(box, 2, 0);
    lv_obj_set_style_pad_all(box, 0, 0);
    lv_obj_set_style_pad_gap(box, 0, 0); // four 25 % rows fill the box only without the theme's gap
    lv_obj_set_style_clip_corner(box, true, 0);
    lv_obj_set_flex_flow(box, LV_FLEX_FLOW_COLUMN);
    lv_obj_clear_flag(box, LV_OBJ_FLAG_SCROLLABLE);

    const font_slots_t &f = fonts_slots();
    gradient_label_create(&dlg.labels[0], dialog_row(box, true), lang_text(TXT_DELETE_TITLE), f.font_title,
                          LV_ALIGN_CENTER, 0, 0);
    lv_obj_t *question_row = dialog_row(box, true);
    lv_obj_t *question = lv_label_create(question_row);
    lv_label_set_text(question, lang_text(TXT_DELETE_ASK));
    lv_obj_set_style_text_color(question, lv_color_hex(0xFFFFFF), 0);
    lv_obj_set_style_text_font(question, f.font_medium, 0);
    lv_obj_set_width(question, LV_PCT(90));
    lv_label_set_long_mode(question, LV_LABEL_LONG_WRAP);
    lv_obj_set_style_text_align(question, LV_TEXT_ALIGN_CENTER, 0);
    lv_obj_center(question);
    dlg.btn_ok = dialog_row(box, true);
    gradient_label_create(&dlg.labels[1], dlg.btn_ok, lang_text(TXT_OK), f.font_title, LV_ALIGN_CENTER, 0, 0);
    dlg.btn_cancel = dialog_row(box, false);
    gradient_label_create(&dlg.labels[2], dlg.btn_cancel, lang_text(TXT_CANCEL), f.font_title, LV_ALIGN_CENTER, 0, 0);
    dialog_question_fit(box, question_row, question);
    dialog_buttons_style();
    printf("[APP] del_dialog: shown for video[%d]\n", (int)index);
}

void del_dialog_dismiss()
{
    if (!dlg.dialog)
        return;
    lv_obj_del(dlg.dialog);
    dlg.dialog = nullptr;
    dlg.btn_ok = dlg.btn_cancel = nullptr;
    dlg.dialog_index = -1;
    printf("[APP] del_dialog: dismissed\n");
}

bool del_dialog_open()
{
    return dlg.dialog != nullptr;
}

int32_t del_dialog_index()
{
    return dlg.dialog_index;
}

int del_dialog_selected()
{
    return dlg.selected;
}

static void del_dialog_confirm()
{
    int32_t index = dlg.dialog_index;
    printf("[APP] del_dialog: confirmed delete video[%d]\n", (int)index);
    int r = video_delete(index);
    del_dialog_dismiss();
    if (r != 0) {
        printf("[APP] video delete FAILED\n");
        return;
    }
    nav_t *nav = nav_get();
    int32_t last = video_count() - 1;
    nav->sub = last < 0 ? 0 : (nav->sub > last ? last : nav->sub);
    menu_refresh();
    printf("[APP] video deleted OK\n");
}

void del_dialog_key(uint32_t key)
{
    switch (key) {
    case LV_KEY_UP:
        dlg.selected = DEL_DIALOG_BTN_OK;
        dialog_buttons_style();
        break;
    case LV_KEY_DOWN:
        dlg.selected = DEL_DIALOG_BTN_CANCEL;
        dialog_buttons_style();
        break;
    case LV_KEY_ESC:
        del_dialog_dismiss();
        break;
    case LV_KEY_ENTER:
        if (dlg.selected == DEL_DIALOG_BTN_CANCEL)
            del_dialog_dismiss();
        else
            del_dialog_confirm();
        break;
    default: break;
    }
}
