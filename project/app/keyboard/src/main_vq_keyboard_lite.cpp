// vq_keyboard_lite: the key daemon for boards with one button ADC channel.
#include "keyboard_main.h"

int main(int argc, char **argv) { return keyboard_main(argc, argv, &KB_VARIANT_LITE); }
