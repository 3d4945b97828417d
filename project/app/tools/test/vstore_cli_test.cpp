// vstore_cli on the simulated board's vendor storage: every command's exact output and
// exit status, the stored bytes, the usage and argument checks, and failing reads and
// writes through the storage seam.
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#define STORE "/dev/vendor_storage"
#define FAIL_FILE "/board/.frame/vendor_storage.fail"

struct ToolRun {
    int rc;
    std::string out, err;
};

static ToolRun run(const std::string &cmdline)
{
    ToolRun r;
    r.rc = tk_sh(cmdline + " 2>/tmp/vstore.err", &r.out);
    r.err = tk_read_file("/tmp/vstore.err");
    return r;
}

static ToolRun vstore(const std::string &args) { return run("vstore_cli " + args); }

// One stored item as the board file holds it: u16 id, u16 length, the bytes.
static std::string item_bytes(unsigned id, const std::string &data)
{
    std::string h;
    h += (char)(id & 0xFF);
    h += (char)(id >> 8);
    h += (char)(data.size() & 0xFF);
    h += (char)(data.size() >> 8);
    return h + data;
}

// The bytes of item id in the board file, or "<none>".
static std::string stored(unsigned id)
{
    std::string image = tk_read_file(STORE);
    size_t pos = 0;
    while (pos + 4 <= image.size()) {
        unsigned got = (uint8_t)image[pos] | (uint8_t)image[pos + 1] << 8;
        size_t n = (uint8_t)image[pos + 2] | (uint8_t)image[pos + 3] << 8;
        if (got == id)
            return image.substr(pos + 4, n);
        pos += 4 + n;
    }
    return "<none>";
}

class VstoreCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, tk_write_file(STORE, ""));
        unlink(FAIL_FILE);
    }
    void TearDown() override { unlink(FAIL_FILE); }
    static void fail(const std::string &ops) { ASSERT_EQ(0, tk_write_file(FAIL_FILE, ops)); }
};

TEST_F(VstoreCli, UsageUnknownAndIncompleteCommands)
{
    ToolRun u = vstore("");
    EXPECT_EQ(1, u.rc);
    EXPECT_EQ("Usage:\n"
              "  vstore_cli check                  - check /dev/vendor_storage\n"
              "  vstore_cli test                   - basic read/write test\n"
              "  vstore_cli calib                  - diopter calibration test\n"
              "  vstore_cli info                   - show device info\n"
              "  vstore_cli set_sn <sn>            - write serial number\n"
              "  vstore_cli set_model <model>      - write product model\n"
              "  vstore_cli set_hwver <ver>        - write hardware version\n"
              "  vstore_cli set_date <date>        - write manufacture date\n"
              "  vstore_cli set_station <station>  - write test station\n"
              "  vstore_cli esp82_ver              - read ESP8285 flashed fw version\n"
              "  vstore_cli set_esp82_ver <ver>    - write ESP8285 fw version, e.g. \"1.2\"\n"
              "  vstore_cli init_esp82_ver         - factory init: write \"0.0\" if empty\n"
              "  vstore_cli read <id>              - raw read vendor_id\n"
              "  vstore_cli write <id> <string>    - raw write vendor_id\n"
              "  vstore_cli factory on             - enter factory mode (set in_factory flag)\n"
              "  vstore_cli factory off            - exit factory mode (clear flag)\n"
              "  vstore_cli factory                - query factory mode status\n",
              u.out);
    // The program's name as invoked.
    EXPECT_EQ(0u, run("/oem/usr/bin/vstore_cli").out.find("Usage:\n  /oem/usr/bin/vstore_cli check "));

    struct {
        const char *args;
        const char *word;
    } bad[] = {
        {"bogus", "bogus"},         {"set_sn", "set_sn"},           {"set_model", "set_model"},
        {"set_hwver", "set_hwver"}, {"set_date", "set_date"},       {"set_station", "set_station"},
        {"set_esp82_ver", "set_esp82_ver"}, {"read", "read"},       {"write", "write"},
        {"write 16", "write"},      {"read abc", "read"},           {"read 12x", "read"},
        {"read ''", "read"},        {"read -1", "read"},            {"read 65536", "read"},
        {"read 99999999999999999999", "read"}, {"write x1 text", "write"}, {"write 65536 text", "write"},
        {"CHECK", "CHECK"},
    };
    for (const auto &b : bad) {
        ToolRun r = vstore(b.args);
        EXPECT_EQ(1, r.rc) << b.args;
        EXPECT_EQ(std::string("Unknown command: ") + b.word + "\n", r.err) << b.args;
        EXPECT_EQ("", r.out) << b.args;
    }
    EXPECT_EQ("", tk_read_file(STORE));
}

TEST_F(VstoreCli, CheckAndBasicSelfTest)
{
    ToolRun c = vstore("check");
    EXPECT_EQ(0, c.rc);
    EXPECT_EQ("", c.out + c.err);

    ToolRun t = vstore("test");
    EXPECT_EQ(0, t.rc);
    EXPECT_EQ("=== Vendor Storage Basic Test (id=254) ===\n"
              "\n--- Write ---\n"
              "[WRITE] id=254 len=23 OK\n"
              "\n--- Read back ---\n"
              "[READ]  \"vendor_storage_test_ok\"\n"
              "\n[TEST] PASS\n",
              t.out);
    EXPECT_EQ(std::string("vendor_storage_test_ok\0", 23), stored(254));

    fail("write");
    t = vstore("test");
    EXPECT_EQ(255, t.rc);
    EXPECT_EQ("[VENDOR] write ioctl failed: id=254 size=23 ret=-1\n[TEST] WRITE FAILED\n", t.err);
    EXPECT_EQ(std::string::npos, t.out.find("[WRITE]"));
    fail("read");
    t = vstore("test");
    EXPECT_EQ(255, t.rc);
    EXPECT_EQ("[VENDOR] read ioctl failed: id=254 ret=-1\n[TEST] READ FAILED\n", t.err);
    EXPECT_EQ(std::string::npos, t.out.find("[TEST] PASS"));

    // The device gone: both commands stop at the access check.
    unlink(FAIL_FILE);
    ASSERT_EQ(0, rename("/board/dev/vendor_storage", "/board/dev/vendor_storage.away"));
    c = vstore("check");
    t = vstore("test");
    ASSERT_EQ(0, rename("/board/dev/vendor_storage.away", "/board/dev/vendor_storage"));
    EXPECT_EQ(255, c.rc);
    EXPECT_EQ("[VENDOR] /dev/vendor_storage not accessible\n", c.err);
    EXPECT_EQ(255, t.rc);
    EXPECT_EQ("=== Vendor Storage Basic Test (id=254) ===\n", t.out);
    EXPECT_EQ("[VENDOR] /dev/vendor_storage not accessible\n", t.err);
}

TEST_F(VstoreCli, CalibStoresAndVerifiesTheTestTable)
{
    ToolRun c = vstore("calib");
    EXPECT_EQ(0, c.rc) << c.err;
    EXPECT_EQ("=== Diopter Calibration Test ===\n"
              "\n--- Write calib (100 steps, 416 bytes) ---\n"
              "[VENDOR] diopter calib written: 100→100 steps\n"
              "\n--- Read back calib ---\n"
              "[VENDOR] diopter calib loaded (raw): version=2 steps=100\n"
              "\n[CALIB] PASS - all 100 steps verified\n"
              "  first 5: L=[0,1,2,3,4] R=[0,1,2,3,4]\n"
              "  last  5: L=[105,106,107,108,110] R=[105,106,107,108,110]\n",
              c.out);
    std::string rec = stored(32);
    ASSERT_EQ(416u, rec.size());
    EXPECT_EQ(std::string("\x42\x54\x43\x44" "\x02\0\0\0" "\x64\0\0\0" "\0\0\0\0", 16), rec.substr(0, 16));
    // left[8] = 8, left[9] = 10 (i x 10 / 9), right[99] = 110.
    EXPECT_EQ(std::string("\x08\x00\x0A\x00", 4), rec.substr(16 + 16, 4));
    EXPECT_EQ(std::string("\x6E\x00", 2), rec.substr(216 + 198, 2));
    EXPECT_EQ(rec.substr(16, 200), rec.substr(216, 200));

    fail("write");
    c = vstore("calib");
    EXPECT_EQ(255, c.rc);
    EXPECT_NE(std::string::npos, c.err.find("[CALIB] WRITE FAILED\n"));
    fail("read");
    c = vstore("calib");
    EXPECT_EQ(255, c.rc);
    EXPECT_NE(std::string::npos, c.err.find("[VENDOR] read ioctl failed: id=32 ret=-1\n[CALIB] READ FAILED\n"));
    EXPECT_EQ(std::string::npos, c.out.find("PASS"));
}

TEST_F(VstoreCli, IdentitySettersStoreBoundedStringsAndInfoShowsThem)
{
    const std::string forty(40, 'S');
    struct {
        const char *command;
        std::string value;
        unsigned id;
        std::string bytes;
    } setters[] = {
        {"set_sn", forty, 16, std::string(31, 'S') + '\0'},
        {"set_model", "QM3D", 17, std::string("QM3D\0", 5)},
        {"set_hwver", "HW-0123456789ABCDEF", 18, std::string("HW-0123456789AB\0", 16)},
        {"set_date", "2026-12-19", 19, std::string("2026-12-19\0", 11)},
        {"set_station", "LINE3", 22, std::string("LINE3\0", 6)},
        {"set_esp82_ver", "1.2", 29, std::string("1.2\0", 4)},
    };
    for (const auto &s : setters) {
        ToolRun r = vstore(std::string(s.command) + " '" + s.value + "' ignored extra");
        EXPECT_EQ(0, r.rc) << s.command;
        EXPECT_EQ("", r.out + r.err) << s.command;
        EXPECT_EQ(s.bytes, stored(s.id)) << s.command;
    }
    ASSERT_EQ(0, vstore("write 20 'Plant 7'").rc);
    ToolRun i = vstore("info");
    EXPECT_EQ(0, i.rc);
    EXPECT_EQ("=== Device Info ===\n"
              "  SN:           \"" + std::string(31, 'S') + "\"\n"
              "  Model:        \"QM3D\"\n"
              "  HW Ver:       \"HW-0123456789AB\"\n"
              "  Mfg Date:     \"2026-12-19\"\n"
              "  Factory:      \"Plant 7\"\n"
              "  Station:      \"LINE3\"\n"
              "  ESP8285 Ver:  \"1.2\"\n",
              i.out);

    // Unreadable items print empty, the radio bridge's version as empty/blank.
    fail("read");
    i = vstore("info");
    EXPECT_EQ(0, i.rc);
    EXPECT_EQ("=== Device Info ===\n"
              "  SN:           \"\"\n"
              "  Model:        \"\"\n"
              "  HW Ver:       \"\"\n"
              "  Mfg Date:     \"\"\n"
              "  Factory:      \"\"\n"
              "  Station:      \"\"\n"
              "  ESP8285 Ver:  \"(empty/blank)\"\n",
              i.out);
    fail("write");
    ToolRun w = vstore("set_sn NEW");
    EXPECT_EQ(255, w.rc);
    EXPECT_EQ("", w.out);
    EXPECT_EQ("[VENDOR] write ioctl failed: id=16 size=4 ret=-1\n", w.err);
    EXPECT_EQ(std::string(31, 'S') + '\0', stored(16));
}

TEST_F(VstoreCli, RadioBridgeVersionReadAndFactoryDefault)
{
    ToolRun r = vstore("esp82_ver");
    EXPECT_EQ(255, r.rc);
    EXPECT_EQ("ESP8285 fw ver: read failed\n", r.out);

    fail("write");
    r = vstore("init_esp82_ver");
    EXPECT_EQ(255, r.rc);
    EXPECT_EQ("[VENDOR] ESP82 fw ver empty, writing factory default 0.0\n", r.out);
    EXPECT_EQ("<none>", stored(29));
    unlink(FAIL_FILE);

    r = vstore("init_esp82_ver");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("[VENDOR] ESP82 fw ver empty, writing factory default 0.0\n", r.out);
    EXPECT_EQ(std::string("0.0\0", 4), stored(29));
    r = vstore("init_esp82_ver");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("[VENDOR] ESP82 fw ver already set: 0.0\n", r.out);

    // The line the station test takes the version from, between the first two quotes.
    struct {
        const char *stored;
        const char *line;
    } cases[] = {
        {"'1.2'", "ESP8285 fw ver: \"1.2\"\n"},
        {"'12.34567890123456'", "ESP8285 fw ver: \"12.345678901234\"\n"},
        {"''", "ESP8285 fw ver: \"(empty/blank)\"\n"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, vstore(std::string("set_esp82_ver ") + c.stored).rc);
        r = vstore("esp82_ver");
        EXPECT_EQ(0, r.rc) << c.stored;
        EXPECT_EQ(c.line, r.out) << c.stored;
    }
    // An empty item counts as empty for the initialisation too.
    r = vstore("init_esp82_ver");
    EXPECT_EQ("[VENDOR] ESP82 fw ver empty, writing factory default 0.0\n", r.out);
}

TEST_F(VstoreCli, RawReadPrintsAtMostTheItemsBytes)
{
    ToolRun w = vstore("write 300 'hello world'");
    EXPECT_EQ(0, w.rc);
    EXPECT_EQ("", w.out + w.err);
    EXPECT_EQ(std::string("hello world\0", 12), stored(300));
    ToolRun r = vstore("read 300");
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("[READ] id=300: \"hello world\"\n", r.out);
    ASSERT_EQ(0, vstore("set_esp82_ver ''").rc);
    EXPECT_EQ("[READ] id=29: \"\"\n", vstore("read 29").out);
    ASSERT_EQ(0, vstore("write 0 zero").rc);
    EXPECT_EQ("[READ] id=0: \"zero\"\n", vstore("read 0").out);

    // Items without a NUL: a short one followed by another item, and one of the full 1024
    // bytes. Only their own bytes are printed.
    const std::string full(1024, 'F');
    ASSERT_EQ(0, tk_write_file(STORE, item_bytes(40, "abcde") + item_bytes(41, "XYZ") + item_bytes(42, full)));
    EXPECT_EQ("[READ] id=40: \"abcde\"\n", vstore("read 40").out);
    EXPECT_EQ("[READ] id=42: \"" + full + "\"\n", vstore("read 42").out);

    // The records layer takes texts of up to 1023 characters.
    const std::string longest(1023, 'L');
    EXPECT_EQ(0, vstore("write 43 " + longest).rc);
    EXPECT_EQ(longest + '\0', stored(43));
    ToolRun big = vstore("write 44 " + longest + "L");
    EXPECT_EQ(255, big.rc);
    EXPECT_EQ("[VENDOR] write invalid params: size=1025\n", big.err);
    EXPECT_EQ("<none>", stored(44));

    ToolRun missing = vstore("read 45");
    EXPECT_EQ(255, missing.rc);
    EXPECT_EQ("", missing.out);
    EXPECT_EQ("[VENDOR] read ioctl failed: id=45 ret=-1\n", missing.err);
    fail("write");
    EXPECT_EQ(255, vstore("write 46 x").rc);
}

TEST_F(VstoreCli, FactoryFlagSetClearAndQuery)
{
    struct {
        const char *args;
        const char *out;
        int rc;
        std::string bytes;
    } steps[] = {
        {"factory", "factory mode: OFF (normal)\n", 1, "<none>"},
        {"factory on", "factory mode: ON (written to vendor_storage)\n", 0, std::string("1\0", 2)},
        {"factory", "factory mode: ON (in production line)\n", 0, std::string("1\0", 2)},
        {"factory maybe", "factory mode: ON (in production line)\n", 0, std::string("1\0", 2)},
        {"factory off", "factory mode: OFF (cleared)\n", 0, std::string("\0", 1)},
        {"factory", "factory mode: OFF (normal)\n", 1, std::string("\0", 1)},
        {"factory ON", "factory mode: OFF (normal)\n", 1, std::string("\0", 1)},
    };
    for (const auto &s : steps) {
        ToolRun r = vstore(s.args);
        EXPECT_EQ(s.rc, r.rc) << s.args;
        EXPECT_EQ(s.out, r.out) << s.args;
        EXPECT_EQ(s.bytes, stored(51)) << s.args;
    }
    fail("write");
    for (const char *args : {"factory on", "factory off"}) {
        ToolRun r = vstore(args);
        EXPECT_EQ(255, r.rc) << args;
        EXPECT_EQ("factory mode: FAILED\n", r.out) << args;
    }
    EXPECT_EQ(std::string("\0", 1), stored(51));
}
