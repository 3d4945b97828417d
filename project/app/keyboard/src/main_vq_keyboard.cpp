// vq_keyboard: the key daemon for the two-channel button ADC.
#include "keyboard_main.h"

int main(int argc, char **argv) { return keyboard_main(argc, argv, &KB_VARIANT_DUAL); }
