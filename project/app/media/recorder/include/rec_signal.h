// Video-signal state of the encoder thread: present from the first frame, lost
// after three fetch time-outs in a row.
#pragma once

#define REC_SIGNAL_LOST_TIMEOUTS 3

typedef struct {
    int present;
    int timeouts; // consecutive fetch time-outs
} rec_signal_t;

enum { REC_SIGNAL_SAME = 0, REC_SIGNAL_DETECTED = 1, REC_SIGNAL_LOST = 2 };

// A frame arrived; REC_SIGNAL_DETECTED when the signal was absent.
int rec_signal_frame(rec_signal_t *s);
// A fetch timed out or failed; REC_SIGNAL_LOST when this one ended the signal.
int rec_signal_timeout(rec_signal_t *s);
