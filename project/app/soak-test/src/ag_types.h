// Soak run: the build-time scenario switches, the stage and failure-source numbers and
// the result record that the whole program shares (one per process).
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <pthread.h>

// Scenario configuration, fixed when the program is built.
#define AG_FPV_ENABLED 1
#define AG_PLAYBACK_ENABLED 1
#define AG_DP_ENABLED 0
#define AG_FPV_DURATION_SEC 3600
#define AG_PLAYBACK_DURATION_SEC 3600
#define AG_DP_DURATION_SEC 3600
// Planned total when the enabled stages add up to nothing.
#define AG_PLANNED_DEFAULT_SEC 10800

// Paths of the run.
#define AG_SDCARD_DIR "/mnt/sdcard"
#define AG_VIDEO_DIR "/mnt/sdcard/video"
#define AG_PLAYBACK_CLIP "/mnt/sdcard/video/aging.mp4"
#define AG_RUNSTATE_PATH "/userdata/aging_run_state"
#define AG_RESULT_PATH "/userdata/aging_result.json"
#define AG_DEBUG_LOG_PATH "/mnt/sdcard/aging_debug.log"
#define AG_CRASH_LOG_PATH "/mnt/sdcard/aging_crash.log"

// Available space on the card below which the oldest recording is evicted (27 GiB).
#define AG_SD_LOW_BYTES 28991029248ULL

struct ag_config_t {
    int fpv_enabled;
    int playback_enabled;
    int dp_enabled;
    int fpv_duration_sec;
    int playback_duration_sec;
    int dp_duration_sec;
    int dry_run; // set by -D / --dry-run
};

typedef enum {
    AG_STAGE_PRECHECK = 0,
    AG_STAGE_FPV = 1,
    AG_STAGE_PLAYBACK = 2,
    AG_STAGE_DP = 3,
    AG_STAGE_FINISHED = 4,
    AG_STAGE_FAILED = 5,
} ag_stage_t;

typedef enum {
    AG_SRC_NONE = 0,
    AG_SRC_PRECHECK = 1,
    AG_SRC_PROC_MISSING = 2,
    AG_SRC_REC_STALL = 3,
    AG_SRC_PLAYBACK_CRASH = 4,
    AG_SRC_DP_DISCONNECT = 5,
    AG_SRC_KERNEL_PANIC = 6,
    AG_SRC_UNEXPECTED_REBOOT = 7,
    AG_SRC_BACKLIGHT_SYSFS = 8,
    AG_SRC_NO_PLAYBACK_FILE = 9,
} ag_fail_src_t;

// stage_result entries.
#define AG_RESULT_PENDING 0
#define AG_RESULT_PASS 1
#define AG_RESULT_FAIL 2
#define AG_STAGE_SLOTS 6

// The result record. The arbiter, the monitor and the setters write under lock; the
// screens read without it.
struct ag_result_t {
    pthread_mutex_t lock;
    char sn[64];
    time_t start_time;      // wall clock; 0 until set
    time_t end_time;        // 0 until set
    int64_t start_boot_ms;  // CLOCK_BOOTTIME at the start of the run
    int32_t planned_s;
    int32_t stage;          // ag_stage_t
    int32_t stage_result[AG_STAGE_SLOTS];
    uint8_t failed;
    int32_t fail_src;       // ag_fail_src_t
    int32_t fail_stage;
    char fail_detail[256];
    time_t fail_time;
    int32_t cpu_peak;
    int32_t fpga_peak;
    int32_t fan_min;
    int32_t fan_max;
    int32_t cpu_now;
    int32_t fpga_now;
    int32_t fan_now;
    int32_t rec_file_count;
    int32_t dry_run;
    std::atomic<int32_t> abort; // SIGINT/SIGTERM or a pre-check failure
};
