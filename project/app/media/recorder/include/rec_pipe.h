// The recorder's media half: capture (VI pipe 8) -> scaler (VPSS group 0) ->
// encoder (VENC channel 0) on the media framework, the encoder thread that hands
// every encoded frame to the muxer, and the video-signal flag it derives.
#pragma once

#define REC_CODEC_H264 0
#define REC_CODEC_H265 1

// "H.264" for 0, "H.265" for 1.
const char *rec_codec_name(int codec);

// No image signal processor is used: a log line only. 0.
int rec_isp_init(int cam_id);
int rec_isp_deinit(int cam_id);

// Builds and binds the chain for codec; 0 or -1 (partial clean-up as logged).
int pipeline_init(int codec);
// Tears everything down; 0.
int pipeline_deinit(void);
// Creates and starts encoder channel 0; 0 or -1.
int venc_create(int codec);
// Replaces only the encoder channel (the encoder thread is stopped); 0 or -1.
int venc_reinit(int codec);
// The codec of the last build, which the key-frame test follows.
int rec_pipe_codec(void);

void venc_thread_start(void);
// Clears the run flag and joins the thread (up to one fetch time-out).
void venc_thread_stop(void);
// The video-signal flag: 1 while encoded frames arrive.
int signal_present(void);
// 1 and the flag in *value when it changed since the last call, else 0.
int signal_take_change(int *value);
void venc_request_idr(void);
// Encoder thread, when REC_DUMP_RAW names a folder: three scaler frames written
// there as their luma and chroma planes.
void rec_dump_raw(const char *dir);

// A pack is a key frame when its data type is 2 (I slice), or 5 (H.264 IDR) for
// codec 0, or 19 (H.265 IDR) for codec 1.
int venc_pack_is_key(int codec, int data_type);
