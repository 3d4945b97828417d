// Command socket of the head-tracker daemon (/tmp/vq_htk.sock): a thread that
// takes one command byte per connection into the single pending-command slot
// that the 100 ms loop empties.
#pragma once
#include <cstdint>

#define HTK_SOCK_BACKLOG 4
#define HTK_SOCK_WAIT_MS 200
#define HTK_SOCK_CLIENT_TIMEOUT_S 1 // a silent client is dropped after this

// Called under the slot's lock when a command was accepted into the slot.
typedef void (*htk_cmd_accepted_fn)(uint8_t cmd);

// Offers a received byte to the slot: 0 taken, 1 busy (a command still pending,
// or not a command 1..5, which never reaches the module), -1 no reply (byte 0).
int htk_cmd_offer(uint8_t cmd);
// A pass of the 100 ms loop takes and clears the pending command (0 none) and
// keeps the slot locked until it has published, so a command offered meanwhile
// is accepted (and answered) only after this pass.
uint8_t htk_cmd_begin_pass(void);
void htk_cmd_end_pass(void);

// Binds path and starts the socket thread; 0, or -1 with the failure reported.
int htk_sock_start(const char *path, htk_cmd_accepted_fn on_accepted);
// Stops the thread (when started), closes the socket and removes path.
void htk_sock_stop(void);
