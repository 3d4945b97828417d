// A label's text as the wearer sees it: whole, wrapped between words, or ending in dots.
#pragma once
#include <string>

#include "lvgl.h"

// What keeps label from showing full (its text in the current language) whole, or "" when
// nothing does: the label and its lines lie inside within and inside every enclosing
// object; each line fits the label's width and begins after a break character (a space,
// a hyphen ...) or between Chinese, Japanese or Korean letters, never inside a word; a
// text cut short ends in the dots on one line, and only when one of its words is wider
// than the label. Checked after the layout, as the next refresh draws it.
std::string label_fault(lv_obj_t *label, lv_obj_t *within, const std::string &full);
// The same for a text that shows whole where the font slots allow: dots only in smallest
// (the smallest slot), and with one_line (a one-line caption or value; a Chinese, Japanese
// or Korean title, whose words break between any two letters) on one line, in dots only
// when the whole text is wider than the label in smallest.
std::string label_whole_fault(lv_obj_t *label, lv_obj_t *within, const std::string &full, bool one_line,
                              const lv_font_t *smallest);
// Which two of the shown labels (by the box their glyphs cover), bars and images under root
// overlap, or "" when none do.
std::string overlap_fault(lv_obj_t *root);
