// The encoder thread: fetches every encoded frame of channel 0, tests it for a
// key frame, hands it to the muxer, and keeps the video-signal flag that the
// control loop reads.
#include "rec_log.h"
#include "rec_mux.h"
#include "rec_pipe.h"
#include "rec_signal.h"

#include "rk_mpi.h"

#include <atomic>
#include <chrono>
#include <stdlib.h>
#include <thread>

enum { REC_FETCH_TIMEOUT_MS = 2500, REC_ERROR_PAUSE_STEP_MS = 100, REC_FRAMES_LOG_EVERY = 3600 };

static struct {
    std::thread thread;
    std::atomic<bool> run{false};
    std::atomic<int> signal{0};  // written by the encoder thread only
    std::atomic<int> changed{0}; // set by the encoder thread, taken by the main loop
    rec_signal_t track{};        // encoder thread only
} rec_venc;

int venc_pack_is_key(int codec, int data_type)
{
    if (data_type == H264E_NALU_ISLICE)
        return 1;
    return codec == REC_CODEC_H265 ? data_type == H265E_NALU_IDRSLICE : data_type == H264E_NALU_IDRSLICE;
}

int signal_present(void)
{
    return rec_venc.signal;
}

int signal_take_change(int *value)
{
    if (!rec_venc.changed.exchange(0))
        return 0;
    *value = rec_venc.signal;
    return 1;
}

void venc_request_idr(void)
{
    RK_MPI_VENC_RequestIDR(0, RK_FALSE);
}

static void venc_signal_set(int present)
{
    rec_venc.signal = present;
    rec_venc.changed = 1;
}

// A fetch that failed at once (not a time-out) waits out the time-out, so that a
// missing channel does not spin; the run flag still ends the wait promptly.
static void venc_error_pause(void)
{
    for (int waited = 0; waited < REC_FETCH_TIMEOUT_MS && rec_venc.run; waited += REC_ERROR_PAUSE_STEP_MS)
        std::this_thread::sleep_for(std::chrono::milliseconds(REC_ERROR_PAUSE_STEP_MS));
}

static void venc_thread(void)
{
    rec_log(REC_TAG_PIPE, "VENC thread started\n");
    const char *dump = getenv("REC_DUMP_RAW");
    if (dump && *dump)
        rec_dump_raw(dump);
    VENC_PACK_S *pack = (VENC_PACK_S *)malloc(sizeof *pack);
    if (!pack) {
        rec_err(REC_TAG_PIPE, "malloc VENC_PACK_S failed\n");
        return;
    }
    int frames = 0;
    while (rec_venc.run) {
        VENC_STREAM_S stream = {};
        stream.pstPack = pack;
        stream.u32PackCount = 1;
        RK_S32 ret = RK_MPI_VENC_GetStream(0, &stream, REC_FETCH_TIMEOUT_MS);
        if (ret == RK_SUCCESS) {
            if (rec_signal_frame(&rec_venc.track) == REC_SIGNAL_DETECTED) {
                rec_log(REC_TAG_PIPE, "MIPI signal detected (first frame!)\n");
                venc_signal_set(1);
            }
            const uint8_t *data = (const uint8_t *)RK_MPI_MB_Handle2VirAddr(pack->pMbBlk) + pack->u32Offset;
            const int codec = rec_pipe_codec();
            const int type = codec == REC_CODEC_H265 ? (int)pack->DataType.enH265EType : (int)pack->DataType.enH264EType;
            int key = venc_pack_is_key(codec, type);
            mux_write_frame(data, pack->u32Len, (int64_t)pack->u64PTS, key);
            RK_MPI_VENC_ReleaseStream(0, &stream);
            if (++frames % REC_FRAMES_LOG_EVERY == 0)
                rec_log(REC_TAG_PIPE, "VENC frames: %d (signal=yes, recording=%d)\n", frames, mux_is_armed());
            continue;
        }
        if (rec_signal_timeout(&rec_venc.track) == REC_SIGNAL_LOST) {
            rec_log(REC_TAG_PIPE, "MIPI signal lost (timeout x%d)\n", rec_venc.track.timeouts);
            venc_signal_set(0);
        }
        if (rec_venc.track.timeouts <= REC_SIGNAL_LOST_TIMEOUTS)
            rec_err(REC_TAG_PIPE, "RK_MPI_VENC_GetStream timeout %d/%d: %#x\n", rec_venc.track.timeouts,
                    REC_SIGNAL_LOST_TIMEOUTS, ret);
        if (ret != RK_ERR_VENC_BUF_EMPTY)
            venc_error_pause();
    }
    free(pack);
    rec_log(REC_TAG_PIPE, "VENC thread exited (total frames: %d)\n", frames);
}

void venc_thread_start(void)
{
    if (rec_venc.run)
        return;
    if (rec_venc.thread.joinable())
        rec_venc.thread.join(); // a thread that ended by itself
    rec_venc.run = true;
    rec_venc.thread = std::thread(venc_thread);
}

void venc_thread_stop(void)
{
    if (!rec_venc.run)
        return;
    rec_venc.run = false;
    if (rec_venc.thread.joinable())
        rec_venc.thread.join();
}
