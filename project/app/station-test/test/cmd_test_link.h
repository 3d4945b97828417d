// Test side of the station link for the command tests: the simulated board with vq_devctl,
// a pty whose slave end the handlers answer on, frames built from bytes, and reading
// replies back as hex text.
#pragma once
#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

#include "stn_link.h"

struct test_link_t {
    int master = -1; // the PC's end
    int slave = -1;  // the descriptor the handlers answer on
};

// Starts the simulated board and vq_devctl on it; false when either does not come up.
bool test_board_start(pid_t *sim, pid_t *daemon);
void test_board_stop(pid_t sim, pid_t daemon);

// Opens the pair (raw); false on failure.
bool test_link_open(test_link_t *link);
void test_link_close(test_link_t *link);
// Reads exactly n bytes of reply (bounded wait) as "FF AA 03 ..." hex.
std::string test_link_read(test_link_t *link, size_t n);
// Whatever arrives within a short quiet period, as hex ("" when nothing).
std::string test_link_drain(test_link_t *link, int quiet_ms = 300);

// A parsed info request as the dispatcher hands it over.
info_frame_t test_frame(uint8_t type, uint8_t cmd, uint8_t subcmd, const std::vector<uint8_t> &data);
info_frame_t test_frame_text(uint8_t cmd, uint8_t subcmd, const std::string &text);
// Hex text of bytes, "FF AA 03".
std::string test_hex(const std::string &bytes);
// Every local time "YYYY-MM-DD hh:mm:ss" in text replaced by "<time>".
std::string test_mask_times(const std::string &text);
