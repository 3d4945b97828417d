// Vendor-storage records through the driver seam on the board's /dev/vendor_storage:
// the stored bytes, string bounds, calibration storage, expansion and migration, magic
// checks, station and factory flags, identity initialisation and failing reads and writes.
#include "testkit.h"
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

class VendorStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tk_write_file(VENDOR_STORAGE_DEV, ""), 0);
        vendor_storage_seam_fail(0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        vendor_storage_seam_fail(0);
        unlink(VENDOR_SEAM_FAIL_FILE);
        fflush(stdout);
        std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        fputs(text.c_str(), stdout);
    }
    // Standard output and error since the last call; passed on, so that failure
    // reports among them are seen.
    std::string output()
    {
        fflush(stdout);
        std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        fputs(text.c_str(), stdout);
        fflush(stdout);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        return text;
    }
    static std::string stored() { return tk_read_file(VENDOR_STORAGE_DEV); }
    // One item's bytes, read from the board file directly.
    static std::string item(uint16_t id)
    {
        std::string image = stored();
        size_t pos = 0;
        while (pos + 4 <= image.size()) {
            unsigned got = (uint8_t)image[pos] | (uint8_t)image[pos + 1] << 8;
            size_t n = (uint8_t)image[pos + 2] | (uint8_t)image[pos + 3] << 8;
            if (got == id)
                return image.substr(pos + 4, n);
            pos += 4 + n;
        }
        return "";
    }
};

static vendor_diopter_calib_t calib_19_from(unsigned first)
{
    vendor_diopter_calib_t c;
    memset(&c, 0, sizeof c);
    c.step_count = 19;
    for (int i = 0; i < 19; i++) {
        c.left[i] = static_cast<uint16_t>(first - i);
        c.right[i] = static_cast<uint16_t>(first - 2 * i);
    }
    return c;
}

TEST_F(VendorStorage, BoardFileHoldsItemsAsIdLengthAndBytes)
{
    ASSERT_EQ(vq_vendor_write_device_sn("AB"), 0);
    ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
    EXPECT_EQ(stored(), std::string("\x10\x00\x03\x00" "AB\0" "\x33\x00\x02\x00" "1\0", 13));
    ASSERT_EQ(vq_vendor_write_device_sn("XYZ"), 0);
    EXPECT_EQ(stored(), std::string("\x33\x00\x02\x00" "1\0" "\x10\x00\x04\x00" "XYZ\0", 14));

    // A file written by hand: station flags with the marker, then a truncated tail.
    std::string flags(16, '\x02');
    flags[2] = '\x01';
    ASSERT_EQ(tk_write_file(VENDOR_STORAGE_DEV, std::string("\x32\x00\x11\x00", 4) + flags + "\xA5" +
                                                    std::string("\x10\x00\x20\x00" "cut", 7)),
              0);
    uint8_t value = 0;
    ASSERT_EQ(vq_vendor_read_sta_flag(0x32, &value), 0);
    EXPECT_EQ(value, 1u);
    char sn[32];
    EXPECT_EQ(vq_vendor_read_device_sn(sn, sizeof sn), -1);
    EXPECT_NE(output().find("[VENDOR] read ioctl failed: id=16 ret=-1\n"), std::string::npos);
}

TEST_F(VendorStorage, StringsAreBoundedAndAlwaysTerminated)
{
    const std::string forty(40, 's');
    ASSERT_EQ(vq_vendor_write_device_sn(forty.c_str()), 0);
    EXPECT_EQ(item(VENDOR_ID_DEVICE_SN), std::string(31, 's') + '\0');
    ASSERT_EQ(vq_vendor_write_hw_version("0123456789ABCDEFGH"), 0);
    EXPECT_EQ(item(VENDOR_ID_HW_VERSION), std::string("0123456789ABCDE") + '\0');

    // An item as long as the caller's buffer, without a NUL, still comes back terminated.
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_REGION, "REGION-REGION-16", 16), 0);
    char region[16];
    memset(region, 'x', sizeof region);
    ASSERT_EQ(vq_vendor_read_region(region, sizeof region), 0);
    EXPECT_STREQ(region, "REGION-REGION-1");
    ASSERT_EQ(vq_vendor_write_id21(std::string(63, 'q').c_str()), 0);
    char small[8];
    ASSERT_EQ(vq_vendor_read_id21(small, sizeof small), 0);
    EXPECT_STREQ(small, "qqqqqqq");

    vendor_device_info_t info;
    memset(&info, 'x', sizeof info);
    ASSERT_EQ(vq_vendor_read_device_info(&info), 0);
    EXPECT_EQ(std::string(info.sn), std::string(31, 's'));
    EXPECT_STREQ(info.hw_version, "0123456789ABCDE");
    EXPECT_STREQ(info.region, "REGION-REGION-1");
    EXPECT_STREQ(info.model, "");
    EXPECT_STREQ(info.ctei, "");
    EXPECT_EQ(vq_vendor_read_device_info(nullptr), -1);
    EXPECT_EQ(vq_vendor_write_batch(nullptr), -1);
}

TEST_F(VendorStorage, RawAccessChecksItsArguments)
{
    char buf[8] = {0};
    EXPECT_EQ(vendor_write_raw(VENDOR_ID_BATCH, buf, 0), -1);
    EXPECT_EQ(vendor_write_raw(VENDOR_ID_BATCH, buf, 1025), -1);
    EXPECT_EQ(vendor_write_raw(VENDOR_ID_BATCH, nullptr, 4), -1);
    EXPECT_EQ(vendor_read_raw(VENDOR_ID_BATCH, buf, 0), -1);
    EXPECT_EQ(vendor_read_zeroed(VENDOR_ID_BATCH, nullptr, 8), -1);
    std::string out = output();
    EXPECT_NE(out.find("[VENDOR] write invalid params: size=0\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] write invalid params: size=1025\n"), std::string::npos);
    EXPECT_EQ(out.find("open"), std::string::npos);
    EXPECT_EQ(stored(), "");
    // An absent text is refused quietly: no write was asked for, so no write line.
    EXPECT_EQ(vendor_write_string(VENDOR_ID_BATCH, nullptr, 32), -1);
    EXPECT_EQ(output(), "");

    std::string big(1024, 'b');
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_AGING_FLAGS, big.data(), 1024), 0);
    char part[10];
    ASSERT_EQ(vendor_read_raw(VENDOR_ID_AGING_FLAGS, part, sizeof part), 0);
    EXPECT_EQ(std::string(part, sizeof part), std::string(10, 'b'));
    EXPECT_EQ(vendor_check_access(), 0);

    // The device gone: open fails, and access says so.
    ASSERT_EQ(rename("/board/dev/vendor_storage", "/board/dev/vendor_storage.away"), 0);
    EXPECT_EQ(vendor_read_raw(VENDOR_ID_BATCH, buf, sizeof buf), -1);
    EXPECT_EQ(vendor_write_raw(VENDOR_ID_BATCH, buf, sizeof buf), -1);
    EXPECT_EQ(vendor_check_access(), -1);
    ASSERT_EQ(rename("/board/dev/vendor_storage.away", "/board/dev/vendor_storage"), 0);
    out = output();
    EXPECT_NE(out.find("[VENDOR] open /dev/vendor_storage for read failed\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] open /dev/vendor_storage for write failed\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] /dev/vendor_storage not accessible\n"), std::string::npos);
}

TEST_F(VendorStorage, CalibrationIsStoredAsTenStepsAndReadBackAsNineteen)
{
    vendor_diopter_calib_t c = calib_19_from(100);
    ASSERT_EQ(vendor_write_diopter_calib(&c), 0);
    EXPECT_NE(output().find("[VENDOR] diopter calib written: 19→10 steps\n"), std::string::npos);
    std::string raw = item(VENDOR_ID_DIOPTER_CALIB);
    ASSERT_EQ(raw.size(), 416u);
    EXPECT_EQ(raw.substr(0, 16), std::string("\x42\x54\x43\x44\x02\0\0\0\x0A\0\0\0\0\0\0\0", 16));
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ((uint8_t)raw[16 + 2 * i], 100 - 2 * i) << i;
        EXPECT_EQ((uint8_t)raw[216 + 2 * i], 100 - 4 * i) << i;
    }
    EXPECT_EQ(raw.substr(36, 180), std::string(180, '\0'));

    vendor_diopter_calib_t back;
    ASSERT_EQ(vendor_read_diopter_calib(&back), 0);
    EXPECT_EQ(back.step_count, 19u);
    for (int i = 0; i < 19; i++) {
        EXPECT_EQ(back.left[i], 100 - i) << i;
        EXPECT_EQ(back.right[i], 100 - 2 * i) << i;
    }
    EXPECT_EQ(back.left[19], 0u);

    // Odd entries are the mean of their neighbours, rounded down.
    vendor_diopter_calib_t ten;
    memset(&ten, 0, sizeof ten);
    ten.step_count = 10;
    ten.left[0] = 7;
    ten.left[1] = 4;
    ASSERT_EQ(vendor_write_diopter_calib(&ten), 0);
    ASSERT_EQ(vendor_read_diopter_calib(&back), 0);
    EXPECT_EQ(back.left[1], 5u);
    EXPECT_EQ(back.left[3], 2u);

    // Other step counts are stored and read as they are.
    ten.step_count = 5;
    ASSERT_EQ(vendor_write_diopter_calib(&ten), 0);
    ASSERT_EQ(vendor_read_diopter_calib(&back), 0);
    EXPECT_EQ(back.step_count, 5u);
    EXPECT_NE(output().find("[VENDOR] diopter calib loaded (expanded): 5 steps\n"), std::string::npos);
}

TEST_F(VendorStorage, VersionOneCalibrationIsMigratedAndWrittenBackOnce)
{
    vendor_diopter_calib_t v1 = calib_19_from(90);
    v1.magic = VENDOR_CALIB_MAGIC;
    v1.version = 1;
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_DIOPTER_CALIB, &v1, sizeof v1), 0);

    // With writes failing the migrated record is still returned, and stays unmigrated.
    vendor_storage_seam_fail(VENDOR_SEAM_FAIL_WRITE);
    vendor_diopter_calib_t c;
    ASSERT_EQ(vendor_read_diopter_calib_raw(&c), 0);
    EXPECT_EQ(c.version, 2u);
    EXPECT_EQ(c.step_count, 10u);
    std::string out = output();
    EXPECT_NE(out.find("[VENDOR] migrating v1 19-step → v2 10-step\n"), std::string::npos);
    EXPECT_EQ(out.find("migration complete"), std::string::npos);
    EXPECT_EQ((uint8_t)item(VENDOR_ID_DIOPTER_CALIB)[4], 1u);
    vendor_storage_seam_fail(0);

    ASSERT_EQ(vendor_read_diopter_calib_raw(&c), 0);
    out = output();
    EXPECT_NE(out.find("[VENDOR] migration complete, written back v2 10-step\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] diopter calib loaded (raw): version=2 steps=10\n"), std::string::npos);
    std::string raw = item(VENDOR_ID_DIOPTER_CALIB);
    EXPECT_EQ(raw.substr(4, 8), std::string("\x02\0\0\0\x0A\0\0\0", 8));
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(c.left[i], 90 - 2 * i) << i;
    EXPECT_EQ(c.left[10], 0u);

    ASSERT_EQ(vendor_read_diopter_calib(&c), 0);
    EXPECT_EQ(output().find("migrating"), std::string::npos);
    EXPECT_EQ(c.left[1], 89u);
}

TEST_F(VendorStorage, BadCalibrationRecordsAreRejectedAndLoadFallsBack)
{
    vendor_diopter_calib_t c;
    memset(&c, 0, sizeof c);
    const struct {
        uint32_t magic, steps;
        const char *message;
    } cases[] = {
        {0x12345678, 10, "[VENDOR] diopter calib bad magic: 0x12345678\n"},
        {VENDOR_CALIB_MAGIC, 0, "[VENDOR] diopter calib bad step_count=0\n"},
        {VENDOR_CALIB_MAGIC, 101, "[VENDOR] diopter calib bad step_count=101\n"},
    };
    for (const auto &k : cases) {
        c.magic = k.magic;
        c.version = 2;
        c.step_count = k.steps;
        ASSERT_EQ(vendor_write_raw(VENDOR_ID_DIOPTER_CALIB, &c, sizeof c), 0);
        vendor_diopter_calib_t back;
        EXPECT_EQ(vendor_read_diopter_calib(&back), -1) << k.message;
        EXPECT_NE(output().find(k.message), std::string::npos) << k.message;
    }
    c.step_count = 0;
    EXPECT_EQ(vendor_write_diopter_calib(&c), -1);
    c.step_count = 101;
    EXPECT_EQ(vendor_write_diopter_calib(&c), -1);
    EXPECT_NE(output().find("[VENDOR] invalid step_count=101\n"), std::string::npos);

    vendor_diopter_calib_t loaded;
    memset(&loaded, 0xFF, sizeof loaded);
    ASSERT_EQ(vendor_load_diopter_calib(&loaded), 0);
    EXPECT_NE(output().find("[VENDOR] diopter calib: using factory default (19 steps)\n"), std::string::npos);
    EXPECT_EQ(loaded.magic, 0u);
    EXPECT_EQ(loaded.version, 0u);
    EXPECT_EQ(loaded.step_count, 19u);
    EXPECT_EQ(0, memcmp(loaded.left, vendor_diopter_default, sizeof vendor_diopter_default));
    EXPECT_EQ(0, memcmp(loaded.right, vendor_diopter_default, sizeof vendor_diopter_default));
    EXPECT_EQ(loaded.left[19], 0u);
    EXPECT_EQ(vendor_load_diopter_calib(nullptr), -1);
}

TEST_F(VendorStorage, PositionAndOpticsShiftNeedTheirMagic)
{
    vendor_diopter_pos_t pos = {0, 7, -15, 20, 300, 12};
    ASSERT_EQ(vendor_write_diopter_pos(&pos), 0);
    EXPECT_EQ(item(VENDOR_ID_DIOPTER_POS),
              std::string("\x53\x4F\x50\x44\x01\0\0\0\xF1\xFF\x14\0\x2C\x01\x0C\0", 16));
    vendor_diopter_pos_t back;
    ASSERT_EQ(vendor_read_diopter_pos(&back), 0);
    EXPECT_EQ(back.left, -15);
    EXPECT_EQ(back.right_step, 12u);
    std::string out = output();
    EXPECT_NE(out.find("[VENDOR] diopter pos saved: L=-15 R=20 (step L=300 R=12)\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] diopter pos loaded: L=-15 R=20 (step L=300 R=12)\n"), std::string::npos);

    // The soak test's summary replaces the position record.
    const char summary[] = "{\"result\":\"pass\"}";
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_DIOPTER_POS, summary, sizeof summary - 1), 0);
    EXPECT_EQ(vendor_read_diopter_pos(&back), -1);
    EXPECT_NE(output().find("[VENDOR] diopter pos bad magic: 0x6572227B\n"), std::string::npos);

    vendor_xroptics_t shift = {0, 3, -4, 5, -6};
    ASSERT_EQ(vendor_write_xroptics(&shift), 0);
    EXPECT_EQ(item(VENDOR_ID_XROPTICS).substr(0, 8), std::string("\x58\x4F\x52\x44\x03\0\0\0", 8));
    vendor_xroptics_t got;
    ASSERT_EQ(vendor_read_xroptics(&got), 0);
    EXPECT_EQ(got.ry, -6);
    out = output();
    EXPECT_NE(out.find("[VENDOR] xroptics shift saved: lx=3 ly=-4 rx=5 ry=-6\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] xroptics shift loaded: lx=3 ly=-4 rx=5 ry=-6\n"), std::string::npos);
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_XROPTICS, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(vendor_read_xroptics(&got), -1);
    EXPECT_NE(output().find("[VENDOR] xroptics bad magic: 0x04030201\n"), std::string::npos);
}

TEST_F(VendorStorage, StationFlagsKeepTheirMarker)
{
    uint8_t value = 0;
    for (int item = 0x30; item <= 0x3F; item++) {
        ASSERT_EQ(vq_vendor_read_sta_flag(item, &value), 0);
        EXPECT_EQ(value, 2u) << item;
    }
    EXPECT_EQ(vq_vendor_read_sta_flag(0x40, &value), -1);
    EXPECT_EQ(vq_vendor_read_sta_flag(0x2F, &value), -1);
    EXPECT_EQ(vq_vendor_read_sta_flag(0x30, nullptr), -1);
    EXPECT_EQ(vq_vendor_write_sta_flag(0x40, 1), -1);

    ASSERT_EQ(vq_vendor_write_sta_flag(0x32, 1), 0);
    ASSERT_EQ(vq_vendor_write_sta_flag(0x13F, 0), 0); // only the low 8 bits name the item
    std::string expected(16, '\x02');
    expected[2] = 1;
    expected[15] = 0;
    EXPECT_EQ(item(VENDOR_ID_STA_FLAG), expected + "\xA5");
    ASSERT_EQ(vq_vendor_clear_sta_flag(0x32), 0);
    ASSERT_EQ(vq_vendor_read_sta_flag(0x32, &value), 0);
    EXPECT_EQ(value, 2u);

    // Without the marker the stored bytes are ignored, and a write starts from all 2s.
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_STA_FLAG, std::string(17, '\x01').data(), 17), 0);
    ASSERT_EQ(vq_vendor_read_sta_flag(0x31, &value), 0);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(vq_vendor_write_sta_flag(0x30, 1), 0);
    EXPECT_EQ(item(VENDOR_ID_STA_FLAG), "\x01" + std::string(15, '\x02') + "\xA5");
    ASSERT_EQ(vq_vendor_clear_all_sta_flags(), 0);
    EXPECT_EQ(item(VENDOR_ID_STA_FLAG), std::string(16, '\x02') + "\xA5");
}

TEST_F(VendorStorage, FactoryFlagIsOneAndANul)
{
    EXPECT_EQ(vq_vendor_get_in_factory(), 0);
    ASSERT_EQ(vq_vendor_set_in_factory(1), 0);
    EXPECT_EQ(item(VENDOR_ID_IN_FACTORY), std::string("1\0", 2));
    EXPECT_EQ(vq_vendor_get_in_factory(), 1);
    vendor_storage_seam_fail(VENDOR_SEAM_FAIL_READ);
    EXPECT_EQ(vq_vendor_get_in_factory(), 0);
    vendor_storage_seam_fail(0);
    ASSERT_EQ(vq_vendor_set_in_factory(0), 0);
    EXPECT_EQ(item(VENDOR_ID_IN_FACTORY), std::string("\0", 1));
    EXPECT_EQ(vq_vendor_get_in_factory(), 0);
    ASSERT_EQ(vendor_write_raw(VENDOR_ID_IN_FACTORY, "1x", 3), 0);
    EXPECT_EQ(vq_vendor_get_in_factory(), 0);
}

TEST_F(VendorStorage, IdentityIsInitialisedOnlyWhenItDiffers)
{
    vendor_storage_seam_fail(VENDOR_SEAM_FAIL_WRITE);
    EXPECT_EQ(vq_vendor_init_product_identity(), -1);
    std::string out = output();
    EXPECT_NE(out.find("[VENDOR] product_model init FAILED\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] product_name  init FAILED\n"), std::string::npos);
    vendor_storage_seam_fail(0);

    ASSERT_EQ(vq_vendor_write_product_name("Other"), 0);
    EXPECT_EQ(vq_vendor_init_product_identity(), 0);
    out = output();
    EXPECT_NE(out.find("[VENDOR] product_model initialized: QM3D\n"), std::string::npos);
    EXPECT_NE(out.find("[VENDOR] product_name  initialized: QM3D Glasses\n"), std::string::npos);
    EXPECT_EQ(item(VENDOR_ID_PRODUCT_MODEL), std::string("QM3D\0", 5));
    EXPECT_EQ(item(VENDOR_ID_PRODUCT_NAME), std::string("QM3D Glasses\0", 13));

    // Identity in place: nothing is written, even while writes would fail.
    std::string before = stored();
    ASSERT_EQ(tk_write_file(VENDOR_SEAM_FAIL_FILE, "write\n"), 0);
    EXPECT_EQ(vq_vendor_init_product_identity(), 0);
    EXPECT_EQ(output().find("initialized"), std::string::npos);
    EXPECT_EQ(stored(), before);

    // The board's fail file reaches every program that uses the seam.
    EXPECT_EQ(vq_vendor_init_esp82_ver(), -1);
    EXPECT_NE(output().find("[VENDOR] write ioctl failed: id=29 size=4 ret=-1\n"), std::string::npos);
    unlink(VENDOR_SEAM_FAIL_FILE);
    EXPECT_EQ(vq_vendor_init_esp82_ver(), 0);
    EXPECT_NE(output().find("[VENDOR] ESP82 fw ver empty, writing factory default 0.0\n"), std::string::npos);
    EXPECT_EQ(item(VENDOR_ID_ESP82_VER), std::string("0.0\0", 4));
    EXPECT_EQ(vq_vendor_init_esp82_ver(), 0);
    EXPECT_NE(output().find("[VENDOR] ESP82 fw ver already set: 0.0\n"), std::string::npos);
}
