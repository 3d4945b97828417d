// Calibration hand-shake of the head-tracker daemon: phases NONE, WAIT_IDLE,
// WAIT_ACK and RUN driven by the module's command echo and calibration type; the
// result is held for about a second so a 100 ms sampler sees it.
#include "htk_calib.h"

#include "htk_frame.h"
#include "htk_log.h"

static void htk_calib_reset(htk_calib_t *c)
{
    c->phase = HTK_PHASE_NONE;
    c->cmd_running = 0;
    c->send_cmd = 0;
}

static uint8_t htk_calib_finish(htk_calib_t *c, uint8_t state)
{
    htk_calib_reset(c);
    c->held_state = state;
    c->hold_passes = HTK_RESULT_HOLD_PASSES - 1; // this pass publishes it once already
    return state;
}

int htk_calib_command(htk_calib_t *c, uint8_t cmd)
{
    if (cmd == HTK_CMD_ZERO || cmd == HTK_CMD_QUIT) {
        htk_calib_reset(c);
        c->hold_passes = 0;
        return cmd;
    }
    if (cmd >= HTK_CMD_ACCE && cmd <= HTK_CMD_MAGN &&
        (c->phase == HTK_PHASE_NONE || c->phase == HTK_PHASE_RUN)) {
        c->quit_count = 0;
        c->phase = HTK_PHASE_WAIT_IDLE;
        c->expected_type = cmd;
        c->send_cmd = HTK_CMD_POLL;
        c->acked = 0;
        c->cmd_running = cmd;
        c->hold_passes = 0;
        htk_log(LOG_INFO, "calib start cmd=0x%02X", cmd);
    }
    return c->phase == HTK_PHASE_NONE ? -1 : c->send_cmd;
}

// RUN: the module's echo E and type T decide; commands 1..3 keep running on an
// inconclusive report.
static uint8_t htk_calib_run(htk_calib_t *c, uint8_t echo, uint8_t type, uint8_t error)
{
    bool is_calibration = c->cmd_running >= HTK_CMD_ACCE && c->cmd_running <= HTK_CMD_MAGN;
    if (echo == (c->cmd_running | HTK_CMD_ERROR)) {
        htk_log(LOG_INFO, "calib failed (err=%u%%)", error);
        return htk_calib_finish(c, HTK_CALIB_FAILED);
    }
    if (echo == c->cmd_running && type == 0) {
        htk_log(LOG_INFO, "calib success");
        return htk_calib_finish(c, HTK_CALIB_SUCCESS);
    }
    if (echo != c->cmd_running && type == 0 && c->acked) {
        htk_log(LOG_INFO, "calib complete (err=%u%%)", error);
        return htk_calib_finish(c, HTK_CALIB_SUCCESS);
    }
    return is_calibration ? (uint8_t)HTK_CALIB_RUNNING : htk_calib_finish(c, HTK_CALIB_SUCCESS);
}

uint8_t htk_calib_step(htk_calib_t *c, const uint8_t status[4], uint32_t seq)
{
    uint8_t echo = status[0], type = status[1], error = status[3];
    switch (c->phase) {
    case HTK_PHASE_NONE:
        if (c->hold_passes > 0) {
            c->hold_passes--;
            return c->held_state;
        }
        return HTK_CALIB_IDLE;
    case HTK_PHASE_WAIT_IDLE:
        if (type == 0) {
            htk_log(LOG_INFO, "module idle, sending calib cmd");
            c->phase = HTK_PHASE_WAIT_ACK;
            c->send_cmd = c->cmd_running;
            c->ack_sent = 0;
            return HTK_CALIB_RUNNING;
        }
        c->quit_count++;
        c->send_cmd = HTK_CMD_QUIT; // stop the module's own calibration first
        if (c->quit_count > HTK_QUIT_LIMIT) {
            htk_log(LOG_INFO, "quit timeout");
            return htk_calib_finish(c, HTK_CALIB_FAILED);
        }
        return HTK_CALIB_RUNNING;
    case HTK_PHASE_WAIT_ACK:
        // Only a frame taken after the command went out answers it: the module
        // echoes an earlier rejection until it has seen the new command.
        if (!c->ack_sent) {
            c->ack_sent = 1;
            c->ack_seq = seq;
            return HTK_CALIB_RUNNING;
        }
        if (seq == c->ack_seq)
            return HTK_CALIB_RUNNING;
        if (type == c->expected_type) {
            htk_log(LOG_INFO, "calib ack (ctyp=%u)", type);
            c->acked = 1;
            c->phase = HTK_PHASE_RUN;
            c->send_cmd = HTK_CMD_POLL;
            return HTK_CALIB_RUNNING;
        }
        if (echo == (c->cmd_running | HTK_CMD_ERROR)) {
            htk_log(LOG_INFO, "calib rejected");
            return htk_calib_finish(c, HTK_CALIB_FAILED);
        }
        return HTK_CALIB_RUNNING;
    case HTK_PHASE_RUN:
        return htk_calib_run(c, echo, type, error);
    }
    return HTK_CALIB_IDLE;
}
