// htk_probe's names and calibration guidance: face-by-face hints for the
// accelerometer, two rotation stages for the magnetometer, none for the rest.
#include "htk_probe_guide.h"

#include "htk_frame.h"

#include <cstring>

const char *htk_echo_name(uint8_t echo)
{
    static const char *const ok[] = {"NONE", "ACCE_OK", "GYRO_OK", "MAGN_OK", "GZERO_OK", "QUIT_OK"};
    static const char *const err[] = {"ACCE_ERR", "GYRO_ERR", "MAGN_ERR", "GZERO_ERR", "QUIT_ERR"};
    if (echo <= HTK_CMD_QUIT)
        return ok[echo];
    if (echo >= (HTK_CMD_ERROR | HTK_CMD_ACCE) && echo <= (HTK_CMD_ERROR | HTK_CMD_QUIT))
        return err[echo - (HTK_CMD_ERROR | HTK_CMD_ACCE)];
    return "???";
}

const char *htk_type_name(uint8_t type)
{
    static const char *const names[] = {"idle", "ACCE", "GYRO", "MAGN"};
    return type < 4 ? names[type] : "???";
}

const char *htk_state_name(uint8_t state)
{
    static const char *const names[] = {"IDLE", "RUNNING", "SUCCESS", "FAILED"};
    return state < 4 ? names[state] : "???";
}

int htk_cmd_from_word(const char *word)
{
    static const char *const words[] = {"acce", "gyro", "magn", "zero", "quit"};
    for (int i = 0; i < 5; i++)
        if (strcmp(word, words[i]) == 0)
            return i + 1;
    return -1;
}

void htk_guide_init(htk_guide_t *g, uint8_t cmd)
{
    g->cmd = cmd;
    g->stage = 1;
    g->last_progress = -1;
}

std::vector<std::string> htk_guide_step(htk_guide_t *g, int p)
{
    std::vector<std::string> lines;
    int q = g->last_progress;
    bool known = q >= 0;
    if (g->cmd == HTK_CMD_ACCE) {
        if (q < 100 && p >= 100) {
            lines.push_back("[CAL] >>> Face calibrated (100%) <<<");
            lines.push_back("[CAL] Flip device to next face and hold still...");
        } else if (q >= 100 && p < 50) {
            lines.push_back("[CAL] Current face done. Hold still on new face...");
        }
    } else if (g->cmd == HTK_CMD_MAGN) {
        if (g->stage == 1 && q >= 100 && p < 50) {
            lines.push_back("[CAL] >>> Stage 1 complete (horizontal rotation) <<<");
            lines.push_back("[CAL] Flip 90 degrees, rotate around vertical axis...");
            g->stage = 2;
        } else if (known && q < 100 && p >= 100) {
            lines.push_back(g->stage == 1 ? "[CAL] Stage 1 progress=100%, prepare to flip..."
                                          : "[CAL] Stage 2 progress=100%, waiting for result...");
        }
    }
    g->last_progress = p;
    return lines;
}
