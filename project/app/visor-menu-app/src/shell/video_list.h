// The Video tab's list: the recordings in /mnt/sdcard/video (at most 512, newest name
// first), change detection between scans, and deletion of one recording.
#pragma once
#include <cstdint>

#define VIDEO_DIR "/mnt/sdcard/video"
#define VIDEO_LIST_MAX 512
#define VIDEO_NAME_MAX 127
#define VIDEO_PATH_MAX 255
#define VIDEO_MIN_BYTES 65536

// Scans the folder again; 1 when the list changed since the last scan, else 0. Sets the
// navigation's Video row count.
int video_list_rescan();
// Rescans and keeps the Video tab's selected row on a listed video.
void video_list_sync();
int32_t video_count();
// Path or file name of video index; nullptr outside the list.
const char *video_path(int32_t index);
const char *video_name(int32_t index);
// Unlinks video index and rescans; 0, or -1 for an index outside the list or a failed unlink.
int video_delete(int32_t index);
