// The recorder's file side: arming and ending recordings, one MP4 file per
// recording opened at the first key frame, segment duration, the card's health
// and free space while writing, removal of invalid files, and the boot clean-up.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#define REC_VIDEO_DIR "/mnt/sdcard/video"
#define REC_MARKER "/tmp/recording_active"

// Arms a recording (codec 0/1, duration in seconds, 0 or less: no limit); 0, or -1
// when the card is not mounted or has too little space.
int mux_start(int codec, int duration_s);
int mux_stop(void);
// Encoder thread: one encoded frame (pts in microseconds). -1 when this call ended
// the recording because of a failed check or a muxer failure, else 0.
int mux_write_frame(const uint8_t *data, uint32_t length, int64_t pts, int key);
int mux_is_armed(void);
// Seconds since the recording (its file, once created) began; 0 when not armed.
int mux_elapsed_s(void);
// 1 once after an automatic stop that the card caused, else 0.
int mux_take_sd_lost(void);
// 1 once after a recording ended because its file could not be created (a
// read-only or damaged card, a muxer that cannot start), else 0.
int mux_take_open_failed(void);
// 1 once after a recording ended because a write failed before anything of it
// could be kept on the card (the file is removed), else 0.
int mux_take_nothing_written(void);
// What the muxer saw of the card when a card failure or a write failure ended the
// recording: the card gone (or statfs failing), the card full, or a write that
// failed on a card that is there with room.
enum { MUX_FAULT_NONE = 0, MUX_FAULT_CARD_GONE, MUX_FAULT_CARD_FULL, MUX_FAULT_WRITE };
// The fault of the last recording's automatic end; MUX_FAULT_NONE for any other end.
int mux_last_fault(void);
// Frames written in the current (or last) recording.
uint32_t mux_frames(void);
// At start, before anything is armed: removes a marker left by a recorder that was
// killed while recording; 1 when there was one, else 0.
int mux_clear_stale_marker(void);
// Once per process: removes broken recordings from the card's video folder.
void mux_boot_cleanup(void);

// The next file name for a recording begun at when (local time):
// dir/YYMMDD_HHMM_NNN.mp4, NNN one more than the largest number after the same
// prefix in dir (1 when dir cannot be listed). 0, or -1 when it does not fit.
int rec_name_next(const char *dir, time_t when, char *path, size_t size);
