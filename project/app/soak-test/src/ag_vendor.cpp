// Soak vendor-storage records: item 48 holds the u32 soak flags (little-endian), item
// 49 the summary text without its NUL, and station slot 0x32 of item 50 is set on a pass.
#include "ag_report.h"

#include "ag_arbiter.h"
#include "ag_log.h"
#include "ag_workflow.h"
#include "vendor_storage.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Stores the soak's outcome in vendor storage, with the flags and the summary both going through
// this raw write. It checks the length before narrowing it to 16 bits and copying, and opens the
// device anew for each request. vendor_finalize ties the steps together: it computes the flags
// from the record, writes them, writes the summary, and marks the station slot only on a pass.
int ag_vendor_write_raw(int item, const void *data, int length)
{
    if (length < 0 || length > VENDOR_DATA_MAX) {
        fprintf(stderr, "vendor storage input data overflow\n");
        return -1;
    }
    int fd = open(VENDOR_STORAGE_DEV, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "vendor storage open fail\n");
        return -1;
    }
    vendor_ioctl_req_t req;
    memset(&req, 0, sizeof req);
    req.tag = VENDOR_REQ_TAG;
    req.id = (uint16_t)item;
    req.len = (uint16_t)length;
    if (length > 0)
        memcpy(req.data, data, (size_t)length);
    int rc = vendor_storage_ioctl(fd, VENDOR_WRITE_IO, &req);
    close(fd);
    if (rc != 0) {
        fprintf(stderr, "vendor write error\n");
        return -1;
    }
    return 0;
}

// Takes the record's lock itself, so that the stage results and the failure mark belong to the
// same moment. The pass bit needs FPV and playback but not DP, and a latched failure rules it out:
// both stages passed gives 0x83, the same with a failure gives 0x43.
uint32_t vendor_flags_compute()
{
    ag_result_t *rec = ag_result();
    pthread_mutex_lock(&rec->lock);
    uint32_t flags = 0;
    if (rec->stage_result[1] == AG_RESULT_PASS)
        flags |= AG_VENDOR_FLAG_FPV;
    if (rec->stage_result[2] == AG_RESULT_PASS)
        flags |= AG_VENDOR_FLAG_PLAYBACK;
    if (rec->stage_result[3] == AG_RESULT_PASS)
        flags |= AG_VENDOR_FLAG_DP;
    if (rec->failed)
        flags |= AG_VENDOR_FLAG_FAILED;
    else if ((flags & (AG_VENDOR_FLAG_FPV | AG_VENDOR_FLAG_PLAYBACK)) ==
             (AG_VENDOR_FLAG_FPV | AG_VENDOR_FLAG_PLAYBACK))
        flags |= AG_VENDOR_FLAG_PASS;
    pthread_mutex_unlock(&rec->lock);
    return flags;
}

int vendor_write_flags(uint32_t flags)
{
    // Shifting fixes the byte order whatever the processor's own is: 0x83 is stored as 83 00 00
    // 00.
    const uint8_t bytes[4] = {(uint8_t)flags, (uint8_t)(flags >> 8), (uint8_t)(flags >> 16),
                              (uint8_t)(flags >> 24)};
    if (ag_vendor_write_raw(VENDOR_ID_AGING_FLAGS, bytes, sizeof bytes) != 0) {
        AG_LOGE("vendor: write flags(0x%08X) ID%d failed", flags, VENDOR_ID_AGING_FLAGS);
        return -1;
    }
    AG_LOGI("vendor: flags=0x%08X → ID%d", flags, VENDOR_ID_AGING_FLAGS);
    return 0;
}

int vendor_write_summary(const char *text, int length)
{
    // The raw write refuses a longer text outright, so it is cut here and its beginning is kept.
    if (length > VENDOR_DATA_MAX)
        length = VENDOR_DATA_MAX;
    if (ag_vendor_write_raw(VENDOR_ID_DIOPTER_POS, text, length) != 0) {
        AG_LOGE("vendor: write summary ID%d failed", VENDOR_ID_DIOPTER_POS);
        return -1;
    }
    AG_LOGI("vendor: summary %d bytes → ID%d", length, VENDOR_ID_DIOPTER_POS);
    return 0;
}

// A failed flags or summary write does not stop the later steps; it only turns the result into -1.
// When summary_copy gives no text, the summary write is skipped and the result is unaffected.
int vendor_finalize()
{
    uint32_t flags = vendor_flags_compute();
    int rc = 0;
    if (vendor_write_flags(flags) != 0)
        rc = -1;
    char text[AG_SUMMARY_MAX];
    int len = summary_copy(text, sizeof text);
    if (len > 0 && vendor_write_summary(text, len) != 0)
        rc = -1;
    if (flags & AG_VENDOR_FLAG_PASS) {
        if (vq_vendor_write_sta_flag(AG_VENDOR_STA_AGING, 1) != 0) {
            AG_LOGE("vendor: write sta_flag AGING PASS failed");
            return -1;
        }
        AG_LOGI("vendor: sta_flag AGING=PASS (0x%02X)", AG_VENDOR_STA_AGING);
    } else {
        AG_LOGI("vendor: aging failed, sta_flag NOT written");
    }
    return rc;
}
