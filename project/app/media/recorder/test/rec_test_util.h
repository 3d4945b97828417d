// Helpers of the recorder's integration tests: a tmpfs card at /mnt/sdcard, the
// log captured in a file, encoded frames made by the media stand-in, and an MP4
// read back with libavformat.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#define REC_TEST_LOG "/tmp/rec_test.log"

// Mounts a size_mb tmpfs at /mnt/sdcard and creates /dev/mmcblk1; 0 or -1.
int rec_test_card_insert(int size_mb);
// Removes /dev/mmcblk1 only (the mount lingers, as after a pulled card).
void rec_test_card_pull_device();
// Unmounts the card and removes /dev/mmcblk1.
void rec_test_card_remove();
// Grows /mnt/sdcard/filler.bin by mb megabytes; 0 or -1.
int rec_test_card_fill(int mb);
// Grows /mnt/sdcard/filler.bin until about free_mb megabytes are free (0: none at
// all); 0 or -1.
int rec_test_card_fill_to(int free_mb);

// Sends every recorder log line to REC_TEST_LOG (emptied first).
void rec_test_log_begin();
std::string rec_test_log();

struct rec_test_frame {
    std::vector<uint8_t> data;
    int key;
};
// Encodes count frames of the given codec at width x height through VENC channel 1
// (NV12 frames sent by the caller); the first is a key frame. Empty on failure.
std::vector<rec_test_frame> rec_test_encode(int codec, int width, int height, int count);

struct rec_test_mp4 {
    int ok = 0;
    int codec_id = 0; // AVCodecID
    int packets = 0;
    std::vector<int> keys; // packet indices of key frames
    int width = 0, height = 0;
    uint8_t centre_rgb[3] = {0, 0, 0}; // first frame's centre pixel after decoding
};
rec_test_mp4 rec_test_read_mp4(const std::string &path, bool decode_first);

// The names in a folder (without . and ..), sorted.
std::vector<std::string> rec_test_list(const std::string &dir);
