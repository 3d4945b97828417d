// Test kit for integration tests that run inside the simulated board: start and
// stop programs, wait (bounded) for lines and files, sockets and ptys.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// Bound of a wait for a peer: 30 s, generous for a machine that runs two CPU-bound
// processes per core beside the tests. VQ_TEST_WAIT_SCALE=F in the environment (a number,
// e.g. 2 or 0.5) multiplies it, and with it every bound written as a multiple of it.
int tk_wait_ms();
#define TK_WAIT_MS tk_wait_ms()
// Bound of a wait for what a program does in a time its behaviour sets (a period, a
// time-out, some passes of a loop): ms, a quarter more and a second for a busy machine's
// late wake-ups, scaled by VQ_TEST_WAIT_SCALE as TK_WAIT_MS is. A program that takes
// much longer than its time fails the wait.
int tk_time_ms(int ms);

// Starts argv[0] (searched on PATH) with standard output and error appended to
// out_file (or inherited when empty). Returns the pid, or -1.
pid_t tk_start(const std::vector<std::string> &argv, const std::string &out_file = "");
// Starts a simulated peer or daemon as tk_start does and waits up to TK_WAIT_MS for
// ready_path (its socket or tty). Returns the pid, or -1 (the program stopped again) when
// it did not start or the path did not appear.
pid_t tk_start_peer(const std::vector<std::string> &argv, const std::string &ready_path,
                    const std::string &out_file = "");
// Waits up to timeout_ms for pid to exit; returns its wait status, or -1 on time-out.
// Both take a pid below 2 (a failed start, a pid file read while empty) as no process:
// -1, and nothing signalled or reaped.
int tk_wait_exit(pid_t pid, int timeout_ms = TK_WAIT_MS);
// Sends sig, waits for the exit (SIGKILL after timeout_ms); returns the wait status.
int tk_stop(pid_t pid, int sig = 15, int timeout_ms = TK_WAIT_MS);
// Exit code of a wait status (128 + signal when killed).
int tk_exit_code(int status);
// Runs a shell command, capturing its standard output in out (when given); returns the exit code.
int tk_sh(const std::string &cmd, std::string *out = nullptr);

// Waits for a file to contain needle (from byte offset from); true when found.
bool tk_wait_text(const std::string &path, const std::string &needle, int timeout_ms = TK_WAIT_MS,
                  size_t from = 0);
// Waits for a file's whole content to equal text (a sysfs node taking a value).
bool tk_wait_equal(const std::string &path, const std::string &text, int timeout_ms = TK_WAIT_MS);
// Waits for a syslog line containing needle in /var/log/messages.
bool tk_wait_syslog(const std::string &needle, int timeout_ms = TK_WAIT_MS);
// Waits for a path to exist (exists=true) or to be gone (exists=false).
bool tk_wait_path(const std::string &path, bool exists = true, int timeout_ms = TK_WAIT_MS);

std::string tk_read_file(const std::string &path);
int tk_write_file(const std::string &path, const std::string &text);

// Connects to a unix stream socket or to 127.0.0.1:port, retrying until timeout_ms; fd or -1.
int tk_connect_unix(const std::string &path, int timeout_ms = TK_WAIT_MS);
int tk_connect_tcp(int port, int timeout_ms = TK_WAIT_MS);
// Reads exactly n bytes within timeout_ms; returns the count read.
size_t tk_read_exact(int fd, void *buf, size_t n, int timeout_ms = TK_WAIT_MS);
// Reads one line (without the newline) within timeout_ms; false on time-out or EOF.
bool tk_read_line(int fd, std::string &line, int timeout_ms = TK_WAIT_MS);

// Opens a pseudo-terminal pair, both ends raw; the slave's path goes into slave_path.
// When link is given, it becomes a symlink to the slave (e.g. "/dev/ttyS5"). Master fd or -1.
int tk_pty_open(std::string &slave_path, const std::string &link = "");

// A top-level box of an MP4 file: its type, offset and size.
struct tk_mp4_box_t {
    std::string type;
    size_t at, size;
};
// The top-level boxes of an MP4 file's bytes (32-bit sizes only), up to the first one
// cut short.
std::vector<tk_mp4_box_t> tk_mp4_top_boxes(const std::string &file);

// Sends one command to the live board (board_ctl); returns its reply line.
std::string tk_board(const std::string &command);

// The board peers a recorder works with: the video-link module on /dev/ttyS5 with device
// control on it, the key daemon, and a FAT card of card_mb inserted and mounted at
// /mnt/sdcard. Start returns false at the first step that fails (its name is printed).
struct tk_recorder_board_t {
    pid_t sim = -1, devctl = -1, keyboard = -1, card = -1;
};
bool tk_recorder_board_start(tk_recorder_board_t &board, int card_mb);
// Unmounts the card and stops the peers that still run.
void tk_recorder_board_stop(tk_recorder_board_t &board);
