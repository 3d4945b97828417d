// Soak reports: the CSV event log, the kernel-log file and the summary JSON on the SD
// card, and the vendor-storage items 48 (flags), 49 (summary) and the aging slot of 50.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#define AG_VENDOR_FLAG_FPV 0x01u
#define AG_VENDOR_FLAG_PLAYBACK 0x02u
#define AG_VENDOR_FLAG_DP 0x04u
#define AG_VENDOR_FLAG_FAILED 0x40u
#define AG_VENDOR_FLAG_PASS 0x80u
#define AG_VENDOR_STA_AGING 0x32
#define AG_SUMMARY_MAX 1024

int logger_open(const char *sn, time_t start_time);
// One CSV line: wall time, monotonic ms, then the six fields (null written empty).
void logger_event(const char *scene, const char *stage, const char *source, const char *item,
                  const char *result, const char *detail);
void logger_finalize();
void logger_close();
// Builds the summary from the result record; its length.
int summary_build();
// Copies the kept summary (built now when none is kept); bytes copied or -1.
int summary_copy(char *dst, int size);

// Soak flags of the result record (bits above).
uint32_t vendor_flags_compute();
int vendor_finalize();
int vendor_write_flags(uint32_t flags);
int vendor_write_summary(const char *text, int length);
int ag_vendor_write_raw(int item, const void *data, int length);
