// The recorder's muxer state: arming, the file opened at the first key frame,
// every frame written under one mutex, the segment and card checks while writing,
// and the close with fsync, invalid-file removal and the recording marker.
#include "rec_card.h"
#include "rec_clock.h"
#include "rec_log.h"
#include "rec_mux.h"
#include "rec_pipe.h"

#include "mp4_check.h"
#include "rkmuxer.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
    REC_MUXER_ID = 0,
    REC_ALIVE_EVERY = 60,
    REC_SPACE_EVERY = 600,
    REC_WRITE_LOG_EVERY = 3600,
    REC_PATH_MAX = 512,
};

// Why the muxer ended a recording by itself.
enum mux_end_cause {
    MUX_END_LIMIT,   // duration, low space, a failed space check at the first key frame
    MUX_END_CARD,    // card lost, statfs failure
    MUX_END_WRITE,   // a write failed: MUX_END_CARD, or MUX_END_EMPTY when nothing of it is kept
    MUX_END_EMPTY,   // a write failed before anything of the recording could be kept
    MUX_END_NO_FILE, // the file could not be created
};

static struct {
    std::mutex lock;
    std::atomic<bool> armed{false};
    std::atomic<bool> sd_lost{false};
    std::atomic<bool> open_failed{false};
    std::atomic<bool> nothing_written{false};
    std::atomic<int> fault{MUX_FAULT_NONE};
    bool opened = false;
    bool first_key_seen = false;
    std::atomic<uint32_t> frames{0};
    std::atomic<long long> start_ms{0}; // CLOCK_MONOTONIC: a date change cannot move it
    int duration = 0;
    int codec = REC_CODEC_H264;
    char path[REC_PATH_MAX] = "";
    int file_writes = 0;
    unsigned long long writes = 0; // across recordings: drives the periodic checks
} rec_mux_state;

static void mux_marker_create(void)
{
    // /tmp is world-writable: never follow a link planted at the marker's path.
    unlink(REC_MARKER);
    int fd = open(REC_MARKER, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        rec_err(REC_TAG_MUX, "cannot create %s: %s\n", REC_MARKER, strerror(errno));
        return;
    }
    close(fd);
}

static void mux_marker_remove(void)
{
    unlink(REC_MARKER);
}

int mux_clear_stale_marker(void)
{
    return unlink(REC_MARKER) == 0 ? 1 : 0;
}

static void mux_fsync(void)
{
    if (!rec_mux_state.path[0])
        return;
    if (!sd_alive()) {
        rec_log(REC_TAG_MUX, "fsync: SD not alive, skipping\n");
        return;
    }
    int fd = open(rec_mux_state.path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        rec_err(REC_TAG_MUX, "fsync: open(%s) failed: %s\n", rec_mux_state.path, strerror(errno));
        return;
    }
    fsync(fd);
    close(fd);
}

// Removes the file when it holds no frame or is too short to play; true when
// nothing of the recording is left on the card. A file that cannot be looked at
// (a card gone) is not known to be empty.
static bool mux_remove_invalid(void)
{
    struct stat st;
    if (!rec_mux_state.path[0])
        return true;
    if (stat(rec_mux_state.path, &st) != 0)
        return false;
    uint32_t frames = rec_mux_state.frames;
    if (frames > 0 && st.st_size >= MP4_MIN_BYTES)
        return false;
    rec_log(REC_TAG_MUX, "remove invalid recording file: %s (frames=%u size=%lld)\n", rec_mux_state.path, frames,
            (long long)st.st_size);
    if (unlink(rec_mux_state.path) != 0)
        rec_err(REC_TAG_MUX, "unlink invalid recording file failed: %s\n", rec_mux_state.path);
    return true;
}

// Closes the open file (under the mutex); check: remove it when invalid. True when
// the check removed it (or found none).
static bool mux_close(bool check)
{
    rkmuxer_deinit(REC_MUXER_ID);
    rec_mux_state.opened = false;
    mux_fsync();
    return check && mux_remove_invalid();
}

// Ends the recording from the encoder thread. The file is closed and the cause's
// flag rises before armed drops, so the control loop never sees the end without
// its cause. A write failure that leaves no file behind is reported as a file
// that could not be written at all, not as a lost card.
static void mux_end(mux_end_cause cause, bool close_file, bool check, int fault = MUX_FAULT_NONE)
{
    rec_mux_state.fault = fault;
    const bool removed = close_file && mux_close(check);
    if (cause == MUX_END_WRITE)
        cause = removed ? MUX_END_EMPTY : MUX_END_CARD;
    if (cause == MUX_END_CARD)
        rec_mux_state.sd_lost = true;
    if (cause == MUX_END_EMPTY)
        rec_mux_state.nothing_written = true;
    if (cause == MUX_END_NO_FILE)
        rec_mux_state.open_failed = true;
    rec_mux_state.armed = false;
    mux_marker_remove();
}

int mux_start(int codec, int duration_s)
{
    if (rec_mux_state.armed) {
        rec_log(REC_TAG_MUX, "already recording, stop first\n");
        mux_stop();
    }
    if (sd_space_ok())
        return -1;
    rec_log(REC_TAG_MUX, "start recording (codec=%s, duration=%ds) — waiting for first keyframe\n",
            rec_codec_name(codec), duration_s);
    {
        std::lock_guard<std::mutex> g(rec_mux_state.lock);
        rec_mux_state.frames = 0;
        rec_mux_state.opened = false;
        rec_mux_state.sd_lost = false;
        rec_mux_state.open_failed = false;
        rec_mux_state.nothing_written = false;
        rec_mux_state.fault = MUX_FAULT_NONE;
        rec_mux_state.first_key_seen = false;
        rec_mux_state.start_ms = rec_mono_ms();
        rec_mux_state.duration = duration_s;
        rec_mux_state.codec = codec;
        rec_mux_state.path[0] = 0;
        rec_mux_state.armed = true;
    }
    mux_marker_create();
    return 0;
}

int mux_stop(void)
{
    if (!rec_mux_state.armed)
        return 0;
    {
        std::lock_guard<std::mutex> g(rec_mux_state.lock);
        if (!rec_mux_state.armed)
            return 0; // the encoder thread ended it meanwhile
        rec_mux_state.armed = false;
        if (rec_mux_state.opened)
            mux_close(true);
        else
            rec_log(REC_TAG_MUX, "stop: muxer never opened (no keyframe received)\n");
    }
    mux_marker_remove();
    return 0;
}

// Creates the file at the first key frame; 0, or -1 after ending the recording.
static int mux_open_file(void)
{
    if (sd_space_ok()) {
        rec_err(REC_TAG_MUX, "SD space check failed at first keyframe, aborting\n");
        mux_end(MUX_END_LIMIT, false, false);
        return -1;
    }
    // On a read-only card the folder's failure is the cause, not the file's.
    int dir_err = mkdir(REC_VIDEO_DIR, 0755) == 0 || errno == EEXIST ? 0 : errno;
    rec_name_next(REC_VIDEO_DIR, rec_wall(), rec_mux_state.path, sizeof rec_mux_state.path);
    rkmuxer_video_param_t vp;
    memset(&vp, 0, sizeof vp);
    snprintf(vp.format, sizeof vp.format, "NV12");
    snprintf(vp.codec, sizeof vp.codec, "%s", rec_codec_name(rec_mux_state.codec));
    vp.width = 1920;
    vp.height = 1080;
    vp.bit_rate = 6144000;
    vp.profile = 100;
    vp.level = 52;
    vp.frame_rate_num = 60;
    vp.frame_rate_den = 1;
    vp.annexb = 1;
    rkmuxer_deinit(REC_MUXER_ID);
    int ret = rkmuxer_init(REC_MUXER_ID, nullptr, rec_mux_state.path, &vp, nullptr);
    if (ret != 0) {
        int cause = dir_err ? dir_err : errno;
        rec_err(REC_TAG_MUX, "rkmuxer_init failed at first keyframe: %d (%s)\n", ret, strerror(cause));
        mux_end(MUX_END_NO_FILE, false, false);
        unlink(rec_mux_state.path);
        rec_log(REC_TAG_MUX, "rkmuxer_init failed, removed partial file: %s\n", rec_mux_state.path);
        rec_mux_state.path[0] = 0;
        return -1;
    }
    rec_mux_state.opened = true;
    rec_mux_state.first_key_seen = true;
    rec_mux_state.start_ms = rec_mono_ms();
    rec_mux_state.file_writes = 0;
    rec_log(REC_TAG_MUX, "first keyframe received, file created: %s\n", rec_mux_state.path);
    return 0;
}

// The periodic checks after a write: the card every 60 writes, its space every 600.
static void mux_check_card(void)
{
    unsigned long long n = ++rec_mux_state.writes;
    if (rec_mux_state.armed && n % REC_ALIVE_EVERY == 0 && !sd_alive()) {
        rec_err(REC_TAG_MUX, "SD card lost during recording, auto-stop\n");
        mux_end(MUX_END_CARD, true, false, MUX_FAULT_CARD_GONE);
    }
    if (rec_mux_state.armed && n % REC_SPACE_EVERY == 0) {
        long long free_mb = 0, blocks = 0;
        if (rec_card_ops()->space(&free_mb, &blocks) != 0) {
            rec_err(REC_TAG_MUX, "statfs(%s) failed, auto-stop\n", REC_SD_MOUNT);
            mux_end(MUX_END_CARD, true, false, MUX_FAULT_CARD_GONE);
        } else if (free_mb < REC_MIN_FREE_MB) {
            rec_log(REC_TAG_MUX, "SD card low (%lld MB), auto-stop\n", free_mb);
            mux_end(MUX_END_LIMIT, true, true);
        }
    }
}

// Why a write failed (err: the muxer's errno): a card that is gone, else a full card only
// when the write itself was refused for lack of space.
static int mux_write_fault(int err)
{
    if (!sd_alive())
        return MUX_FAULT_CARD_GONE;
    return err == ENOSPC ? MUX_FAULT_CARD_FULL : MUX_FAULT_WRITE;
}

int mux_write_frame(const uint8_t *data, uint32_t length, int64_t pts, int key)
{
    std::lock_guard<std::mutex> g(rec_mux_state.lock);
    if (!rec_mux_state.armed)
        return 0;
    if (!rec_mux_state.first_key_seen) {
        if (!key)
            return 0;
        if (mux_open_file())
            return -1;
    }
    int ret = rkmuxer_write_video_frame(REC_MUXER_ID, data, length, pts, key);
    const int write_err = errno;
    int n = ++rec_mux_state.file_writes;
    if (n == 1 || n % REC_WRITE_LOG_EVERY == 0)
        rec_log(REC_TAG_MUX, "muxer write[%d]: size=%u pts=%lld key=%d ret=%d\n", n, length, (long long)pts, key, ret);
    if (ret != 0) {
        rec_err(REC_TAG_MUX, "rkmuxer_write_video_frame failed: %d, aborting\n", ret);
        // A card that is gone is a lost card, its file neither checked nor removed.
        const int fault = mux_write_fault(write_err);
        if (fault == MUX_FAULT_CARD_GONE)
            mux_end(MUX_END_CARD, true, false, fault);
        else
            mux_end(MUX_END_WRITE, true, true, fault);
        return -1;
    }
    rec_mux_state.frames++;
    if (rec_mux_state.duration > 0 &&
        rec_mono_ms() - rec_mux_state.start_ms >= (long long)rec_mux_state.duration * 1000) {
        rec_log(REC_TAG_MUX, "duration limit reached (%ds)\n", rec_mux_state.duration);
        mux_end(MUX_END_LIMIT, true, true);
    }
    mux_check_card();
    return 0;
}

int mux_is_armed(void)
{
    return rec_mux_state.armed;
}

int mux_elapsed_s(void)
{
    if (!rec_mux_state.armed)
        return 0;
    return (int)((rec_mono_ms() - rec_mux_state.start_ms) / 1000);
}

int mux_take_sd_lost(void)
{
    return rec_mux_state.sd_lost.exchange(false) ? 1 : 0;
}

int mux_take_open_failed(void)
{
    return rec_mux_state.open_failed.exchange(false) ? 1 : 0;
}

int mux_take_nothing_written(void)
{
    return rec_mux_state.nothing_written.exchange(false) ? 1 : 0;
}

int mux_last_fault(void)
{
    return rec_mux_state.fault;
}

uint32_t mux_frames(void)
{
    return rec_mux_state.frames;
}
