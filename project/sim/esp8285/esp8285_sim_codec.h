// The simulated ESP8285's own wire rules, written from the published protocols and
// kept apart from the goggles' radio-bridge code: SLIP framing (RFC 1055) and the
// ROM loader's data checksum and packet numbers, and the CRSF RC channels frame with
// its CRC-8 (polynomial 0xD5).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#define ESP_SIM_SLIP_END 0xC0
#define ESP_SIM_SLIP_ESC 0xDB
#define ESP_SIM_SLIP_ESC_END 0xDC
#define ESP_SIM_SLIP_ESC_ESC 0xDD
#define ESP_SIM_SLIP_MAX 8192 // bytes kept of one packet; the rest is dropped

// ROM loader packets: direction, command, u16 data length, u32 checksum, data.
#define ESP_SIM_ROM_BAUD 115200
#define ESP_SIM_ROM_HEADER_LEN 8
#define ESP_SIM_DIR_REQUEST 0x00
#define ESP_SIM_DIR_RESPONSE 0x01
#define ESP_SIM_CMD_FLASH_BEGIN 0x02
#define ESP_SIM_CMD_FLASH_DATA 0x03
#define ESP_SIM_CMD_FLASH_END 0x04
#define ESP_SIM_CMD_SYNC 0x08
#define ESP_SIM_CHECKSUM_SEED 0xEF

#define ESP_SIM_CRSF_DEVICE "/dev/ttyS6"
#define ESP_SIM_CRSF_BAUD 420000
#define ESP_SIM_CRSF_SYNC 0xC8
#define ESP_SIM_CRSF_TYPE_RC 0x16
#define ESP_SIM_CRSF_CHANNELS 16
#define ESP_SIM_CRSF_CH_MIN 172
#define ESP_SIM_CRSF_CH_MID 992
#define ESP_SIM_CRSF_CH_MAX 1811

typedef std::vector<uint8_t> esp_sim_bytes_t;

// One packet between two END bytes, END and ESC escaped.
esp_sim_bytes_t esp_sim_slip_encode(const uint8_t *packet, size_t n);

typedef struct {
    bool in_packet; // an END was seen
    bool escape;    // the byte before was ESC
    bool ready;     // packet holds a finished packet, cleared at the next byte
    esp_sim_bytes_t packet;
} esp_sim_slip_t;

void esp_sim_slip_reset(esp_sim_slip_t *s);
// One received byte; true when it ended a non-empty packet, which is then in s->packet
// (until the next byte). Bytes before the first END are line noise.
bool esp_sim_slip_feed(esp_sim_slip_t *s, uint8_t byte);

// The loader's data checksum: 0xEF XOR-ed with every byte.
uint8_t esp_sim_checksum(const uint8_t *data, size_t n);

// CRSF's CRC-8: polynomial 0xD5, initial value 0, most significant bit first.
uint8_t esp_sim_crsf_crc8(const uint8_t *data, size_t n);
// An RC channels frame: sync, length 24, type, 16 channels of 11 bits packed least
// significant bit first, CRC over type and payload.
esp_sim_bytes_t esp_sim_crsf_rc_frame(const uint16_t ch[ESP_SIM_CRSF_CHANNELS]);
