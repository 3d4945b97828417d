// The daemon's pending-command slot: one command at a time, busy while one
// waits, and bytes that are not commands 1..5 never reach the module.
#include "htk_sock.h"

#include <gtest/gtest.h>

TEST(HtkSock, PendingCommandSlot)
{
    struct {
        char op; // 'o' offer, 't' a pass takes it
        uint8_t byte;
        int want; // offer: reply (-1 none); take: the command taken
    } steps[] = {
        {'o', 1, 0}, {'o', 2, 1}, {'t', 0, 1}, {'o', 2, 0}, {'t', 0, 2}, {'t', 0, 0},
        {'o', 0, -1}, {'t', 0, 0}, {'o', 6, 1}, {'o', 0xFF, 1}, {'t', 0, 0},
        {'o', 5, 0}, {'o', 4, 1}, {'t', 0, 5},
    };
    int i = 0;
    for (auto &s : steps) {
        i++;
        if (s.op == 'o') {
            EXPECT_EQ(htk_cmd_offer(s.byte), s.want) << "step " << i;
        } else {
            EXPECT_EQ(htk_cmd_begin_pass(), s.want) << "step " << i;
            htk_cmd_end_pass();
        }
    }
}
