// ROM loader packets of the ESP8285 update: SLIP framing both ways, the command
// header, the FLASH_DATA block with its checksum, reply acceptance and progress steps.
#include "esp_ota.h"

#include <cstring>

std::vector<uint8_t> slip_encode(const uint8_t *packet, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n + n / 8 + 2);
    out.push_back(ESP_SLIP_END);
    for (size_t i = 0; i < n; i++) {
        if (packet[i] == ESP_SLIP_END) {
            out.push_back(ESP_SLIP_ESC);
            out.push_back(ESP_SLIP_ESC_END);
        } else if (packet[i] == ESP_SLIP_ESC) {
            out.push_back(ESP_SLIP_ESC);
            out.push_back(ESP_SLIP_ESC_ESC);
        } else {
            out.push_back(packet[i]);
        }
    }
    out.push_back(ESP_SLIP_END);
    return out;
}

void slip_decoder_reset(slip_decoder_t *d, size_t keep)
{
    d->len = 0;
    d->keep = keep < sizeof d->buf ? keep : sizeof d->buf;
    d->in_frame = false;
    d->escape = false;
}

int slip_decoder_feed(slip_decoder_t *d, uint8_t byte)
{
    if (byte == ESP_SLIP_END) {
        d->escape = false;
        if (d->in_frame && d->len > 0) {
            d->in_frame = false;
            return 1;
        }
        d->in_frame = true; // a frame starts (or an empty one restarts)
        d->len = 0;
        return 0;
    }
    if (!d->in_frame)
        return 0; // bytes before the first 0xC0
    if (d->escape) {
        d->escape = false;
        byte = byte == ESP_SLIP_ESC_END ? ESP_SLIP_END : byte == ESP_SLIP_ESC_ESC ? ESP_SLIP_ESC : byte;
    } else if (byte == ESP_SLIP_ESC) {
        d->escape = true;
        return 0;
    }
    if (d->len < d->keep)
        d->buf[d->len++] = byte;
    return 0;
}

static void esp_put_u16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

static void esp_put_u32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(x >> (8 * i)));
}

std::vector<uint8_t> esp_rom_command(uint8_t cmd, const uint8_t *data, size_t n, uint32_t checksum)
{
    std::vector<uint8_t> p;
    p.reserve(ESP_ROM_HEADER_LEN + n);
    p.push_back(ESP_DIR_REQUEST);
    p.push_back(cmd);
    esp_put_u16(p, (uint16_t)n);
    esp_put_u32(p, checksum);
    p.insert(p.end(), data, data + n);
    return p;
}

uint32_t esp_rom_checksum(const uint8_t *bytes, size_t n)
{
    uint8_t sum = ESP_CHECKSUM_SEED;
    for (size_t i = 0; i < n; i++)
        sum ^= bytes[i];
    return sum;
}

std::vector<uint8_t> esp_rom_flash_data(uint32_t seq, const uint8_t *image, size_t n)
{
    std::vector<uint8_t> data;
    data.reserve(16 + ESP_FLASH_BLOCK);
    esp_put_u32(data, ESP_FLASH_BLOCK);
    esp_put_u32(data, seq);
    esp_put_u32(data, 0);
    esp_put_u32(data, 0);
    data.insert(data.end(), image, image + n);
    data.resize(16 + ESP_FLASH_BLOCK, 0xFF);
    // The loader checks every byte it receives, the padding included.
    uint32_t sum = esp_rom_checksum(data.data() + 16, ESP_FLASH_BLOCK);
    return esp_rom_command(ESP_CMD_FLASH_DATA, data.data(), data.size(), sum);
}

int esp_rom_reply_check(const uint8_t *reply, size_t n, uint8_t cmd, uint8_t *status, uint8_t *err)
{
    *status = *err = 0;
    if (n < ESP_ROM_HEADER_LEN || reply[0] != ESP_DIR_RESPONSE || reply[1] != cmd)
        return -1;
    if (n < ESP_ROM_HEADER_LEN + 2)
        return 0;
    *status = reply[n - 2];
    *err = reply[n - 1];
    return *status == 0 ? 0 : -1;
}

int esp_rom_progress_step(long size)
{
    return size >= 19457 ? (int)((size + 1023) / 20480) : 1;
}
