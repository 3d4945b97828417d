// The video-signal state machine and the key-frame table of both codecs.
#include "rec_pipe.h"
#include "rec_signal.h"

#include <gtest/gtest.h>

TEST(RecSignal, ThreeTimeoutsLoseItAndOneFrameBringsItBack)
{
    struct step {
        char event; // 'f' frame, 't' time-out
        int result;
        int present;
    };
    const step steps[] = {
        {'t', REC_SIGNAL_SAME, 0}, {'t', REC_SIGNAL_SAME, 0}, {'t', REC_SIGNAL_SAME, 0}, // absent at start
        {'f', REC_SIGNAL_DETECTED, 1}, {'f', REC_SIGNAL_SAME, 1},
        {'t', REC_SIGNAL_SAME, 1}, {'t', REC_SIGNAL_SAME, 1},     // two in a row keep it
        {'f', REC_SIGNAL_SAME, 1},                                 // a frame resets the count
        {'t', REC_SIGNAL_SAME, 1}, {'t', REC_SIGNAL_SAME, 1}, {'t', REC_SIGNAL_LOST, 0},
        {'t', REC_SIGNAL_SAME, 0},                                 // no second loss
        {'f', REC_SIGNAL_DETECTED, 1},
    };
    rec_signal_t s = {};
    int i = 0;
    for (const step &st : steps) {
        int r = st.event == 'f' ? rec_signal_frame(&s) : rec_signal_timeout(&s);
        EXPECT_EQ(r, st.result) << "step " << i;
        EXPECT_EQ(s.present, st.present) << "step " << i;
        i++;
    }
}

TEST(RecSignal, KeyFrameTableOfBothCodecs)
{
    struct row {
        int type, h264, h265;
    };
    const row rows[] = {
        {0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {5, 1, 0}, {6, 0, 0}, {7, 0, 0}, {19, 0, 1}, {20, 0, 0}, {32, 0, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(venc_pack_is_key(REC_CODEC_H264, r.type), r.h264) << r.type;
        EXPECT_EQ(venc_pack_is_key(REC_CODEC_H265, r.type), r.h265) << r.type;
    }
}
