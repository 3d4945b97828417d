// Local records on the simulated board: the folders, a record's file replaced whole
// through its temporary file, the station bitmask as little-endian bytes with the last
// station, a full medium that keeps the old record, and the station-flag wrappers.
#include "stn_cmds.h"
#include "stn_parts.h"
#include "testkit.h"
#include "vendor_storage.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define REC(n) STORAGE_DIR "/id_" #n ".bin"

TEST(Storage, FoldersRecordsAndStationBits)
{
    tk_sh("rm -rf /userdata/station_test");
    ASSERT_EQ(storage_init(), 0);
    ASSERT_EQ(storage_init(), 0) << "existing folders are fine";
    struct stat st;
    ASSERT_EQ(stat(STORAGE_DIR, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    char buf[16];
    size_t n = 99;
    EXPECT_EQ(storage_read_id(19, buf, sizeof buf, &n), -2);
    int bit = 7;
    ASSERT_EQ(station_bit_get(5, &bit), 0);
    EXPECT_EQ(bit, 0);
    ASSERT_EQ(station_bit_set(0, 1), 0);
    ASSERT_EQ(station_bit_set(9, 1), 0);
    ASSERT_EQ(station_bit_set(31, 1), 0);
    EXPECT_EQ(tk_read_file(REC(19)), std::string("\x01\x02\x00\x80", 4));
    EXPECT_EQ(tk_read_file(REC(20)), std::string("\x1F", 1));
    ASSERT_EQ(station_bit_set(9, 0), 0);
    EXPECT_EQ(tk_read_file(REC(19)), std::string("\x01\x00\x00\x80", 4));
    EXPECT_EQ(tk_read_file(REC(20)), std::string("\x09", 1));
    ASSERT_EQ(station_bit_get(31, &bit), 0);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(station_bit_set(32, 1), -1);
    EXPECT_EQ(station_bit_get(32, &bit), -1);
    EXPECT_EQ(station_bit_get(3, nullptr), -1);
    EXPECT_NE(access(REC(19) ".tmp", F_OK), 0);

    // A short record reads as no bits; a record is raw bytes of any length.
    ASSERT_EQ(tk_write_file(REC(19), std::string("\xFF\xFF", 2)), 0);
    ASSERT_EQ(station_bit_get(0, &bit), 0);
    EXPECT_EQ(bit, 0);
    ASSERT_EQ(storage_write_id(26, "", 0), 0);
    ASSERT_EQ(storage_read_id(26, buf, sizeof buf, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST(Storage, AFullMediumKeepsTheOldRecord)
{
    ASSERT_EQ(storage_init(), 0);
    ASSERT_EQ(storage_write_id(26, "HDMI OK", 7), 0);
    ASSERT_EQ(tk_sh("/usr/bin/mount -t tmpfs -o size=4k tmpfs " STORAGE_DIR), 0)
        << "a small file system over the records";
    ASSERT_EQ(storage_write_id(26, "HDMI OK", 7), 0);
    std::string big(64 * 1024, 'x');
    EXPECT_EQ(storage_write_id(26, big.data(), big.size()), -1);
    EXPECT_EQ(tk_read_file(REC(26)), "HDMI OK");
    EXPECT_NE(access(REC(26) ".tmp", F_OK), 0) << "the temporary file is removed";
    tk_sh("/usr/bin/umount " STORAGE_DIR);
}

TEST(Storage, StationFlagsPassThroughToVendorStorage)
{
    uint8_t v = 0;
    ASSERT_EQ(storage_read_flag(0x3F, &v), 0);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(storage_write_flag(0x3F, 0x41), 0);
    ASSERT_EQ(storage_read_flag(0x3F, &v), 0);
    EXPECT_EQ(v, 0x41);
    ASSERT_EQ(storage_clear_flag(0x3F), 0);
    ASSERT_EQ(storage_read_flag(0x3F, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(storage_read_flag(0x2F, &v), -1);
    EXPECT_EQ(storage_write_flag(0x40, 1), -1);
}
