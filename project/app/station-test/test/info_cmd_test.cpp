// Readers behind the info answers, on files made by the test: backlight and settings
// brightness, the eight settings bytes, the flash size from an MTD table, the SoC name,
// the board variant from the ADC, the clock text, the board checks' parsing.
#include "info.h"
#include "stn_esp82_ver.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Fixture that gives each test its own temporary directory. The readers that open files take their
// paths or commands as arguments, so a test writes small files with put() and points a reader at
// them instead of at the real /proc and /sys.
class InfoReaders : public ::testing::Test {
  protected:
    // Set by SetUp and pasted unquoted into shell commands, so names built on it must hold no
    // blanks or shell characters.
    std::string dir;
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so this has to be a writable array, not a pointer
        // to a literal.
        char tmpl[] = "/tmp/info_cmd_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The clock test expects UTC texts; tzset makes the C library take up the changed TZ in
        // the running process.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
    // Writes text under dir, creating parent directories as needed, and returns the full path. An
    // existing file is truncated, so a loop can reuse one name for each row.
    std::string put(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        size_t slash = path.rfind('/');
        system(("mkdir -p " + path.substr(0, slash)).c_str());
        // Binary mode and the string's own length keep embedded NULs. The temporary stream closes
        // at the end of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(InfoReaders, BacklightValueToPercent)
{
    // Raw values up to 75 give 1. From there the rows fit a straight line from 76 -> 10 to 255 ->
    // 100, rounded to nearest: 165 gives 10 + 89 * 90 / 179 = 54.7, so 55. Values above 255 stay
    // at 100.
    const struct {
        int raw, percent;
    } cases[] = {{-3, 1}, {40, 1}, {75, 1}, {76, 10}, {77, 11}, {78, 11}, {165, 55}, {254, 99}, {255, 100}, {400, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(info_backlight_percent(c.raw), c.percent) << c.raw;
}

TEST_F(InfoReaders, BrightnessFromSettingsElseFromTheBacklight)
{
    // A non-zero brightness in the settings wins and is limited to 0..100, so -4 gives 0 and does
    // not fall back. A missing key or a zero moves on to the backlight nodes. There -7 gives 0
    // although info_backlight_percent(-3) is 1, so values below 1 must be answered without that
    // conversion.
    const struct {
        const char *settings; // NULL: no settings text
        const char *brightness, *actual; // NULL: node missing
        int expected;
    } cases[] = {
        {"{\"brightness\": 55}", "200", "200", 55},
        {"{\"brightness\": -4}", "200", "200", 0},
        {"{\"brightness\":\t: 140}", "200", "200", 100},
        {"{\"brightness\": 0}", "76", "30", 10},     // zero in the file: the backlight's value
        {"{\"channel\": 3}", "254", "30", 99},
        {nullptr, "0\n", "255\n", 100},            // brightness 0: actual_brightness
        {nullptr, nullptr, "40", 1},
        {nullptr, nullptr, "0", 0},
        {nullptr, "-7", "200", 0},                 // negative brightness is not replaced
        {nullptr, nullptr, nullptr, 0},
    };
    for (const auto &c : cases) {
        std::string bl = dir + "/bl";
        // Clears the nodes of the previous row; a leftover brightness file would hide the "node
        // missing" cases. The directory is made again because the last row writes no node at all.
        system(("rm -rf " + bl).c_str());
        mkdir(bl.c_str(), 0755);
        if (c.brightness)
            put("bl/brightness", c.brightness);
        if (c.actual)
            put("bl/actual_brightness", c.actual);
        EXPECT_EQ(info_brightness(c.settings, bl.c_str()), c.expected)
            << (c.settings ? c.settings : "-") << " " << (c.brightness ? c.brightness : "-");
    }
}

TEST_F(InfoReaders, SettingsFileSizeAndTheEightBytes)
{
    // One byte more than the largest accepted text, for the terminating NUL.
    char text[INFO_SETTINGS_MAX + 1];
    EXPECT_EQ(info_settings_load(put("empty.json", "").c_str(), text, sizeof text), -1);
    // One byte over the limit: 4097 is refused, while the text of exactly 4096 bytes further down
    // loads.
    EXPECT_EQ(info_settings_load(put("big.json", std::string(4097, ' ')).c_str(), text, sizeof text), -1);
    EXPECT_EQ(info_settings_load((dir + "/missing.json").c_str(), text, sizeof text), -1);
    // A FIFO in the file's place is refused at once, not waited on.
    ASSERT_EQ(mkfifo((dir + "/fifo.json").c_str(), 0644), 0);
    EXPECT_EQ(info_settings_load((dir + "/fifo.json").c_str(), text, sizeof text), -1);
    // The text has no closing brace and ends in "truex", yet both are accepted: the values are
    // picked out by key and "true" counts as a prefix. The resize then cuts the padded text to
    // exactly 4096 bytes.
    std::string json = "{\n \"channel\": 300,\n \"auto_channel\": true,\n \"record_codec\": 1,\n"
                       " \"auto_record\": false,\n \"brightness\": 70,\n \"led_color\": 4,\n"
                       " \"led_effect\": 2,\n \"led_enabled\": truex\n" + std::string(4096 - 160, ' ');
    json.resize(4096);
    ASSERT_EQ(info_settings_load(put("s.json", json).c_str(), text, sizeof text), 0);
    uint8_t v[8];
    info_settings_bytes(text, v);
    // Byte order is channel, auto_channel, record_codec, auto_record, brightness, led_color,
    // led_effect, led_enabled. 300 - 256 leaves 44.
    const uint8_t expected[8] = {44, 1, 1, 0, 70, 4, 2, 1}; // channel 300: low 8 bits
    EXPECT_EQ(0, memcmp(v, expected, 8));
    // v still holds the previous answer here, so the zeros show that absent keys are written as 0
    // and not left alone.
    info_settings_bytes("{\"led_effect\": 3}", v);
    const uint8_t sparse[8] = {0, 0, 0, 0, 0, 0, 3, 0};
    EXPECT_EQ(0, memcmp(v, sparse, 8));
    info_settings_bytes(nullptr, v);
    EXPECT_EQ(0, memcmp(v, "\0\0\0\0\0\0\0\0", 8));
}

TEST_F(InfoReaders, FlashSizeFromTheMtdTable)
{
    // Sizes are hexadecimal and are added up over the partitions: 0x100000 + 0xf00000 is 16 MB,
    // and 0x80000 + 0xc000 is 512 + 48 = 560 KB. The first line is skipped whatever it holds, so a
    // table with a single mtd line counts no partition and gives an empty text.
    const struct {
        const char *table, *expected;
    } cases[] = {
        {"dev:    size   erasesize  name\nmtd0: 00100000 00010000 \"uboot\"\nmtd1: 00f00000 00010000 \"rootfs\"\n",
         "NOR 16MB (2 parts)"},
        {"dev:    size   erasesize  name\nmtd0: 00080000 00010000 \"uboot\"\nmtd1: 0000c000 00010000 \"env\"\n",
         "NOR 560KB (2 parts)"},
        {"dev:    size   erasesize  name\n", ""},
        {"mtd0: 00100000 00010000 \"only a header line\"\n", ""},
    };
    char out[64];
    for (const auto &c : cases) {
        info_flash_text(put("mtd", c.table).c_str(), out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.table;
    }
    info_flash_text((dir + "/none").c_str(), out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(InfoReaders, SocNameFromModelCompatibleOrCpuinfo)
{
    // The explicit lengths, 16 and 24, keep the NULs inside the strings, as device tree properties
    // have them; without a length the constructor would stop at the first one.
    std::string model = put("model", std::string("Goggle Board V2\0", 16));
    std::string compat = put("compatible", std::string("vendor,board\0vendor,soc\0", 24));
    std::string cpuinfo = put("cpuinfo", "processor\t: 0\nHardware\t:  \tGeneric SoC\r\nRevision: 1\n");
    std::string missing = dir + "/missing";
    char out[64];
    // The sources are tried in the order model, compatible, cpuinfo. Each following call takes
    // away one more file to reach the next source.
    info_soc_text(model.c_str(), compat.c_str(), cpuinfo.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "Goggle Board V2");
    info_soc_text(missing.c_str(), compat.c_str(), cpuinfo.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "vendor,board vendor,soc"); // only the first NUL becomes a blank
    info_soc_text(missing.c_str(), missing.c_str(), cpuinfo.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "Generic SoC");
    info_soc_text(missing.c_str(), missing.c_str(), missing.c_str(), out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(InfoReaders, BoardVariantFromTheAdc)
{
    // The voltage is raw * scale in millivolts: 341 * 1.758 = 599 gives "3" and 100 * 1.758 = 176
    // gives "1". A tiny scale is read as volts, so 600 * 0.001 = 0.6 V counts as 600 mV.
    const struct {
        const char *raw, *scale, *expected;
    } cases[] = {
        {"341", "1.758", "3"},   // 599 mV
        {"427", "1.758", ""},    // 750 mV lies between the bands
        {"100", "1.758", "1"},
        {"512", "1.758", "2"},   // 900 mV
        {"600", "0.001", "3"},   // volts per count
        {"341", "0", ""},        // no usable scale
        {"-9", "1.758", ""},     // negative result
    };
    char out[8];
    for (const auto &c : cases) {
        system(("rm -rf " + dir + "/iio").c_str());
        // The device is picked by the "saradc" in its name.
        put("iio/iio:device0/name", "ff5e0000.saradc\n");
        put("iio/iio:device0/in_voltage2_raw", c.raw);
        put("iio/iio:device0/in_voltage_scale", c.scale);
        put("iio/iio:device1/name", "gyro\n");
        info_bomid_text((dir + "/iio").c_str(), out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.raw << " " << c.scale;
    }
    // No ADC by name: the first device with channel 2; none at all: empty.
    system(("rm -rf " + dir + "/iio").c_str());
    put("iio/iio:device3/name", "sensor\n");
    put("iio/iio:device3/in_voltage2_raw", "50");
    // This device has a plain "scale" instead of in_voltage_scale, and that is accepted too: 50 *
    // 2 = 100 mV, variant 1.
    put("iio/iio:device3/scale", "2");
    // Not an iio:device directory, so its channel must not be used. It stays after device3 is
    // removed, and the answer is still empty.
    put("iio/trigger0/in_voltage2_raw", "999");
    info_bomid_text((dir + "/iio").c_str(), out, sizeof out);
    EXPECT_STREQ(out, "1");
    system(("rm -rf " + dir + "/iio/iio:device3").c_str());
    info_bomid_text((dir + "/iio").c_str(), out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(InfoReaders, ClockTextFromTheHardwareClockElseTheSystemClock)
{
    const time_t now2026 = 1790000000; // 2026-09-21 14:13:20 UTC
    const time_t now2000 = 946684800;
    // Two layouts are understood, ISO and the ctime-like one, with fraction and offset dropped. A
    // year outside 2020..2099 or an unreadable line falls back to now; if now is before 2020 as
    // well, the answer is the fixed 1970 text.
    const struct {
        const char *line;
        time_t now;
        const char *expected;
    } cases[] = {
        {"2025-03-04 05:06:07.123456+00:00", now2026, "2025-03-04 05:06:07"},
        {"Tue Mar  4 05:06:07 2025  -0.5 seconds", now2026, "2025-03-04 05:06:07"},
        {"2019-12-31 23:59:59.000000+00:00", now2026, "2026-09-21 14:13:20"}, // year before 2020: system time
        {"2019-12-31 23:59:59.000000+00:00", now2000, "1970-01-01 00:00:00"},
        {"2100-01-01 00:00:00", now2026, "2026-09-21 14:13:20"},
        {"hwclock: Cannot access the Hardware Clock", now2026, "2026-09-21 14:13:20"},
        {nullptr, now2000, "1970-01-01 00:00:00"},
    };
    char out[32];
    for (const auto &c : cases) {
        info_rtc_text(c.line, c.now, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << (c.line ? c.line : "(none)");
    }
}

TEST_F(InfoReaders, RadioBridgeVersionBetweenQuotesElseTheLineButNoFailedRead)
{
    // The first pair of quotes decides, even when it is empty and another pair follows. Without
    // quotes the line itself is the version, less its line end, unless it reports a failed read.
    const struct {
        const char *line, *expected;
    } cases[] = {
        {"ESP8285 fw ver: \"1.2\"", "1.2"},
        {"ESP8285 fw ver: \"\"", ""}, // quotes with nothing between: no version
        {"ESP8285 fw ver: \"\" \"1.2\"", ""},
        {"ESP8285 fw ver: \"(empty/blank)\"", ""},
        {"ESP8285 fw ver: read failed", ""},
        {"ESP8285 fw ver: read failed\n", ""},
        {"v3.4\r\n", "v3.4"},
        {"", ""},
    };
    char out[64];
    for (const auto &c : cases) {
        stn_esp82_version(c.line, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.line;
    }
    // 80 characters do not fit into 64 bytes: the version is cut to 63 plus the NUL.
    stn_esp82_version(("\"" + std::string(80, 'x') + "\"").c_str(), out, sizeof out);
    EXPECT_EQ(strlen(out), 63u);
}

TEST_F(InfoReaders, DdrCheckNeedsTheFirmwareVersionAndAPassingMemoryTest)
{
    // The version ends at the comma and the blanks before it are dropped, giving "ddr-v1.08".
    std::string cmdline = put("cmdline", "console=ttyS2 androidboot.fwver=ddr-v1.08  ,quiet\n");
    std::string pass = put("pass.sh", "echo 'Loop 1/1:'\necho '  Status: PASS'\nexit 0\n");
    // Prints PASS but exits with 1, while fail.sh does the reverse. Both must fail, so the check
    // needs the text and the exit status together.
    std::string pass_rc1 = put("pass_rc1.sh", "echo 'Status: PASS'\nexit 1\n");
    std::string fail = put("fail.sh", "echo 'Status: FAIL'\nexit 0\n");
    const struct {
        std::string cmdline, script;
        int rc;
        const char *fw_or_why;
    } cases[] = {
        {cmdline, pass, 0, "ddr-v1.08"},
        {cmdline, pass_rc1, -1, "memtester FAIL"},
        {cmdline, fail, -1, "memtester FAIL"},
        {put("cmdline2", "console=ttyS2 quiet\n"), pass, -1, "DDR fw_ver not found in cmdline"},
        {put("cmdline3", "androidboot.fwver=\n"), pass, -1, "DDR fw_ver not found in cmdline"},
    };
    for (const auto &c : cases) {
        char fw[64];
        const char *why = "";
        // Run through sh, so the scripts need no execute bit, which put() does not set.
        std::string cmd = "sh " + c.script + " 2>&1";
        EXPECT_EQ(info_ddr_check(c.cmdline.c_str(), cmd.c_str(), fw, sizeof fw, &why), c.rc) << c.script;
        // fw is meaningful on success and why on failure, so each row compares just the one that
        // applies.
        EXPECT_STREQ(c.rc == 0 ? fw : why, c.fw_or_why) << c.script;
    }
}

TEST_F(InfoReaders, DpBridgeChipIdTheLastMatchingLineWins) // lines of the bridge only
{
    std::string log = put("kmsg", "[1.0] lt9711 chip id:0x1611\n[2.0] lt9711 probe\n[3.0] lt9711 chip id: 0xABcd9z\n"
                                  "[4.0] lt9711 chip id:0xg\n[5.0] imx415 chip id:0x0415\n[6.0] chip id:0x1234 lt9711\n");
    char id[16];
    EXPECT_EQ(info_lt9711_chip_id(("cat " + log).c_str(), id, sizeof id), 0);
    EXPECT_STREQ(id, "ABcd9");
    put("kmsg2", "[1.0] lt9711 chip id unknown\n");
    EXPECT_EQ(info_lt9711_chip_id(("cat " + dir + "/kmsg2").c_str(), id, sizeof id), -1);
    // The id from the first call must be gone: a failed search empties the buffer.
    EXPECT_STREQ(id, "");
}
