// Info commands' internals: the readers behind the answers, each taking its sources as
// arguments so the handlers pass the system's paths and commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#define INFO_SETTINGS_FILE "/userdata/visor_menu_settings.json"
#define INFO_SETTINGS_MAX 4096
#define INFO_BACKLIGHT_DIR "/sys/class/backlight/backlight_left"
#define INFO_MTD "/proc/mtd"
#define INFO_IIO_DIR "/sys/bus/iio/devices"
#define INFO_CMDLINE "/proc/cmdline"
#define INFO_MEMTESTER_CMD "/bin/memtester 100K 1 2>&1"
#define INFO_VSTORE_ESP82_CMD "/oem/usr/bin/vstore_cli esp82_ver"
#define INFO_LT9711_DEV "/sys/bus/i2c/devices/5-0041"
#define INFO_LT9711_CMD "dmesg 2>/dev/null"
#define INFO_HWCLOCK_CMD "hwclock -r --utc 2>&1"
#define INFO_EPOCH_MIN 1577836800L // 2020-01-01 00:00:00 UTC

// The settings file's text when its size is 1 to 4096 bytes; -1 otherwise.
int info_settings_load(const char *path, char *text, size_t size);
// Brightness answer from the settings text (NULL when unreadable), else from the backlight
// folder's brightness and actual_brightness.
int info_brightness(const char *settings_text, const char *backlight_dir);
// Percent of a raw backlight value: below 76 gives 1, 255 or more 100, else the rounded
// inverse of the 10..100 % -> 76..255 mapping.
int info_backlight_percent(int raw);
// The eight settings bytes of 0x23 (zeros without text).
void info_settings_bytes(const char *settings_text, uint8_t out[8]);
// "NOR %luMB (%d parts)" / "NOR %luKB (%d parts)" from an MTD table; empty without parts.
void info_flash_text(const char *mtd_path, char *out, size_t size);
// SoC name from the device-tree model, the compatible list or cpuinfo's Hardware line.
void info_soc_text(const char *model, const char *compatible, const char *cpuinfo, char *out, size_t size);
// Board variant "1", "2", "3" or empty from the ADC's channel 2 under iio_dir.
void info_bomid_text(const char *iio_dir, char *out, size_t size);
// Clock answer from the hardware clock's first output line (NULL when there was none)
// and the system time now.
void info_rtc_text(const char *hwclock_line, time_t now, char *out, size_t size);
// DDR check: 0 with the firmware version from the kernel command line when the memory
// test passed, else -1 with *why set.
int info_ddr_check(const char *cmdline_path, const char *memtester_cmd, char *fw, size_t size, const char **why);
// Chip id digits from the kernel-log lines of the DP bridge; 0, or -1 when none.
int info_lt9711_chip_id(const char *cmd, char *out, size_t size);
