// Video-signal state machine of the encoder thread.
#include "rec_signal.h"

int rec_signal_frame(rec_signal_t *s)
{
    s->timeouts = 0;
    if (s->present)
        return REC_SIGNAL_SAME;
    s->present = 1;
    return REC_SIGNAL_DETECTED;
}

int rec_signal_timeout(rec_signal_t *s)
{
    s->timeouts++;
    if (s->present && s->timeouts >= REC_SIGNAL_LOST_TIMEOUTS) {
        s->present = 0;
        return REC_SIGNAL_LOST;
    }
    return REC_SIGNAL_SAME;
}
