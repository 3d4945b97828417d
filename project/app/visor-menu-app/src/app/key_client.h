// The menu's client of the key daemon: one TCP subscription to 127.0.0.1 port 22345,
// attempted at most once a second while missing, and the key records drained on every
// pass of the main loop through the long-press rules into the app's dispatch.
#pragma once
#include "keyboard_event.h"

#include <cstdint>

#define KEY_CLIENT_RETRY_MS 1000

// Subscribes: the connected, non-blocking descriptor or -1.
int tcp_subscribe();
// Closes the subscription and subscribes again at once.
void force_reconnect();
void key_socket_close();
int key_socket_fd();
// One main-loop pass: subscribes when due (at now), then receives and dispatches every
// record that has arrived.
void key_client_poll(uint32_t now);
