// FPGA slave-SPI utility: the configuration commands, the status register's fields,
// the device check and the option values, apart from any I/O.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#define SSPI_DEFAULT_DEVICE "/dev/spidev1.0"
#define SSPI_DEFAULT_HZ 10000000u
#define SSPI_MIN_HZ 100000L
#define SSPI_MAX_HZ 135000000L
#define SSPI_GPIO_PROGRAMN 100
#define SSPI_GPIO_JTAG_EN 101
#define SSPI_IDCODE_LIFCL40 0x010F1043u
#define SSPI_IDCODE_MASK 0x0FFFFFFFu
#define SSPI_BUFSIZ_PATH "/sys/module/spidev/parameters/bufsiz"
#define SSPI_BUFSIZ_DEFAULT 4096L

enum sspi_command {
    SSPI_IDCODE = 0xE0,
    SSPI_USERCODE = 0xC0,
    SSPI_STATUS = 0x3C,
    SSPI_BUSY_CHECK = 0xF0,
    SSPI_LSC_REFRESH = 0x79,
    SSPI_ISC_ENABLE = 0xC6,
    SSPI_ISC_ERASE = 0x0E,
    SSPI_LSC_INIT_ADDRESS = 0x46,
    SSPI_LSC_BITSTREAM_BURST = 0x7A,
    SSPI_ISC_PROGRAM_DONE = 0x5E,
    SSPI_ISC_DISABLE = 0x26,
};

extern const uint8_t sspi_activation_key[5];

// The status register's fields.
struct sspi_status_t {
    int done, busy, fail, spim_fail, exec_err, invalid_cmd, initn, sspi_locked;
    unsigned bse_err;
};
sspi_status_t sspi_status_decode(uint64_t status);
// Name of a BSE_ERR value ("none", "CRC error", ... "reserved").
const char *sspi_bse_name(unsigned bse);

// True when the IDCODE names a LIFCL-40 (the top four version bits ignored).
bool sspi_idcode_ok(uint32_t idcode);
// Big-endian fields of a received frame.
uint32_t sspi_be32(const uint8_t *p);
uint64_t sspi_be64(const uint8_t *p);

// -f: a whole number in any C base within 100 kHz..135 MHz; 0 or -1.
int sspi_parse_clock(const char *text, unsigned &hz);
// -J: exactly "0" or "1"; 0 or -1.
int sspi_parse_level(const char *text, int &level);
// The spidev buffer size to configure for a burst (rounded up to 4096).
long sspi_bufsiz_advice(long burst);
// One dump line: "  %-6s [%2d]:" and " %02X" per byte, with a newline.
std::string sspi_hexdump_text(const char *label, const uint8_t *bytes, size_t len);
