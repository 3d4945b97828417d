// What htk_probe says about the head tracker: the names of command echoes,
// calibration types and states, the -c words, and the guidance lines for the
// person turning the device during a calibration.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

const char *htk_echo_name(uint8_t echo);
const char *htk_type_name(uint8_t type);
const char *htk_state_name(uint8_t state);
// "acce", "gyro", "magn", "zero", "quit" (exact spelling) to 1..5; -1 otherwise.
int htk_cmd_from_word(const char *word);

typedef struct {
    uint8_t cmd;       // the calibration command followed
    int stage;         // magn: 1 horizontal rotation, 2 after the flip
    int last_progress; // progress of the last RUNNING cycle, -1 none yet
} htk_guide_t;

void htk_guide_init(htk_guide_t *g, uint8_t cmd);
// One RUNNING cycle with progress p: the guidance lines it gives (maybe none).
std::vector<std::string> htk_guide_step(htk_guide_t *g, int progress);
