// TCP inject server of the key daemon (port 22345): one thread per connection
// speaking the inject protocol; SUBSCRIBE hands the connection to the unix
// server's subscriber table.
#pragma once
#include "keyboard_ipc.h"

#define INJECT_BIND_DEFAULT "127.0.0.1"
#define INJECT_BIND_MAX 63

struct inject_server_t;

// ipc may be null (SUBSCRIBE is then refused). Null on failure.
inject_server_t *inject_server_create(const char *bind_addr, int port, ipc_server_t *ipc);
// Stops accepting, shuts every live connection down and joins its thread.
void inject_server_destroy(inject_server_t *server);
