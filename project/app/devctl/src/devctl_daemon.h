// vq_devctl's parts: the request handler (one event table), the board's switches
// (sysfs writes and reads, the backlight mapping), the SD format and the settings reset.
#pragma once
#include "devctl_client.h"
#include "k4x7.h"
#include "settings_reader.h"

#include <string>

#define DEVCTL_SD_MOUNT_POINT "/mnt/sdcard"
#define DEVCTL_SD_DEVICE "/dev/mmcblk1p1"

#define DEVCTL_BRIGHTNESS_MIN 10
#define DEVCTL_BRIGHTNESS_MAX 100

// Fills reply (zeroed first) for one request; port is null when it is not ready.
void devctl_handle(k4x7_port_t *port, const devctl_request_t &req, devctl_response_t &reply);

// Hardware backlight value 76..255 for a UI percent (clamped to 10..100).
int devctl_brightness_hw(int percent);
// The percent clamped to 10..100.
int devctl_brightness_ui(int percent);

// Writes text to a sysfs node (write-only, truncated, one write); 0 or -1, logged.
int devctl_write_sysfs(const char *path, const std::string &text);
// Reads a node as a decimal number into *value (its low 8 bits); 0 or -1, logged.
int devctl_read_sysfs_u8(const char *path, uint8_t *value);

// Unmounts the card and makes a new FAT file system on it, without a shell; 0 or -1.
int devctl_format_sdcard();
// Deletes the menu's settings file; a missing file counts as done. 0 or -1.
int devctl_reset_settings();

// The device path of the command line: "-d PATH", the last one wins; "-d" as the last
// argument ends the scan.
std::string devctl_parse_device(int argc, char **argv);
