// The simulated head-tracker module: status frames (i16 angles, echo, type,
// progress, error) and GBC frames (packed 12-bit angles) sealed with the
// CRC-16/XMODEM, its answers to the goggles' command frames, and its controls.
#include "htk_sim_module.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#define HTK_SIM_CMD_SYNC0 0xC5
#define HTK_SIM_CMD_SYNC1 0x6E
#define HTK_SIM_STATUS_SYNC0 0x3A
#define HTK_SIM_STATUS_SYNC1 0x91
#define HTK_SIM_GBC_SYNC0 0xA5
#define HTK_SIM_GBC_SYNC1 0x5A

uint16_t htk_sim_crc16(const uint8_t *data, size_t len)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc ^= (uint16_t)(data[i] << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

void htk_sim_module_init(htk_sim_module_t *m)
{
    *m = htk_sim_module_t();
    m->status_on = 1;
    m->outcome = HTK_SIM_SUCCESS;
    m->script = {0, 50, 100};
}

static void htk_sim_stop_calibration(htk_sim_module_t *m)
{
    m->calibrating = 0;
    m->type = 0;
    m->progress = 0;
}

static void htk_sim_command(htk_sim_module_t *m, uint8_t cmd)
{
    if (cmd == HTK_SIM_CMD_POLL) {
        m->polls++;
        return;
    }
    m->cmds.push_back(cmd);
    if (cmd == HTK_SIM_CMD_ZERO) {
        htk_sim_stop_calibration(m);
        m->echo = cmd;
    } else if (cmd == HTK_SIM_CMD_QUIT) {
        m->echo = cmd;
        if (m->busy) {
            if (m->busy_quits > 0 && --m->busy_quits == 0) {
                m->busy = 0;
                m->type = 0;
            }
        } else {
            htk_sim_stop_calibration(m);
        }
    } else if (cmd >= HTK_SIM_CMD_ACCE && cmd <= HTK_SIM_CMD_MAGN) {
        if (m->busy || m->calibrating == cmd)
            return; // busy with its own calibration, or a repeat of the running one
        if (m->outcome == HTK_SIM_REJECT) {
            m->echo = cmd | HTK_SIM_CMD_ERROR;
            m->type = 0;
            m->error = m->script_error;
            return;
        }
        m->calibrating = cmd;
        m->echo = cmd;
        m->type = cmd;
        m->step = 0;
        m->step_frames = 0;
        m->progress = m->script.empty() ? 0 : m->script[0];
        m->error = 0;
    }
}

void htk_sim_module_receive(htk_sim_module_t *m, const uint8_t *data, size_t len)
{
    m->rx.insert(m->rx.end(), data, data + len);
    size_t i = 0;
    while (m->rx.size() - i >= 2) {
        if (m->rx[i] != HTK_SIM_CMD_SYNC0 || m->rx[i + 1] != HTK_SIM_CMD_SYNC1) {
            m->bad++; // the goggles send nothing but command frames
            i++;
            continue;
        }
        if (m->rx.size() - i < HTK_SIM_CMD_FRAME_LEN)
            break;
        const uint8_t *f = &m->rx[i];
        uint16_t crc = htk_sim_crc16(f, HTK_SIM_CMD_FRAME_LEN - 2);
        if (f[HTK_SIM_CMD_FRAME_LEN - 2] == (crc >> 8) && f[HTK_SIM_CMD_FRAME_LEN - 1] == (crc & 0xFF))
            htk_sim_command(m, f[2]);
        else
            m->bad++;
        i += HTK_SIM_CMD_FRAME_LEN;
    }
    m->rx.erase(m->rx.begin(), m->rx.begin() + (long)i);
}

static void htk_sim_advance(htk_sim_module_t *m)
{
    if (!m->calibrating || ++m->step_frames < HTK_SIM_FRAMES_PER_STEP)
        return;
    m->step_frames = 0;
    if (m->step + 1 < m->script.size()) {
        m->progress = m->script[++m->step];
        return;
    }
    if (m->outcome == HTK_SIM_NEVER)
        return;
    m->error = m->script_error;
    m->echo = m->outcome == HTK_SIM_FAIL ? (uint8_t)(m->calibrating | HTK_SIM_CMD_ERROR) : m->calibrating;
    m->calibrating = 0;
    m->type = 0;
}

static void put_crc(std::vector<uint8_t> &out, size_t start)
{
    uint16_t crc = htk_sim_crc16(&out[start], out.size() - start);
    out.push_back((uint8_t)(crc >> 8));
    out.push_back((uint8_t)crc);
}

std::vector<uint8_t> htk_sim_module_tick(htk_sim_module_t *m)
{
    htk_sim_advance(m);
    std::vector<uint8_t> out;
    if (m->silent)
        return out;
    if (m->status_on) {
        out = {HTK_SIM_STATUS_SYNC0, HTK_SIM_STATUS_SYNC1, m->echo, m->type, m->progress, m->error};
        for (int16_t v : {m->roll, m->pitch, m->yaw}) {
            out.push_back((uint8_t)((uint16_t)v & 0xFF));
            out.push_back((uint8_t)((uint16_t)v >> 8));
        }
        out.push_back(0);
        out.push_back(0);
        put_crc(out, 0);
    }
    if (m->gbc_on) {
        size_t start = out.size();
        unsigned r = (unsigned)m->gbc_roll & 0xFFF, p = (unsigned)m->gbc_pitch & 0xFFF, y = (unsigned)m->gbc_yaw & 0xFFF;
        out.insert(out.end(), {HTK_SIM_GBC_SYNC0, HTK_SIM_GBC_SYNC1,
                               (uint8_t)((m->gbc_mode & 7) | ((uint8_t)m->gbc_sensor << 3)),
                               (uint8_t)((r & 0xF) << 4), (uint8_t)(r >> 4), (uint8_t)(p & 0xFF),
                               (uint8_t)((p >> 8) | ((y & 0xF) << 4)), (uint8_t)(y >> 4)});
        put_crc(out, start);
    }
    return out;
}

static bool parse_num(const std::string &s, double &out)
{
    char *end;
    out = strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

static bool parse_int(const std::string &s, long &out)
{
    char *end;
    out = strtol(s.c_str(), &end, 0);
    return !s.empty() && *end == '\0';
}

static int16_t clamp_round(double v, long lo, long hi)
{
    long r = lround(v);
    return (int16_t)(r < lo ? lo : r > hi ? hi : r);
}

// Three angles from args[first..first+2]: degrees scaled by scale, or raw values.
static bool parse_angles(const std::vector<std::string> &args, size_t first, double scale, long lo, long hi,
                         int16_t *out[3])
{
    if (args.size() < first + 3)
        return false;
    for (int i = 0; i < 3; i++) {
        double v;
        if (!parse_num(args[first + i], v))
            return false;
        *out[i] = clamp_round(v * scale, lo, hi);
    }
    return true;
}

static int htk_sim_on_off(const std::vector<std::string> &args, int &flag, std::string &reply)
{
    if (args.size() != 2 || (args[1] != "on" && args[1] != "off")) {
        reply = "usage: htk " + args[0] + " on|off";
        return -1;
    }
    flag = args[1] == "on";
    reply = args[0] + " " + args[1];
    return 0;
}

static const char HTK_SIM_USAGE[] =
    "htk angles R P Y | raw R P Y | gbc on R P Y [MODE SENSOR] | gbc off | status on|off | silent on|off | "
    "calib success|fail|reject|never [P1,P2,...] [ERR] | busy TYPE QUITS | cmds | clear";

int htk_sim_module_control(htk_sim_module_t *m, const std::vector<std::string> &args, std::string &reply)
{
    const std::string cmd = args.empty() ? "" : args[0];
    int16_t *att[3] = {&m->roll, &m->pitch, &m->yaw};
    int16_t *gbc[3] = {&m->gbc_roll, &m->gbc_pitch, &m->gbc_yaw};
    if (cmd == "angles" && args.size() == 4 && parse_angles(args, 1, 32768.0 / 180.0, -32768, 32767, att)) {
        reply = "angles set";
        return 0;
    }
    if (cmd == "raw" && args.size() == 4 && parse_angles(args, 1, 1.0, -32768, 32767, att)) { // 0x... too
        reply = "raw angles set";
        return 0;
    }
    if (cmd == "gbc" && args.size() == 2 && args[1] == "off") {
        m->gbc_on = 0;
        reply = "gbc off";
        return 0;
    }
    if (cmd == "gbc" && (args.size() == 5 || args.size() == 7) && args[1] == "on" &&
        parse_angles(args, 2, 2048.0 / 180.0, -2048, 2047, gbc)) {
        long mode = 0, sensor = 0;
        if (args.size() == 7 && (!parse_int(args[5], mode) || !parse_int(args[6], sensor))) {
            reply = HTK_SIM_USAGE;
            return -1;
        }
        m->gbc_mode = (uint8_t)mode;
        m->gbc_sensor = (int8_t)sensor;
        m->gbc_on = 1;
        reply = "gbc on";
        return 0;
    }
    if (cmd == "status")
        return htk_sim_on_off(args, m->status_on, reply);
    if (cmd == "silent")
        return htk_sim_on_off(args, m->silent, reply);
    if (cmd == "calib" && args.size() >= 2 && args.size() <= 4) {
        static const struct {
            const char *word;
            htk_sim_outcome_t outcome;
        } outcomes[] = {{"success", HTK_SIM_SUCCESS}, {"fail", HTK_SIM_FAIL}, {"reject", HTK_SIM_REJECT},
                        {"never", HTK_SIM_NEVER}};
        for (auto &o : outcomes) {
            if (args[1] != o.word)
                continue;
            std::vector<uint8_t> script = {0, 50, 100};
            long err = 0;
            if (args.size() >= 3) {
                script.clear();
                std::istringstream in(args[2]);
                for (std::string item; std::getline(in, item, ',');) {
                    long p;
                    if (!parse_int(item, p) || p < 0 || p > 255) {
                        reply = HTK_SIM_USAGE;
                        return -1;
                    }
                    script.push_back((uint8_t)p);
                }
            }
            if (args.size() == 4 && (!parse_int(args[3], err) || err < 0 || err > 255)) {
                reply = HTK_SIM_USAGE;
                return -1;
            }
            m->outcome = o.outcome;
            m->script = script;
            m->script_error = (uint8_t)err;
            reply = "calib " + args[1];
            return 0;
        }
    }
    if (cmd == "busy" && args.size() == 3) {
        long type, quits;
        if (parse_int(args[1], type) && parse_int(args[2], quits) && type >= 1 && type <= 3 && quits >= 0) {
            m->busy = 1;
            m->type = (uint8_t)type;
            m->busy_quits = (int)quits;
            reply = "busy";
            return 0;
        }
    }
    if (cmd == "cmds" && args.size() == 1) {
        std::string list;
        for (uint8_t c : m->cmds)
            list += (list.empty() ? "" : ",") + std::to_string(c);
        reply = "polls=" + std::to_string(m->polls) + " bad=" + std::to_string(m->bad) + " cmds=" + list;
        return 0;
    }
    if (cmd == "clear" && args.size() == 1) {
        m->cmds.clear();
        m->polls = 0;
        m->bad = 0;
        reply = "cleared";
        return 0;
    }
    reply = HTK_SIM_USAGE;
    return -1;
}
