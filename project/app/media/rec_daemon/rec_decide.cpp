// The command table of the recorder: what REC, SIGUSR1, SIGUSR2 and a muxer that
// stopped by itself do in each state, and the one debounce the three commands share.
#include "rec_daemon.h"

static rec_decision_t rec_decision(int action, int manual_stopped, const char *note, const char *gone = nullptr)
{
    rec_decision_t d = {action, manual_stopped, note, gone};
    return d;
}

rec_decision_t rec_decide(int cmd, int state, bool auto_record, int signal, int (*link_up)(void),
                          int manual_stopped)
{
    const bool recording = state == REC_RECORDING;
    switch (cmd) {
    case REC_CMD_REC:
        if (recording) {
            if (auto_record)
                return rec_decision(REC_ACT_SAVE_CONTINUE, manual_stopped,
                                    "REC: save-and-continue (auto_record on, manual_stopped stays 0)\n",
                                    "REC save: signal/link gone, leaving IDLE\n");
            return rec_decision(REC_ACT_STOP, 1, "REC: RECORDING -> IDLE (user stop, suppress auto_record)\n");
        }
        if (!signal)
            return rec_decision(REC_ACT_NONE, manual_stopped, "REC: no MIPI signal, ignoring\n");
        if (!link_up())
            return rec_decision(REC_ACT_NONE, manual_stopped, "REC: sky unit not linked, ignoring\n");
        return rec_decision(REC_ACT_START, 0, "REC: IDLE -> RECORDING (manual start)\n");
    case REC_CMD_START:
        if (recording)
            return rec_decision(REC_ACT_NONE, manual_stopped, "KWS start: already RECORDING, ignoring\n");
        if (!signal)
            return rec_decision(REC_ACT_NONE, manual_stopped, "KWS start: no MIPI signal, ignoring\n");
        if (!link_up())
            return rec_decision(REC_ACT_NONE, manual_stopped, "KWS start: sky unit not linked, ignoring\n");
        return rec_decision(REC_ACT_START, 0, "KWS start: IDLE -> RECORDING\n");
    case REC_CMD_STOP:
        if (!recording)
            return rec_decision(REC_ACT_NONE, manual_stopped, "KWS stop: not recording, ignoring\n");
        if (auto_record)
            return rec_decision(REC_ACT_SAVE_CONTINUE, manual_stopped, "KWS stop: save-and-continue (auto_record on)\n",
                                "KWS stop: signal/link gone, leaving IDLE\n");
        return rec_decision(REC_ACT_STOP, 1, "KWS stop: RECORDING -> IDLE (user stop)\n");
    case REC_CMD_MUX_ENDED:
        if (manual_stopped || !auto_record || !signal)
            return rec_decision(REC_ACT_NONE, manual_stopped, nullptr);
        if (!link_up())
            return rec_decision(REC_ACT_NONE, manual_stopped, "auto-restart: sky unit not linked, skipping\n");
        return rec_decision(REC_ACT_START, manual_stopped, "auto-restart: new recording segment\n");
    }
    return rec_decision(REC_ACT_NONE, manual_stopped, nullptr);
}

int rec_debounce_pass(rec_debounce_t *d, int64_t now_ms, int64_t *elapsed_ms)
{
    const int64_t elapsed = d->seen ? now_ms - d->last_ms : 0;
    if (elapsed_ms)
        *elapsed_ms = elapsed;
    if (d->seen && elapsed < REC_DEBOUNCE_MS)
        return 0;
    d->last_ms = now_ms;
    d->seen = true;
    return 1;
}

const char *rec_cmd_word(int cmd)
{
    switch (cmd) {
    case REC_CMD_REC:
        return "REC";
    case REC_CMD_START:
        return "KWS start";
    case REC_CMD_STOP:
        return "KWS stop";
    }
    return "muxer";
}

const char *rec_state_name(int state)
{
    return state == REC_RECORDING ? "RECORDING" : "IDLE";
}
