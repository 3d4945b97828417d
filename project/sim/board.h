// The simulated board: its file tree and the live peers behind the board's control socket.
#pragma once
#include <string>
#include <vector>

#define BOARD_CTL_SOCK "/board/.frame/board.sock"

// A device peer (its own program) serves the commands that begin with its word on
// /board/.frame/<word>.sock; board_sim forwards such lines to it.
#define BOARD_PEER_DIR "/board/.frame"

// Lays out the board's files under root from every *.nodes file in nodes_dir.
int board_init_tree(const std::string &root, const std::string &nodes_dir);

// One control command: the words after the command name; the reply text
// (without "OK"/"ERR") goes into reply. Returns 0 (answered "OK") or -1 ("ERR").
typedef int (*board_cmd_fn)(const std::vector<std::string> &args, std::string &reply);

struct board_cmd_t {
    const char *name;
    const char *usage;
    board_cmd_fn fn;
};

// Milliseconds on CLOCK_MONOTONIC.
long long board_now_ms();

// A one-shot timer run by the live board's loop.
typedef void (*board_timer_fn)(int arg);
void board_timer_add(long long due_ms, board_timer_fn fn, int arg);

// Writes text to a board file (truncating); 0 or -1.
int board_write(const std::string &path, const std::string &text);

// The buttons: each key's ADC channel (-1 for an unknown key); its level on that
// channel (down) or 0 (up), 0 or -1; 0 on a channel.
int board_button_channel(const std::string &key);
int board_button_set(const std::string &key, bool down);
void board_button_release_channel(int channel);

// For peer programs: listens on BOARD_PEER_DIR/<word>.sock; fd or -1.
int board_peer_listen(const std::string &word);
// Accepts one client on a peer's listening fd, reads its line, answers with
// handler's result ("OK reply" or "ERR reply") and closes it; 0 or -1.
int board_peer_serve_one(int listen_fd, board_cmd_fn handler);
// Sends one line to a unix socket and returns the whole reply ("" on failure).
std::string board_send_line(const std::string &sock_path, const std::string &line);
