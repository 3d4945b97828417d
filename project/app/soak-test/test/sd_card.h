// The card stand-in for the soak tests: started once and given a 300 MB card.
#pragma once
#include "testkit.h"

#include <gtest/gtest.h>
#include <unistd.h>

// Starts the card stand-in and inserts the card, asking again (up to 5 s) until the
// stand-in answers OK. Returns the stand-in's pid, or a value <= 0 when it did not start.
inline pid_t sd_card_start()
{
    pid_t card = tk_start({"sd_sim"});
    if (card <= 0)
        return card;
    for (int i = 0; i < 100 && tk_board("sd insert 300").rfind("OK", 0) != 0; i++)
        usleep(50000);
    return card;
}

// Test suite base with the card stand-in running for the whole suite.
class SdCardSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        card_ = sd_card_start();
        ASSERT_GT(card_, 0);
    }
    static void TearDownTestSuite() { tk_stop(card_); }
    static inline pid_t card_ = -1;
};
