// Control commands' internals shared between their source files.
#pragma once
#include <cstdint>

#include "stn_link.h"

// CMD 0x21 SUBCMD 0x18: sets the system and hardware clocks, reads the hardware clock back
// and writes userdata/rtc.txt; the reply flag.
uint8_t ctrl_set_clock(const info_frame_t *frame);
