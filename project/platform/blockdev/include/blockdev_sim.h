// The simulated SD card behind the block-device seam: where the card's files live
// while its image holds a FAT volume, and the errno a test asks an operation to fail with.
#pragma once
#include <string>

// Folder of the card's simulation state inside the board.
#define BLOCKDEV_SIM_DIR "/board/.frame/sd"
// The card's contents: a size-limited tmpfs, bound at the mount point on mount.
#define BLOCKDEV_SIM_VOLUME BLOCKDEV_SIM_DIR "/volume"
// Lines "OP NAME ERRNO": OP one of mount, umount, detach, statvfs, ioctl; NAME the
// device or path as the caller gives it, or "*".
#define BLOCKDEV_SIM_FAILS BLOCKDEV_SIM_DIR "/fail"

// The errno injected for op on name, or 0.
int blockdev_sim_injected(const char *op, const std::string &name);
// The volume serial of a FAT boot sector in the image at path: 0 and serial, or -1
// (errno EINVAL when the image holds no FAT volume, EIO when it cannot be read).
int blockdev_sim_fat_serial(const std::string &path, unsigned &serial);
// After a format of the image: empties the card's contents when they are held.
void blockdev_sim_formatted(const std::string &device);
// Card removed: lets go of its contents.
void blockdev_sim_release();
