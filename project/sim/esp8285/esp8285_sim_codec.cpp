// SLIP framing, the ROM loader's checksum and the CRSF frame with its CRC-8, as the
// simulated ESP8285 speaks them.
#include "esp8285_sim_codec.h"

// Converts between packets or channel values and the bytes on the wire. Apart from the decoder's
// struct, which the caller owns and passes in for each byte, no state is kept between calls. The
// encoder turns a packet C0 01 into C0 DB DC 01 C0, and the decoder reverses this one byte at a
// time.
esp_sim_bytes_t esp_sim_slip_encode(const uint8_t *packet, size_t n)
{
    esp_sim_bytes_t out = {ESP_SIM_SLIP_END};
    for (size_t i = 0; i < n; i++) {
        if (packet[i] == ESP_SIM_SLIP_END)
            out.insert(out.end(), {ESP_SIM_SLIP_ESC, ESP_SIM_SLIP_ESC_END});
        else if (packet[i] == ESP_SIM_SLIP_ESC)
            out.insert(out.end(), {ESP_SIM_SLIP_ESC, ESP_SIM_SLIP_ESC_ESC});
        else
            out.push_back(packet[i]);
    }
    out.push_back(ESP_SIM_SLIP_END);
    return out;
}

void esp_sim_slip_reset(esp_sim_slip_t *s)
{
    s->in_packet = false;
    s->escape = false;
    s->ready = false;
    s->packet.clear();
}

bool esp_sim_slip_feed(esp_sim_slip_t *s, uint8_t byte)
{
    if (s->ready) { // the packet handed out last time is done with
        s->packet.clear();
        s->ready = false;
    }
    if (byte == ESP_SIM_SLIP_END) {
        // An END closes one packet and opens the next, so two in a row enclose nothing and report
        // nothing. It also cancels a pending escape.
        s->ready = s->in_packet && !s->packet.empty();
        s->in_packet = true;
        s->escape = false;
        if (!s->ready)
            s->packet.clear();
        return s->ready;
    }
    if (!s->in_packet)
        return false;
    if (s->escape) {
        s->escape = false;
        if (byte == ESP_SIM_SLIP_ESC_END)
            byte = ESP_SIM_SLIP_END;
        else if (byte == ESP_SIM_SLIP_ESC_ESC)
            byte = ESP_SIM_SLIP_ESC;
    } else if (byte == ESP_SIM_SLIP_ESC) {
        s->escape = true;
        return false;
    }
    if (s->packet.size() < ESP_SIM_SLIP_MAX)
        s->packet.push_back(byte);
    return false;
}

uint8_t esp_sim_checksum(const uint8_t *data, size_t n)
{
    uint8_t sum = ESP_SIM_CHECKSUM_SEED;
    for (size_t i = 0; i < n; i++)
        sum ^= data[i];
    return sum;
}

uint8_t esp_sim_crsf_crc8(const uint8_t *data, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (uint8_t)((crc & 0x80) ? (crc << 1) ^ 0xD5 : crc << 1);
    }
    return crc;
}

esp_sim_bytes_t esp_sim_crsf_rc_frame(const uint16_t ch[ESP_SIM_CRSF_CHANNELS])
{
    esp_sim_bytes_t f = {ESP_SIM_CRSF_SYNC, 24, ESP_SIM_CRSF_TYPE_RC};
    uint32_t bits = 0;
    int have = 0;
    for (int i = 0; i < ESP_SIM_CRSF_CHANNELS; i++) {
        bits |= (uint32_t)(ch[i] & 0x7FF) << have;
        // Up to 7 bits wait from the channel before, so at most 18 are held. Two channels at 992
        // start with bytes E0 03, and 16 channels fill exactly 22 bytes with no bits left over.
        for (have += 11; have >= 8; have -= 8) {
            f.push_back((uint8_t)bits);
            bits >>= 8;
        }
    }
    f.push_back(esp_sim_crsf_crc8(f.data() + 2, f.size() - 2));
    return f;
}
