// The K4X7 module's commands: one function each, one exchange under the port's
// mutex, the reply checked for its command and length before its data is used.
#include "k4x7.h"

#include <cstdio>
#include <cstring>

struct k4x7_command_t {
    uint8_t cmd;
    uint8_t min_length; // smallest length field accepted in the reply
    uint8_t buffer;     // receive buffer for the reply
};

static const k4x7_command_t k4x7_osd_info = {K4X7_CMD_OSD_INFO, 12, 32};
static const k4x7_command_t k4x7_version = {K4X7_CMD_VERSION, 3, 32};
static const k4x7_command_t k4x7_device_id = {K4X7_CMD_DEVICE_ID, 37, 64};
static const k4x7_command_t k4x7_signal_levels = {K4X7_CMD_SIGNAL_LEVELS, 39, 64};
static const k4x7_command_t k4x7_set_channel_cmd = {K4X7_CMD_SET_CHANNEL, 2, 16};
static const k4x7_command_t k4x7_auto_channel = {K4X7_CMD_AUTO_CHANNEL, 2, 16};
static const k4x7_command_t k4x7_channel_mode = {K4X7_CMD_CHANNEL_MODE, 2, 16};
static const k4x7_command_t k4x7_tx_power = {K4X7_CMD_TX_POWER, 2, 16};
static const k4x7_command_t k4x7_set_power_cmd = {K4X7_CMD_SET_POWER, 2, 16};

// Runs one exchange; 0 with *reply set, or the exchange's -1. buf must hold c.buffer bytes.
static int k4x7_exchange(k4x7_port_t *port, const k4x7_command_t &c, const uint8_t *arg, uint8_t *buf,
                         k4x7_frame_t *reply)
{
    uint8_t req[5];
    size_t len = k4x7_frame_build(c.cmd, arg, arg ? 1 : 0, req, sizeof req);
    pthread_mutex_lock(&port->lock);
    int rc = k4x7_transact(port, req, len, buf, c.buffer, reply);
    pthread_mutex_unlock(&port->lock);
    return rc;
}

static bool k4x7_reply_ok(const k4x7_command_t &c, const k4x7_frame_t &reply)
{
    return reply.cmd == c.cmd + 1 && reply.data && reply.length >= c.min_length;
}

// Commands that answer one data byte.
static int k4x7_byte_command(k4x7_port_t *port, const k4x7_command_t &c, const uint8_t *arg, uint8_t *value)
{
    uint8_t buf[16];
    k4x7_frame_t reply;
    if (!port || k4x7_exchange(port, c, arg, buf, &reply) < 0 || !k4x7_reply_ok(c, reply))
        return -1;
    if (value)
        *value = reply.data[0];
    return 0;
}

int k4x7_get_osd_info(k4x7_port_t *port, uint8_t osd[K4X7_OSD_INFO_LEN])
{
    uint8_t buf[32];
    k4x7_frame_t reply;
    if (!port || !osd || k4x7_exchange(port, k4x7_osd_info, nullptr, buf, &reply) < 0 ||
        !k4x7_reply_ok(k4x7_osd_info, reply))
        return -1;
    memcpy(osd, reply.data, K4X7_OSD_INFO_LEN);
    return 0;
}

int k4x7_get_version(k4x7_port_t *port, k4x7_version_t *version)
{
    if (!version)
        return -1;
    memset(version, 0, sizeof *version);
    uint8_t buf[32];
    k4x7_frame_t reply;
    if (!port || k4x7_exchange(port, k4x7_version, nullptr, buf, &reply) < 0 || !k4x7_reply_ok(k4x7_version, reply))
        return -1;
    if (reply.length >= 23) {
        memcpy(version->air_product, reply.data, 10);
        memcpy(version->ground_product, reply.data + 10, 10);
        version->air_fw = reply.data[20];
        version->ground_fw = reply.data[21];
    } else {
        version->air_fw = reply.data[0];
        version->ground_fw = reply.data[1];
    }
    return 0;
}

int k4x7_get_device_id(k4x7_port_t *port, k4x7_device_id_t *ids)
{
    uint8_t buf[64];
    k4x7_frame_t reply;
    if (!port || !ids || k4x7_exchange(port, k4x7_device_id, nullptr, buf, &reply) < 0 ||
        !k4x7_reply_ok(k4x7_device_id, reply))
        return -1;
    memset(ids, 0, sizeof *ids);
    memcpy(ids->air_id, reply.data, 16);
    memcpy(ids->ground_id, reply.data + 18, 16);
    return 0;
}

int k4x7_get_signal_levels(k4x7_port_t *port, uint8_t levels[K4X7_SIGNAL_LEVELS_LEN])
{
    uint8_t buf[64];
    k4x7_frame_t reply;
    if (!port || !levels || k4x7_exchange(port, k4x7_signal_levels, nullptr, buf, &reply) < 0 ||
        !k4x7_reply_ok(k4x7_signal_levels, reply))
        return -1;
    memcpy(levels, reply.data, K4X7_SIGNAL_LEVELS_LEN);
    return 0;
}

int k4x7_set_channel(k4x7_port_t *port, int channel, uint8_t *status)
{
    uint8_t arg = (uint8_t)(channel & 0xFF);
    return k4x7_byte_command(port, k4x7_set_channel_cmd, &arg, status);
}

int k4x7_set_auto_channel(k4x7_port_t *port, uint8_t *status)
{
    return k4x7_byte_command(port, k4x7_auto_channel, nullptr, status);
}

int k4x7_get_channel_mode(k4x7_port_t *port, uint8_t *mode)
{
    if (!mode)
        return -1;
    return k4x7_byte_command(port, k4x7_channel_mode, nullptr, mode);
}

int k4x7_set_power(k4x7_port_t *port, int level, uint8_t *status)
{
    uint8_t arg = (uint8_t)(level & 0xFF);
    return k4x7_byte_command(port, k4x7_set_power_cmd, &arg, status);
}

int k4x7_get_tx_power(k4x7_port_t *port, uint8_t *power)
{
    if (!port || !power)
        return -1;
    uint8_t buf[16];
    k4x7_frame_t reply;
    int rc = k4x7_exchange(port, k4x7_tx_power, nullptr, buf, &reply);
    if (rc < 0) {
        fprintf(stderr, "[K4X7] get_tx_power: transact failed ret=%d\n", rc);
        return -1;
    }
    if (reply.cmd != K4X7_CMD_TX_POWER + 1) {
        fprintf(stderr, "[K4X7] get_tx_power: unexpected cmd=0x%02X (expected 0x%02X)\n", reply.cmd,
                K4X7_CMD_TX_POWER + 1);
        return -1;
    }
    if (!k4x7_reply_ok(k4x7_tx_power, reply)) {
        fprintf(stderr, "[K4X7] get_tx_power: bad response data=%p length=%d\n", (const void *)reply.data,
                reply.length);
        return -1;
    }
    *power = reply.data[0];
    return 0;
}
