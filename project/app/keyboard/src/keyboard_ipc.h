// Key-event server on the unix socket /tmp/vq_keyboard.sock: 8 subscriber slots
// shared by unix clients and TCP connections handed over by SUBSCRIBE; every
// event goes to all of them as one non-blocking 44-byte send.
#pragma once
#include "keyboard_event.h"

#define IPC_MAX_CLIENTS 8

struct ipc_server_t;

ipc_server_t *ipc_server_create();
// Sends ev to every subscriber; the number kept (sent or skipped), -1 for a null argument.
int ipc_broadcast(ipc_server_t *server, const keyboard_event_t *ev);
// Puts a TCP connection handed over by SUBSCRIBE into a free slot; greeting (when
// given) is sent to it before any record can reach it. 0, or -1 when the table is full.
int ipc_add_client(ipc_server_t *server, int fd, const char *greeting = nullptr);
void ipc_server_destroy(ipc_server_t *server);
