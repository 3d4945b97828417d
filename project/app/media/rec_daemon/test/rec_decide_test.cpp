// The recorder's command table (REC, SIGUSR1, SIGUSR2, a muxer stop) over state,
// auto_record, signal, link and the manual stop, and the one debounce the three
// commands share.
#include "rec_daemon.h"

#include <gtest/gtest.h>
#include <string>

static struct {
    int link;
    int asked;
} fake_link;

static int fake_link_up(void)
{
    fake_link.asked++;
    return fake_link.link;
}

TEST(RecDecide, CommandTable)
{
    const int I = REC_IDLE, R = REC_RECORDING;
    struct {
        int cmd, state, auto_record, signal, link, manual;
        int action, manual_after, link_asked;
        const char *note; // "" for none
    } cases[] = {
        // REC
        {REC_CMD_REC, I, 0, 0, 1, 1, REC_ACT_NONE, 1, 0, "REC: no MIPI signal, ignoring\n"},
        {REC_CMD_REC, I, 1, 1, 0, 1, REC_ACT_NONE, 1, 1, "REC: sky unit not linked, ignoring\n"},
        {REC_CMD_REC, I, 0, 1, 1, 1, REC_ACT_START, 0, 1, "REC: IDLE -> RECORDING (manual start)\n"},
        {REC_CMD_REC, R, 1, 1, 1, 0, REC_ACT_SAVE_CONTINUE, 0, 0,
         "REC: save-and-continue (auto_record on, manual_stopped stays 0)\n"},
        {REC_CMD_REC, R, 0, 1, 1, 0, REC_ACT_STOP, 1, 0, "REC: RECORDING -> IDLE (user stop, suppress auto_record)\n"},
        // SIGUSR1
        {REC_CMD_START, R, 0, 1, 1, 1, REC_ACT_NONE, 1, 0, "KWS start: already RECORDING, ignoring\n"},
        {REC_CMD_START, I, 1, 0, 1, 0, REC_ACT_NONE, 0, 0, "KWS start: no MIPI signal, ignoring\n"},
        {REC_CMD_START, I, 1, 1, 0, 0, REC_ACT_NONE, 0, 1, "KWS start: sky unit not linked, ignoring\n"},
        {REC_CMD_START, I, 0, 1, 1, 1, REC_ACT_START, 0, 1, "KWS start: IDLE -> RECORDING\n"},
        // SIGUSR2
        {REC_CMD_STOP, I, 1, 1, 1, 1, REC_ACT_NONE, 1, 0, "KWS stop: not recording, ignoring\n"},
        {REC_CMD_STOP, R, 1, 1, 1, 0, REC_ACT_SAVE_CONTINUE, 0, 0, "KWS stop: save-and-continue (auto_record on)\n"},
        {REC_CMD_STOP, R, 0, 1, 1, 0, REC_ACT_STOP, 1, 0, "KWS stop: RECORDING -> IDLE (user stop)\n"},
        // The muxer stopped by itself: the manual stop suppresses the restart.
        {REC_CMD_MUX_ENDED, R, 1, 1, 1, 0, REC_ACT_START, 0, 1, "auto-restart: new recording segment\n"},
        {REC_CMD_MUX_ENDED, R, 1, 1, 0, 0, REC_ACT_NONE, 0, 1, "auto-restart: sky unit not linked, skipping\n"},
        {REC_CMD_MUX_ENDED, R, 1, 1, 1, 1, REC_ACT_NONE, 1, 0, ""},
        {REC_CMD_MUX_ENDED, R, 0, 1, 1, 0, REC_ACT_NONE, 0, 0, ""},
        {REC_CMD_MUX_ENDED, R, 1, 0, 1, 0, REC_ACT_NONE, 0, 0, ""},
    };
    for (const auto &c : cases) {
        fake_link = {c.link, 0};
        rec_decision_t d = rec_decide(c.cmd, c.state, c.auto_record != 0, c.signal, fake_link_up, c.manual);
        std::string where = std::string(rec_cmd_word(c.cmd)) + " in " + rec_state_name(c.state) + ": " + c.note;
        EXPECT_EQ(d.action, c.action) << where;
        EXPECT_EQ(d.manual_stopped, c.manual_after) << where;
        EXPECT_EQ(fake_link.asked, c.link_asked) << where;
        EXPECT_EQ(std::string(d.note ? d.note : ""), c.note) << where;
        EXPECT_EQ(d.gone_note != nullptr, d.action == REC_ACT_SAVE_CONTINUE) << where;
    }
}

TEST(RecDecide, SaveAndContinueNamesItsSource)
{
    fake_link = {1, 0};
    EXPECT_STREQ(rec_decide(REC_CMD_REC, REC_RECORDING, true, 1, fake_link_up, 0).gone_note,
                 "REC save: signal/link gone, leaving IDLE\n");
    EXPECT_STREQ(rec_decide(REC_CMD_STOP, REC_RECORDING, true, 1, fake_link_up, 0).gone_note,
                 "KWS stop: signal/link gone, leaving IDLE\n");
}

TEST(RecDebounce, OneWindowForEveryCommand)
{
    // Times of commands in order, whichever source sent them; an accepted one opens a
    // new 2000 ms window even when the command is then ignored.
    struct {
        int64_t at_ms;
        int accepted;
        int64_t elapsed_ms;
    } steps[] = {
        {5000, 1, 0},    // the first is always taken
        {5001, 0, 1},    // SIGUSR2 right after a REC press
        {6999, 0, 1999}, // still inside
        {7000, 1, 2000}, // exactly 2000 ms later
        {8500, 0, 1500}, // a dropped command does not move the window
        {9000, 1, 2000},
    };
    rec_debounce_t d = {0, false};
    for (const auto &s : steps) {
        int64_t elapsed = -1;
        EXPECT_EQ(rec_debounce_pass(&d, s.at_ms, &elapsed), s.accepted) << s.at_ms;
        EXPECT_EQ(elapsed, s.elapsed_ms) << s.at_ms;
    }
}

TEST(RecDebounce, StampHoldsPastTwentyFiveDays)
{
    // 2^31 ms is 24.8 days of uptime: the stamp must not wrap there.
    const int64_t day25 = 25LL * 24 * 3600 * 1000;
    rec_debounce_t d = {0, false};
    EXPECT_EQ(rec_debounce_pass(&d, day25, nullptr), 1);
    int64_t elapsed = 0;
    EXPECT_EQ(rec_debounce_pass(&d, day25 + 1000, &elapsed), 0);
    EXPECT_EQ(elapsed, 1000);
    EXPECT_EQ(rec_debounce_pass(&d, day25 + 2000, nullptr), 1);
    // Zero ms of uptime is a time like any other.
    rec_debounce_t boot = {0, false};
    EXPECT_EQ(rec_debounce_pass(&boot, 0, nullptr), 1);
    EXPECT_EQ(rec_debounce_pass(&boot, 100, nullptr), 0);
}
