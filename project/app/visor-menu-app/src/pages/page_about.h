// About page: three cards (goggles, receiver, transmitter) with model, version and serial
// number, gathered once per opening; the product's own card comes first.
#pragma once

#define ABOUT_TEXT_SIZE 64

// The value of key in the first factory configuration file that has it ("key=value" or
// "key: value" lines); 0, or -1 with out empty.
int about_conf_get(const char *key, char out[ABOUT_TEXT_SIZE]);
