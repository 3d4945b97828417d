// Test kit of the station test items: runs one item with a given op and payload and
// collects its log lines, and places stand-ins on the board (a file over a /proc entry,
// a program under /usr/bin).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_mgr.h"

struct item_run_t {
    int rc;
    test_ctx_t ctx;
    std::string log; // standard output and error of the run
    std::string resp() const { return std::string((const char *)ctx.resp, ctx.resp_len); }
    std::vector<uint8_t> resp_bytes() const { return std::vector<uint8_t>(ctx.resp, ctx.resp + ctx.resp_len); }
};

// Runs item with a zeroed context (fd -1) as the link would.
item_run_t item_kit_run(const test_item_t &item, uint8_t op, const std::vector<uint8_t> &payload = {});
item_run_t item_kit_run_text(const test_item_t &item, uint8_t op, const std::string &payload);

// Binds a file holding text over path (a /proc entry); 0 or -1. The mount lasts for the
// test program's sandbox.
int item_kit_proc_file(const std::string &path, const std::string &text);
// Makes /usr/bin/name a link to target (an overlay over /usr/bin, once); 0 or -1.
int item_kit_usr_bin(const std::string &name, const std::string &target);
// Local station record fake: bits set by station_bit_set.
extern uint32_t item_kit_station_bits;
extern int item_kit_station_fail;
