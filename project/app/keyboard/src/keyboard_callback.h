// The daemon's one listener: a short 3D_SELECT release flips the FPGA's split,
// then every event goes to the key-event server's subscribers.
#pragma once
#include "keyboard_ipc.h"

#define KB_SPLIT_ENABLE_PATH "/sys/bus/spi/devices/spi0.0/split_enable"

// The server the listener broadcasts to; null stops the broadcasts.
void key_event_callback_set_server(ipc_server_t *server);
int key_event_callback(const keyboard_event_t *ev, int user);
