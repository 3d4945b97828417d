// The menu's FIFO /tmp/lvgl_input: made anew at start (mode 0666), read without
// waiting on every pass of the main loop; its tokens set the LED setting or inject
// LVGL keys.
#pragma once
#include <cstddef>
#include <cstdint>

#define FIFO_INPUT_PATH "/tmp/lvgl_input"
#define FIFO_INPUT_READ_MAX 127

// The LVGL key of a key token, 0 for any other token.
uint32_t fifo_token_key(const char *token);
// Handles the tokens of one read (split on blanks, tabs and newlines).
void fifo_input_tokens(const char *data, size_t len);
// Unlinks and creates path, opens its read end non-blocking; the descriptor or -1.
int fifo_input_open(const char *path);
// One read of the open FIFO: tokens handled, an end of writers reopens it.
void fifo_input_poll();
int fifo_input_fd();
