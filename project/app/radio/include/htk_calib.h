// Calibration hand-shake of the head-tracker daemon, one step per 100 ms pass:
// wait for the module to be idle (sending quit), send the calibration command
// until the module reports its type, then poll until it reports the result.
#pragma once
#include <cstdint>

typedef enum {
    HTK_CALIB_IDLE = 0,
    HTK_CALIB_RUNNING = 1,
    HTK_CALIB_SUCCESS = 2,
    HTK_CALIB_FAILED = 3,
} htk_calib_state_t;

typedef enum {
    HTK_PHASE_NONE = 0,
    HTK_PHASE_WAIT_IDLE,
    HTK_PHASE_WAIT_ACK,
    HTK_PHASE_RUN,
} htk_calib_phase_t;

#define HTK_QUIT_LIMIT 50          // quit attempts (about 5 s) before the module counts as stuck
#define HTK_RESULT_HOLD_PASSES 10  // SUCCESS or FAILED stays published this many passes (about 1 s)

typedef struct {
    htk_calib_phase_t phase;
    uint8_t send_cmd;      // sent on every pass while a phase is active
    uint8_t expected_type; // calibration type the module must report
    uint8_t cmd_running;   // command being run, 0 none (published as calib_cmd)
    int acked;
    int ack_sent;          // WAIT_ACK: the command went out, ack_seq noted
    uint32_t ack_seq;      // status frame current in the pass that first sent it
    int quit_count;
    uint8_t held_state;    // the last result, published while hold_passes > 0
    int hold_passes;
} htk_calib_t;

// Takes the pass's pending command (0 none, 1..5) and returns the command byte to
// send on the serial line in this pass, or -1 for none.
int htk_calib_command(htk_calib_t *c, uint8_t cmd);
// Calibration step on the last status frame's bytes (echo, type, progress,
// error) and its sequence number; returns the htk_calib_state_t to publish.
uint8_t htk_calib_step(htk_calib_t *c, const uint8_t status[4], uint32_t seq);
