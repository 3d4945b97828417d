// Fitting a text into its room: the menu's font slots title, large, medium, small and
// caption are tried from the label's own slot down until the longest word (for a text kept
// on one line, the whole text) is at most the room's width; only when even font_caption is
// too wide does the text end in dots, on one line. Labels of one kind on a page share one
// font: the largest in which all of them fit.
#pragma once
#include "lvgl.h"

// True when every word of text (up to and with its break character) is at most w wide in
// font; Chinese, Japanese and Korean letters break anywhere and count as words of their own.
bool text_fit_words(const char *text, const lv_font_t *font, lv_coord_t letter_space, lv_coord_t w);
// How many pixel rows the glyphs of text cover on one line in font.
lv_coord_t text_fit_ink_height(const char *text, const lv_font_t *font);
// The first of the slots from from down to font_caption in which text fits w (its words,
// or with one_line the whole text) and, when ink_h > 0, its glyphs cover at most ink_h
// rows; font_caption, and *fits false, when none does. A font that is no slot is tried alone.
const lv_font_t *text_fit_font(const char *text, const lv_font_t *from, lv_coord_t letter_space, lv_coord_t w,
                               bool one_line, lv_coord_t ink_h, bool *fits);
// Whether the current language keeps titles and captions on one line: Chinese, Japanese
// and Korean, whose words the graphics library would break between any two letters.
bool text_fit_one_line_language();
// Gives label width w and the font text_fit_font picks from its own: with one_line one
// line, else wrapped between words (its height follows); one line ending in dots when
// nothing fits. ink_h > 0 bounds the glyphs' height (lines close under each other).
void text_fit_label(lv_obj_t *label, lv_coord_t w, bool one_line, lv_coord_t ink_h = 0);
// The same for n labels of one kind that start from one font, label i in width widths[i]:
// all of them get the largest slot in which every one fits (font_caption when none does,
// and dots for those that are still too wide).
void text_fit_labels(lv_obj_t *const labels[], const lv_coord_t widths[], int n, bool one_line, lv_coord_t ink_h = 0);
