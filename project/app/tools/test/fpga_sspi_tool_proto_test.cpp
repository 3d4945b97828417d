// FPGA slave-SPI utility apart from the port: status fields from hand-built register
// bytes, BSE names, the device check, the option values and the dump lines.
#include "fpga_sspi_tool_proto.h"

#include <gtest/gtest.h>

TEST(FpgaSspiProto, StatusFieldsFromTheRegisterBits)
{
    // DONE(8) FAIL(13) SPIm_FAIL(23) BSE=3(24..27) EXEC_ERR(28) INVALID_CMD(30) INITN(44) SSPI_LOCKED(53)
    const uint8_t raw[8] = {0x00, 0x20, 0x10, 0x00, 0x53, 0x80, 0x21, 0x00};
    sspi_status_t st = sspi_status_decode(sspi_be64(raw));
    EXPECT_EQ(1, st.done);
    EXPECT_EQ(0, st.busy);
    EXPECT_EQ(1, st.fail);
    EXPECT_EQ(1, st.spim_fail);
    EXPECT_EQ(3u, st.bse_err);
    EXPECT_EQ(1, st.exec_err);
    EXPECT_EQ(1, st.invalid_cmd);
    EXPECT_EQ(1, st.initn);
    EXPECT_EQ(1, st.sspi_locked);
    EXPECT_EQ(1, sspi_status_decode(1ull << 12).busy);
    EXPECT_EQ(0, sspi_status_decode(1ull << 12).done);
}

TEST(FpgaSspiProto, BseNames)
{
    const char *want[16] = {"none",       "ID error",         "CMD error",   "CRC error", "preamble error",
                            "ABRT error", "OVFL error",       "SDM error",   "auth error", "auth setup error",
                            "BSE timeout", "reserved",        "reserved",    "reserved",  "reserved",
                            "reserved"};
    for (unsigned v = 0; v < 16; v++)
        EXPECT_STREQ(want[v], sspi_bse_name(v)) << v;
}

TEST(FpgaSspiProto, DeviceCheckIgnoresTheVersionNibble)
{
    const struct { uint32_t id; bool ok; } cases[] = {
        {0x010F1043, true}, {0x110F1043, true}, {0xF10F1043, true},
        {0x010F1042, false}, {0xFFFFFFFF, false}, {0, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.ok, sspi_idcode_ok(c.id)) << std::hex << c.id;
    const uint8_t be[4] = {0x11, 0x0F, 0x10, 0x43};
    EXPECT_EQ(0x110F1043u, sspi_be32(be));
}

TEST(FpgaSspiProto, ClockAndLevelOptions)
{
    const struct { const char *text; int rc; unsigned hz; } clocks[] = {
        {"100000", 0, 100000},       {"135000000", 0, 135000000}, {"0x989680", 0, 10000000},
        {"01000000", 0, 262144},     {"99999", -1, 0},            {"135000001", -1, 0},
        {"10M", -1, 0},              {"", -1, 0},                 {"-1000000", -1, 0},
        {"99999999999999999999", -1, 0},
    };
    for (auto &c : clocks) {
        unsigned hz = 7;
        EXPECT_EQ(c.rc, sspi_parse_clock(c.text, hz)) << c.text;
        EXPECT_EQ(c.rc == 0 ? c.hz : 7u, hz) << c.text;
    }
    const struct { const char *text; int rc; int level; } levels[] = {
        {"0", 0, 0}, {"1", 0, 1}, {"2", -1, 0}, {"01", -1, 0}, {"", -1, 0}, {"1 ", -1, 0},
    };
    for (auto &l : levels) {
        int level = -1;
        EXPECT_EQ(l.rc, sspi_parse_level(l.text, level)) << l.text;
        EXPECT_EQ(l.rc == 0 ? l.level : -1, level) << l.text;
    }
}

TEST(FpgaSspiProto, BufsizAdviceAndDumpLine)
{
    EXPECT_EQ(200704, sspi_bufsiz_advice(200004));
    EXPECT_EQ(4096, sspi_bufsiz_advice(4096));
    EXPECT_EQ(8192, sspi_bufsiz_advice(4097));
    const uint8_t b[5] = {0xFF, 0xA4, 0xC6, 0xF4, 0x8A};
    EXPECT_EQ("  key TX [ 5]: FF A4 C6 F4 8A\n", sspi_hexdump_text("key TX", b, 5));
    EXPECT_EQ("  TX     [ 2]: FF A4\n", sspi_hexdump_text("TX", b, 2));
    EXPECT_EQ(0, memcmp(b, sspi_activation_key, 5));
}
