// MP4 demuxer stand-in (rkdemuxer's calls, declared by us): opens an MP4 file,
// reports its video parameters and hands out its video packets as Annex B byte
// streams, parameter sets in front of every key frame.
#pragma once
#include <stdint.h>

typedef struct {
    int video_width;
    int video_height;
    char video_codec[16]; // "H.264" or "H.265"; "" for any other codec
    int64_t duration_ms;
    int frame_rate_num;
    int frame_rate_den;
    int video_packets;    // packets in the file's video track
} rkdemuxer_param_t;

typedef struct {
    const uint8_t *data;  // owned by the demuxer, valid until the next read or stop
    int size;             // 0 at the end of the track
    int64_t pts_us;
    int key;
} rkdemuxer_packet_t;

typedef void *rkdemuxer_handle_t;

// Opens path with its video track (video_on 1; audio is not supported: 0). 0, or -1
// with *handle null.
int rkdemuxer_init(rkdemuxer_handle_t *handle, const char *path, int video_on, int audio_on);
int rkdemuxer_get_param(rkdemuxer_handle_t handle, rkdemuxer_param_t *param);
// Starts (or restarts, from the first packet) reading. 0 or -1.
int rkdemuxer_read_packet_start(rkdemuxer_handle_t handle);
// The next video packet; at the end of the track 0 with size 0. 0 or -1 (read error).
int rkdemuxer_read_one_video_packet(rkdemuxer_handle_t handle, rkdemuxer_packet_t *packet);
// Moves reading to the key frame at or before ms (the player's seek). 0 or -1.
int rkdemuxer_seek(rkdemuxer_handle_t handle, int64_t ms);
int rkdemuxer_read_packet_stop(rkdemuxer_handle_t handle);
// Closes the file and sets *handle null; a null handle is left alone.
void rkdemuxer_deinit(rkdemuxer_handle_t *handle);
