// Start-up and stop of the key daemon, shared by vq_keyboard and vq_keyboard_lite.
#pragma once
#include "keyboard_keys.h"

int keyboard_main(int argc, char **argv, const keyboard_variant_t *variant);
