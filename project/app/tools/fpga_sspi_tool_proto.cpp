// FPGA slave-SPI utility: the status register's fields and BSE names, the LIFCL-40
// device check, the -f and -J values and the TX/RX dump lines.
#include "fpga_sspi_tool_proto.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The slave-SPI activation key of the FPGA family, as published in the FPGA maker's
// "sysCONFIG User Guide for Nexus Platform" (slave SPI port activation): the port
// answers nothing after a PROGRAMN pulse until these five bytes went out once.
const uint8_t sspi_activation_key[5] = {0xFF, 0xA4, 0xC6, 0xF4, 0x8A};

sspi_status_t sspi_status_decode(uint64_t s)
{
    sspi_status_t st;
    st.done = (int)(s >> 8 & 1);
    st.busy = (int)(s >> 12 & 1);
    st.fail = (int)(s >> 13 & 1);
    st.spim_fail = (int)(s >> 23 & 1);
    st.bse_err = (unsigned)(s >> 24 & 15);
    st.exec_err = (int)(s >> 28 & 1);
    st.invalid_cmd = (int)(s >> 30 & 1);
    st.initn = (int)(s >> 44 & 1);
    st.sspi_locked = (int)(s >> 53 & 1);
    return st;
}

const char *sspi_bse_name(unsigned bse)
{
    static const char *const names[] = {"none",        "ID error",         "CMD error", "CRC error",
                                        "preamble error", "ABRT error",    "OVFL error", "SDM error",
                                        "auth error",  "auth setup error", "BSE timeout"};
    return bse < sizeof names / sizeof names[0] ? names[bse] : "reserved";
}

bool sspi_idcode_ok(uint32_t idcode) { return (idcode & SSPI_IDCODE_MASK) == SSPI_IDCODE_LIFCL40; }

uint32_t sspi_be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint64_t sspi_be64(const uint8_t *p) { return (uint64_t)sspi_be32(p) << 32 | sspi_be32(p + 4); }

int sspi_parse_clock(const char *text, unsigned &hz)
{
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 0);
    if (!*text || *end || errno || v < SSPI_MIN_HZ || v > SSPI_MAX_HZ)
        return -1;
    hz = (unsigned)v;
    return 0;
}

int sspi_parse_level(const char *text, int &level)
{
    if (strcmp(text, "0") != 0 && strcmp(text, "1") != 0)
        return -1;
    level = text[0] - '0';
    return 0;
}

long sspi_bufsiz_advice(long burst) { return (burst + 4095) / 4096 * 4096; }

std::string sspi_hexdump_text(const char *label, const uint8_t *bytes, size_t len)
{
    char head[32];
    snprintf(head, sizeof head, "  %-6s [%2d]:", label, (int)len);
    std::string out = head;
    for (size_t i = 0; i < len; i++) {
        char b[4];
        snprintf(b, sizeof b, " %02X", bytes[i]);
        out += b;
    }
    return out + "\n";
}
