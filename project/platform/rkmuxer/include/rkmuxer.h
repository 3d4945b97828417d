// MP4 muxer stand-in (rkmuxer's calls, declared by us): one fragmented MP4 file per
// muxer id, written with libavformat from Annex B video frames; no audio. Every key
// frame begins a fragment; a finished fragment is in the file at once.
#pragma once
#include <stdint.h>

typedef struct {
    char format[16]; // pixel format of the encoded source, e.g. "NV12"
    char codec[16];  // "H.264" or "H.265"
    int width;
    int height;
    int64_t bit_rate; // bit/s
    int profile;
    int level;
    int frame_rate_num;
    int frame_rate_den;
    int annexb; // 1: frames come as Annex B byte streams, the first a key frame with its parameter sets
} rkmuxer_video_param_t;

typedef struct rkmuxer_audio_param rkmuxer_audio_param_t; // audio is not supported: pass null

#define RKMUXER_MAX 4

// Creates path for muxer id (0 .. RKMUXER_MAX - 1); format_name null: from the
// path's extension. 0, or -1 with errno set (nothing is left open): the file's
// own failure (EROFS, ENOSPC, EACCES ...), EINVAL for bad parameters, EBUSY for
// an id in use.
int rkmuxer_init(int id, const char *format_name, const char *path, const rkmuxer_video_param_t *video,
                 const rkmuxer_audio_param_t *audio);
// Writes one frame; pts in microseconds (any origin, increasing). A key frame hands
// the fragment before it to the file. 0 or -1.
int rkmuxer_write_video_frame(int id, const uint8_t *data, uint32_t size, int64_t pts, int key);
// Finishes the file (its last fragment and the fragment index) and closes it; an id
// not in use is left alone.
// 0, or -1 when the file could not be finished.
int rkmuxer_deinit(int id);
