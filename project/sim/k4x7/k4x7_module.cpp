// The simulated K4X7 ground unit: answers every command of the module's table the
// way the module does. Its default values hold the bytes 0x0D, 0x0A, 0x11 and 0x13,
// which a line that is not fully raw would change or swallow.
#include "k4x7_module.h"

#include "k4x7.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// OSD info while the link is up: bitrate 4877 kbit/s (0D 13 00 00), distance 4362 m
// (0A 11), then channel, link, signal level 4, air 42 and ground 35 degrees.
static const uint32_t k4x7_module_bitrate = 0x130D;
static const uint16_t k4x7_module_distance = 0x110A;
static const int8_t k4x7_module_level = 4, k4x7_module_air_temp = 42, k4x7_module_ground_temp = 35;

static const char k4x7_module_air_product[10] = {'K', '4', 'X', '7', '-', 'A', 'I', 'R', 0x0D, 0x0A};
static const char k4x7_module_ground_product[10] = {'K', '4', 'X', '7', '-', 'G', 'N', 'D', 0, 0};
static const uint8_t k4x7_module_air_fw = 0x11, k4x7_module_ground_fw = 0x13;

static const uint8_t k4x7_module_air_id[16] = {0x4B, 0x34, 0x0D, 0x0A, 0x11, 0x13, 0x41, 0x31,
                                               0x00, 0x7F, 0x80, 0xFF, 0x0D, 0x0D, 0x0A, 0x0A};
static const uint8_t k4x7_module_ground_id[16] = {'G', 'N', 'D', '-', 0x13, 0x11, 0x0A, 0x0D,
                                                  '0', '1', '2', '3', 0, 0, 0, 0};

void k4x7_module_init(k4x7_module_t &m)
{
    m.channel = 5;
    m.mode = 1;
    m.power = 1;
    m.link_up = true;
    m.legacy = false;
}

static std::vector<uint8_t> k4x7_module_frame(uint8_t cmd, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out(data.size() + K4X7_FRAME_OVERHEAD);
    out.resize(k4x7_frame_build(cmd, data.data(), data.size(), out.data(), out.size()));
    return out;
}

static std::vector<uint8_t> k4x7_module_osd(const k4x7_module_t &m)
{
    uint32_t bitrate = m.link_up ? k4x7_module_bitrate : 0;
    uint16_t distance = m.link_up ? k4x7_module_distance : 0;
    std::vector<uint8_t> d = {(uint8_t)bitrate, (uint8_t)(bitrate >> 8), (uint8_t)(bitrate >> 16),
                              (uint8_t)(bitrate >> 24), (uint8_t)distance, (uint8_t)(distance >> 8),
                              m.channel, (uint8_t)(m.link_up ? 1 : 0),
                              (uint8_t)(m.link_up ? k4x7_module_level : 0),
                              (uint8_t)k4x7_module_air_temp, (uint8_t)k4x7_module_ground_temp};
    return d;
}

static std::vector<uint8_t> k4x7_module_levels(const k4x7_module_t &m)
{
    std::vector<uint8_t> d(K4X7_SIGNAL_LEVELS_LEN);
    for (int ch = 0; ch < K4X7_CHANNELS; ch++) {
        // Level per channel: the set channel strongest, the bytes 0x0A to 0x13 among them.
        d[ch] = (uint8_t)(0x0A + ch % 10);
        d[K4X7_CHANNELS + ch] = (uint8_t)(0x13 - ch % 10);
    }
    d[m.channel] = 0x50;
    d[K4X7_CHANNELS + m.channel] = 0x4D;
    return d;
}

std::vector<uint8_t> k4x7_module_answer(k4x7_module_t &m, uint8_t cmd, const uint8_t *data, size_t n)
{
    std::vector<uint8_t> d;
    switch (cmd) {
    case K4X7_CMD_OSD_INFO:
        d = k4x7_module_osd(m);
        break;
    case K4X7_CMD_VERSION:
        if (m.legacy) {
            d = {k4x7_module_air_fw, k4x7_module_ground_fw};
            break;
        }
        d.assign(22, 0);
        memcpy(d.data(), k4x7_module_air_product, 10);
        memcpy(d.data() + 10, k4x7_module_ground_product, 10);
        d[20] = k4x7_module_air_fw;
        d[21] = k4x7_module_ground_fw;
        break;
    case K4X7_CMD_DEVICE_ID:
        if (m.legacy) {
            // Older firmware: air id in bytes 0..15, ground id in 17..32; 16 and 33 unused.
            d.assign(34, 0);
            memcpy(d.data(), k4x7_module_air_id, 16);
            memcpy(d.data() + 17, k4x7_module_ground_id, 16);
            break;
        }
        // Air id in bytes 0..15, ground id in 18..33; 16, 17, 34, 35 unused.
        d.assign(36, 0);
        memcpy(d.data(), k4x7_module_air_id, 16);
        memcpy(d.data() + 18, k4x7_module_ground_id, 16);
        break;
    case K4X7_CMD_SIGNAL_LEVELS:
        d = k4x7_module_levels(m);
        break;
    case K4X7_CMD_SET_CHANNEL:
        if (n < 1 || data[0] >= K4X7_CHANNELS) {
            d = {1};
            break;
        }
        m.channel = data[0];
        m.mode = 1;
        d = {0};
        break;
    case K4X7_CMD_AUTO_CHANNEL:
        m.mode = 0;
        d = {0};
        break;
    case K4X7_CMD_CHANNEL_MODE:
        d = {m.mode};
        break;
    case K4X7_CMD_TX_POWER:
        d = {m.power};
        break;
    case K4X7_CMD_SET_POWER:
        if (n < 1 || data[0] > 2) {
            d = {1};
            break;
        }
        m.power = data[0];
        d = {0};
        break;
    default:
        return {}; // control frames (0x80) and unknown commands get no reply
    }
    return k4x7_module_frame((uint8_t)(cmd + 1), d);
}

std::string k4x7_module_describe(const k4x7_module_t &m)
{
    return "channel=" + std::to_string(m.channel) + " mode=" + (m.mode ? "manual" : "auto") +
           " power=" + std::to_string(m.power) + " link=" + (m.link_up ? "up" : "down") +
           (m.legacy ? " legacy=on" : "");
}

int k4x7_module_load(k4x7_module_t &m, const std::string &path)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return -1;
    unsigned channel = 0, power = 0;
    char mode[8] = "";
    int got = fscanf(f, "channel=%u mode=%7s power=%u", &channel, mode, &power);
    fclose(f);
    bool manual = strcmp(mode, "manual") == 0;
    if (got != 3 || channel >= K4X7_CHANNELS || power > 2 || (!manual && strcmp(mode, "auto") != 0))
        return -1;
    m.channel = (uint8_t)channel;
    m.mode = manual ? 1 : 0;
    m.power = (uint8_t)power;
    return 0;
}

int k4x7_module_save(const k4x7_module_t &m, const std::string &path)
{
    std::string tmp = path + ".tmp";
    FILE *f = fopen(tmp.c_str(), "w");
    if (!f)
        return -1;
    int ok = fprintf(f, "channel=%u mode=%s power=%u\n", (unsigned)m.channel, m.mode ? "manual" : "auto",
                     (unsigned)m.power) > 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
