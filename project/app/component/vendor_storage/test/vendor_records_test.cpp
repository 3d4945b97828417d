// Vendor-storage records against bytes written out by hand.
#include "vendor_storage.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(VendorRecords, FixedRecordsMatchHandWrittenBytes)
{
    vendor_diopter_pos_t pos = {VENDOR_POS_MAGIC, VENDOR_POS_VERSION, -15, 20, 300, 0x1234};
    const uint8_t pos_bytes[16] = {0x53, 0x4F, 0x50, 0x44, 0x01, 0x00, 0x00, 0x00,
                                   0xF1, 0xFF, 0x14, 0x00, 0x2C, 0x01, 0x34, 0x12};
    EXPECT_EQ(0, memcmp(&pos, pos_bytes, sizeof pos));

    vendor_xroptics_t shift = {VENDOR_XROPTICS_MAGIC, 1, -1, 256, -256};
    const uint8_t shift_bytes[20] = {0x58, 0x4F, 0x52, 0x44, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(&shift, shift_bytes, sizeof shift));

    uint8_t calib_bytes[416] = {0x42, 0x54, 0x43, 0x44, 0x02, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0,
                                0x48, 0x00, 0x44, 0x00};
    calib_bytes[216] = 0x01;
    calib_bytes[217] = 0x01;
    vendor_diopter_calib_t calib;
    memcpy(&calib, calib_bytes, sizeof calib);
    EXPECT_EQ(calib.magic, VENDOR_CALIB_MAGIC);
    EXPECT_EQ(calib.version, 2u);
    EXPECT_EQ(calib.step_count, 10u);
    EXPECT_EQ(calib.left[0], 72u);
    EXPECT_EQ(calib.left[1], 68u);
    EXPECT_EQ(calib.right[0], 0x0101u);

    vendor_ioctl_req_t req;
    memset(&req, 0, sizeof req);
    req.tag = VENDOR_REQ_TAG;
    req.id = VENDOR_ID_STA_FLAG;
    req.len = 1024;
    const uint8_t req_head[8] = {0x51, 0x45, 0x52, 0x56, 0x32, 0x00, 0x00, 0x04};
    EXPECT_EQ(0, memcmp(&req, req_head, sizeof req_head));
}
