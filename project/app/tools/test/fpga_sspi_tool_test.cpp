// fpga_sspi_tool against the simulated configuration port: identify, status, usercode,
// programming and read-back, loopback, the GPIO lines in the board's files, the option
// checks and the failure paths.
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#define TRACE "/board/.frame/fpga_spi.trace"
#define SRAM "/board/.frame/fpga_sram.bin"
#define BUFSIZ_NODE "/sys/module/spidev/parameters/bufsiz"
#define GPIO "/sys/class/gpio"

struct ToolRun {
    int rc;
    std::string out, err;
};

static ToolRun tool(const std::string &args)
{
    ToolRun r;
    r.rc = tk_sh("fpga_sspi_tool " + args + " 2>/tmp/sspi.err", &r.out);
    r.err = tk_read_file("/tmp/sspi.err");
    return r;
}

// A bitstream: the sync preamble, then size - 4 bytes of pattern.
static std::string bitstream(size_t size, bool preamble = true)
{
    std::string b = preamble ? std::string("\xFF\xFF\xBD\xB3", 4) : std::string(4, '\0');
    for (size_t i = 4; i < size; i++)
        b += (char)(i * 31 + 7);
    return b;
}

// Lines of the trace in order; true when each needle appears after the one before.
static bool trace_in_order(const std::vector<std::string> &needles)
{
    std::string t = tk_read_file(TRACE);
    size_t at = 0;
    for (const std::string &n : needles) {
        at = t.find(n + "\n", at);
        if (at == std::string::npos)
            return false;
        at += n.size();
    }
    return true;
}

class FpgaSspiTool : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tk_start({"fpga_spi_sim"}, "/var/log/fpga_spi_sim.out");
        ASSERT_TRUE(tk_wait_path("/board/.frame/fpga.sock"));
        struct stat st;
        for (int i = 0; i < 300 && !(stat("/dev/spidev1.0", &st) == 0 && S_ISSOCK(st.st_mode)); i++)
            usleep(50000);
        ASSERT_TRUE(S_ISSOCK(st.st_mode));
    }
    void SetUp() override
    {
        ASSERT_EQ(0u, tk_board("fpga reset").rfind("OK", 0));
        tk_write_file(BUFSIZ_NODE, "4096\n");
        tk_write_file(GPIO "/gpio101/value", "0\n");
    }
    void board(const std::string &cmd) { ASSERT_EQ(0u, tk_board("fpga " + cmd).rfind("OK", 0)) << cmd; }
};

TEST_F(FpgaSspiTool, HelpAndOptionChecks)
{
    ToolRun h = tool("-h");
    EXPECT_EQ(0, h.rc);
    EXPECT_EQ(0u, h.out.find("Lattice CrossLink-NX (LIFCL-40) Slave-SPI utility\nUsage:\n"
                             "  fpga_sspi_tool                     Read IDCODE (default)\n"));
    EXPECT_NE(std::string::npos, h.out.find("  -D <dev>   SPI device   (default /dev/spidev1.0)\n"
                                            "  -f <Hz>    SPI clock Hz (default 10000000)\n"
                                            "  -J <0|1>   Drive JTAG_EN (gpio101) once before SPI access.\n"));
    EXPECT_NE(std::string::npos, h.out.find("  -r         Pulse PROGRAMN (gpio100) LOW -> HIGH before SPI access.\n"));
    EXPECT_NE(std::string::npos,
              h.out.find("\nDiagnostics:\n  fpga_sspi_tool -J 0 -f 1000000 -v -c   # slow clock (1 MHz)\n"
                         "  fpga_sspi_tool -L                      # SoC SPI loopback self-test\n"));

    const struct { const char *args; const char *err; } bad[] = {
        {"-f 99999", "bad -f value '99999' (100kHz..135MHz)\n"},
        {"-f 135000001", "bad -f value '135000001' (100kHz..135MHz)\n"},
        {"-f 10M", "bad -f value '10M' (100kHz..135MHz)\n"},
        {"-J 2", "bad -J value '2' (expect 0 or 1)\n"},
        {"-x", "Lattice CrossLink-NX (LIFCL-40) Slave-SPI utility\n"},
    };
    for (auto &b : bad) {
        ToolRun r = tool(b.args);
        EXPECT_EQ(1, r.rc) << b.args;
        EXPECT_NE(std::string::npos, r.err.find(b.err)) << b.args << ": " << r.err;
    }
    EXPECT_EQ("", tk_read_file(TRACE)); // none of them touched the port
}

TEST_F(FpgaSspiTool, IdcodeWithPulseThenWithoutKeepsWorking)
{
    ToolRun r = tool("-J 0 -r -v -c");
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("[gpio] JTAG_EN (gpio101) = 0\n"
                                            "[gpio] PROGRAMN (gpio100) pulse: LOW 200ms -> HIGH, wait 1s\n"
                                            "[spi] /dev/spidev1.0 mode=0 bits=8 speed=10000000 Hz\n"
                                            "  key TX [ 5]: FF A4 C6 F4 8A\n"));
    EXPECT_NE(std::string::npos, r.out.find("  cmd TX [ 8]: E0 00 00 00 00 00 00 00\n"
                                            "  cmd RX [ 8]: FF FF FF FF 01 0F 10 43\n"
                                            "IDCODE = 0x010F1043 (LIFCL-40 compatible)\n"));
    EXPECT_TRUE(trace_in_order({"PROGRAMN high", "speed 10000000", "key", "cmd E0 00"}));
    EXPECT_EQ("1", tk_read_file(GPIO "/gpio100/value"));
    EXPECT_EQ("out", tk_read_file(GPIO "/gpio100/direction"));
    EXPECT_EQ("0", tk_read_file(GPIO "/gpio101/value"));

    // A later run without -r sends the key again before its first command.
    board("idcode 0x110F1043");
    r = tool("-f 1000000 -c");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("IDCODE = 0x110F1043 (LIFCL-40 compatible)\n", r.out);
    EXPECT_NE(std::string::npos, tk_board("fpga state").find("keys=2 pulses=1"));
    EXPECT_TRUE(trace_in_order({"key", "cmd E0 00", "speed 1000000", "key", "cmd E0 00"}));
}

TEST_F(FpgaSspiTool, UnknownDevicesAndTheirHints)
{
    const struct { const char *setup; const char *args; const char *out; } cases[] = {
        {"fail none", "-K -c",
         "IDCODE = 0xFFFFFFFF (no/unknown device)\n\n--- hints ---\n  All-1s: MISO floats or FPGA silent.\n"
         "    * Check FPGA VCC / POR / INITN.\n    * Check MISO wire to FPGA SO.\n"
         "    * Check CFG straps set to Slave SPI.\n    * Confirm JTAG_EN is at the board's SSPI-enable level.\n"},
        {"miso zero", "-c", "IDCODE = 0x00000000 (no/unknown device)\n\n--- hints ---\n"
                            "  All-0s: MISO pulled low / FPGA drives 0.\n"},
        {"idcode 0x012C0043", "-c", "IDCODE = 0x012C0043 (no/unknown device)\n\n--- hints ---\n"
                                    "  Unexpected value. Expected LIFCL-40 = 0x010F1043 (mask 0x0FFFFFFF).\n"},
        {"fail key", "-c", nullptr},
    };
    for (auto &c : cases) {
        SetUp();
        board(c.setup);
        ToolRun r = tool(c.args);
        EXPECT_EQ(1, r.rc) << c.setup;
        EXPECT_EQ(c.out ? c.out : cases[0].out, r.out) << c.setup;
    }
    // -K sent no key at all.
    SetUp();
    tool("-K -c");
    EXPECT_EQ(std::string::npos, tk_read_file(TRACE).find("key"));
}

TEST_F(FpgaSspiTool, JtagEnLevelSelectsTheSlavePort)
{
    tk_write_file(GPIO "/gpio101/value", "1\n");
    ToolRun r = tool("-c");
    EXPECT_EQ(1, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("IDCODE = 0xFFFFFFFF"));
    r = tool("-J 0 -c");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("0", tk_read_file(GPIO "/gpio101/value"));
    EXPECT_EQ("out", tk_read_file(GPIO "/gpio101/direction"));
}

TEST_F(FpgaSspiTool, StatusAndUsercode)
{
    ToolRun r = tool("-s");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("STATUS = 0x0000100000000100\n  DONE=1  BUSY=0  FAIL=0  INITN=1  SSPI_LOCKED=0\n"
              "  SPIm_FAIL=0  EXEC_ERR=0  INVALID_CMD=0  BSE_ERR=0 (none)\n",
              r.out);
    board("usercode 0xCAFE0001");
    r = tool("-u");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("USERCODE = 0xCAFE0001\n", r.out);
}

TEST_F(FpgaSspiTool, ProgramsTheBitstreamAndTheFpgaKeepsIt)
{
    tk_write_file(BUFSIZ_NODE, "262144\n");
    std::string bits = bitstream(200000);
    tk_write_file("/tmp/design.bit", bits);
    ToolRun r = tool("-J 0 -p /tmp/design.bit");
    EXPECT_EQ(0, r.rc) << r.out << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("Bitstream: /tmp/design.bit (200000 bytes)\n[1/7] IDCODE = 0x010F1043 OK\n"
                         "[1b] LSC_REFRESH (soft PROGRAMN toggle)\n[2/7] ISC_ENABLE\n[3/7] ISC_ERASE\n"
                         "[4/7] LSC_INIT_ADDRESS\n"
                         "[5/7] LSC_BITSTREAM_BURST (200000 bytes, need bufsiz>=200004, have 262144)\n"
                         "[6/7] ISC_PROGRAM_DONE\n[7/7] ISC_DISABLE\n"
                         "STATUS = 0x0000100000000100  DONE=1 FAIL=0 BSE=0 (none)\n"));
    EXPECT_EQ(bits, tk_read_file(SRAM));
    EXPECT_TRUE(trace_in_order({"PROGRAMN high", "key", "cmd E0 00", "cmd 79 00", "cmd C6 00", "cmd 0E 01",
                                "cmd 46 00", "cmd 7A len=200004", "cmd 5E 00", "cmd 26 00", "cmd 3C 00"}));
    EXPECT_NE(std::string::npos, tk_board("fpga state").find("keys=1 pulses=1"));
    EXPECT_EQ("1", tk_read_file(GPIO "/gpio100/value"));

    // The design stays loaded: a status read without a pulse still sees DONE.
    r = tool("-s");
    EXPECT_NE(std::string::npos, r.out.find("DONE=1  BUSY=0  FAIL=0"));
}

TEST_F(FpgaSspiTool, ProgrammingFailures)
{
    tk_write_file(BUFSIZ_NODE, "65536\n");
    tk_write_file("/tmp/good.bit", bitstream(3000));
    tk_write_file("/tmp/bad.bit", bitstream(3000, false));
    const struct { const char *setup; const char *file; const char *out; const char *err; } cases[] = {
        {"fail none", "/tmp/bad.bit", "STATUS = 0x0000000004002000  DONE=0 FAIL=1 BSE=4 (preamble error)\n", ""},
        {"fail crc", "/tmp/good.bit", "DONE=0 FAIL=1 BSE=3 (CRC error)\n", ""},
        {"fail busy", "/tmp/good.bit", "[2/7] ISC_ENABLE\n", "BUSY timeout after 1000 ms (last rx=0x80)\n"},
        {"fail abort", "/tmp/good.bit", "[3/7] ISC_ERASE\n",
         "BUSY poll: MISO stuck at 0xFF for ~500 ms.\nFPGA stopped responding on SSPI (likely bitstream abort\n"
         "or FPGA entered a state that deactivated SSPI).\n"},
        {"fail xfer", "/tmp/good.bit", "", "SPI_IOC_MESSAGE (5 bytes): Input/output error\n"},
        // A failed check after the burst is a failure, not the released-port case.
        {"fail post", "/tmp/good.bit", "[5/7] LSC_BITSTREAM_BURST", "SPI_IOC_MESSAGE (5 bytes): Input/output error\n"},
        {"fail setup", "/tmp/good.bit", "", "spidev ioctl: Invalid argument\n"},
        {"fail none", "/tmp/missing.bit", "", "stat /tmp/missing.bit: No such file or directory\n"},
    };
    for (auto &c : cases) {
        SetUp();
        tk_write_file(BUFSIZ_NODE, "65536\n");
        board(c.setup);
        ToolRun r = tool(std::string("-p ") + c.file);
        EXPECT_EQ(1, r.rc) << c.setup;
        EXPECT_NE(std::string::npos, r.out.find(c.out)) << c.setup << ": " << r.out;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.setup << ": " << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("[post]")) << c.setup;
    }
}

TEST_F(FpgaSspiTool, BurstLargerThanTheSpidevBuffer)
{
    tk_write_file("/tmp/big.bit", bitstream(200000));
    ToolRun r = tool("-p /tmp/big.bit");
    EXPECT_EQ(1, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("[5/7] LSC_BITSTREAM_BURST (200000 bytes, need bufsiz>=200004, have 4096)\n"));
    EXPECT_EQ("ERROR: spidev bufsiz=4096 is smaller than required 200004.\n"
              "       Bump it by adding 'spidev.bufsiz=200704' (or larger)\n"
              "       to the kernel command line and rebooting.\n",
              r.err);
    EXPECT_EQ(std::string::npos, tk_read_file(TRACE).find("cmd 7A"));
}

TEST_F(FpgaSspiTool, DesignThatReleasesTheSlavePortAndSkippedKey)
{
    tk_write_file(BUFSIZ_NODE, "65536\n");
    tk_write_file("/tmp/good.bit", bitstream(3000));
    board("sspi disable");
    ToolRun r = tool("-p /tmp/good.bit");
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("[post] SSPI returned 0xFF after bitstream burst.\n"
                                            "       This is EXPECTED if the bitstream was built with\n"));
    EXPECT_EQ(std::string::npos, r.out.find("[6/7]"));

    SetUp();
    r = tool("-K -p /tmp/good.bit");
    EXPECT_EQ(1, r.rc);
    EXPECT_NE(std::string::npos, r.err.find("[1/7] IDCODE=0xFFFFFFFF — aborting.\n"));
    EXPECT_NE(std::string::npos, r.out.find("  All-1s: MISO floats or FPGA silent.\n"));
    EXPECT_EQ(std::string::npos, tk_read_file(TRACE).find("key"));
}

TEST_F(FpgaSspiTool, Loopback)
{
    const struct { const char *miso; int rc; const char *verdict; } cases[] = {
        {"loop", 0, "PASS: SoC SPI1 hardware & pinmux OK (TX == RX).\n"},
        {"normal", 1, "INCONCLUSIVE: RX all 0xFF. Possible reasons:\n   (a) MOSI-MISO jumper not physically in place,\n"
                      "   (b) FPGA still in circuit - its MISO pull-up wins over MOSI drive.\n"
                      "   Remove / power down the FPGA first and re-run to make this test valid.\n"},
        {"zero", 1, "FAIL: RX all 0x00 -> MISO stuck LOW (short to GND?)\n"},
        {"flaky", 1, "FAIL: partial mismatch -> marginal signal integrity.\n"},
    };
    for (auto &c : cases) {
        SetUp();
        board(std::string("miso ") + c.miso);
        ToolRun r = tool("-L");
        EXPECT_EQ(c.rc, r.rc) << c.miso;
        EXPECT_EQ(0u, r.out.find("  TX     [ 8]: DE AD BE EF 01 23 45 67\n  RX     [ 8]:")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.verdict)) << c.miso << ": " << r.out;
    }
    EXPECT_EQ(std::string::npos, tk_read_file(TRACE).find("key")); // no key in loopback
}

TEST_F(FpgaSspiTool, DeviceAndGpioFailures)
{
    ToolRun r = tool("-D /dev/spidev9.9 -c");
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("open /dev/spidev9.9: No such file or directory\n", r.err);

    // JTAG_EN not exported, and the export refused.
    ASSERT_EQ(0, tk_sh("mv " GPIO "/gpio101 /tmp/gpio101.keep && mv " GPIO "/export /tmp/export.keep && mkdir " GPIO
                       "/export"));
    r = tool("-J 0 -c");
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("gpio export 101: Is a directory\nfailed to drive JTAG_EN\n", r.err);
    ASSERT_EQ(0, tk_sh("rmdir " GPIO "/export && mv /tmp/export.keep " GPIO "/export && mv /tmp/gpio101.keep " GPIO
                       "/gpio101"));

    // A direction attribute that cannot be written.
    ASSERT_EQ(0, tk_sh("rm " GPIO "/gpio101/direction && mkdir " GPIO "/gpio101/direction"));
    r = tool("-J 1 -c");
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("gpio 101 direction: Is a directory\nfailed to drive JTAG_EN\n", r.err);
    ASSERT_EQ(0, tk_sh("rmdir " GPIO "/gpio101/direction && printf out > " GPIO "/gpio101/direction"));
}
