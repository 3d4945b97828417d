// The simulated head-tracker module's behaviour: the frames it sends (status with
// attitude and calibration bytes, optional GBC), its answer to each command, a
// scripted calibration, a busy module, and the record of every command received.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define HTK_SIM_FRAMES_PER_STEP 25 // each scripted progress value lasts 25 frames (500 ms)

// The module's side of the serial protocol, kept apart from the goggles' driver: a
// command frame C5 6E CMD and 11 zero bytes, a status frame 3A 91 (16 bytes), a GBC
// frame A5 5A (10 bytes), each closed by its CRC-16/XMODEM high byte first.
enum {
    HTK_SIM_CMD_POLL = 0,
    HTK_SIM_CMD_ACCE = 1,
    HTK_SIM_CMD_GYRO = 2,
    HTK_SIM_CMD_MAGN = 3,
    HTK_SIM_CMD_ZERO = 4,
    HTK_SIM_CMD_QUIT = 5,
};
#define HTK_SIM_CMD_ERROR 0x80 // OR-ed into the echo of a failed command
#define HTK_SIM_CMD_FRAME_LEN 16

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
uint16_t htk_sim_crc16(const uint8_t *data, size_t len);

typedef enum { HTK_SIM_SUCCESS, HTK_SIM_FAIL, HTK_SIM_REJECT, HTK_SIM_NEVER } htk_sim_outcome_t;

typedef struct {
    // attitude, raw i16 of the status frame
    int16_t roll, pitch, yaw;
    int status_on, silent;
    // GBC stream: 12-bit angles
    int gbc_on;
    int16_t gbc_roll, gbc_pitch, gbc_yaw;
    uint8_t gbc_mode;
    int8_t gbc_sensor;
    // module status bytes
    uint8_t echo, type, progress, error;
    // scripted calibration of the next command 1..3
    htk_sim_outcome_t outcome;
    std::vector<uint8_t> script;
    uint8_t script_error;
    uint8_t calibrating; // command in progress, 0 none
    size_t step;
    int step_frames;
    // a module busy with its own calibration until it gets busy_quits quits (0 never)
    int busy, busy_quits;
    // record
    std::vector<uint8_t> cmds; // every command but polls, in order
    unsigned polls, bad;
    std::vector<uint8_t> rx; // partial command frame
} htk_sim_module_t;

void htk_sim_module_init(htk_sim_module_t *m);
// Bytes the goggles wrote: every complete command frame is recorded and obeyed.
void htk_sim_module_receive(htk_sim_module_t *m, const uint8_t *data, size_t len);
// One 20 ms frame slot: advances the calibration and returns the bytes to send.
std::vector<uint8_t> htk_sim_module_tick(htk_sim_module_t *m);
// A board_ctl line's words after "htk"; 0 or -1 with the reply text.
int htk_sim_module_control(htk_sim_module_t *m, const std::vector<std::string> &args, std::string &reply);
