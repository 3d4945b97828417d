// Mic item (0x15): records 5 s from the microphone in 100 ms chunks; it passes when at
// least one chunk was read (the energy is reported, not judged).
#include <alsa/asoundlib.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "items.h"

// The device is opened, configured and then read chunk by chunk into one buffer that is
// overwritten each time, so only the running energy sum survives a chunk. Failing to open or
// configure the device is an ERROR with -1, while a recording that yields no chunk is a FAIL with
// 0. Once opened, the device is closed on every way out.
#define MIC_DEVICE "plughw:0,0"
#define MIC_RATE 16000
#define MIC_CHANNELS 2
#define MIC_SECONDS 5
#define MIC_CHUNKS 50
#define MIC_CHUNK_MS 100
// One chunk's length at the sample rate: 16000 frames/s x 0.1 s = 1600. Rate, chunk length, chunk
// count and seconds are separate constants and must be changed together: 50 x 100 ms = 5 s.
#define MIC_CHUNK_FRAMES 1600
#define MIC_LATENCY_US 100000

static int mic_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    test_progress(ctx, 5, "打开 ALSA 设备 %s", MIC_DEVICE);
    snd_pcm_t *pcm = nullptr;
    int err = snd_pcm_open(&pcm, MIC_DEVICE, SND_PCM_STREAM_CAPTURE, 0);
    if (err < 0) {
        snprintf(detail, sizeof detail, "snd_pcm_open(%s): %s", MIC_DEVICE, snd_strerror(err));
        stn_log_i("mic: %s", detail);
        test_set_result(ctx, ERROR, "ALSA 设备打开失败", detail);
        return -1;
    }
    test_progress(ctx, 10, "配置 S16_LE %dHz %dch", MIC_RATE, MIC_CHANNELS);
    // The argument 1 after the rate lets ALSA resample when the hardware does not offer 16 kHz.
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, MIC_CHANNELS, MIC_RATE, 1,
                             MIC_LATENCY_US);
    if (err < 0) {
        snprintf(detail, sizeof detail, "snd_pcm_set_params: %s", snd_strerror(err));
        snd_pcm_close(pcm);
        test_set_result(ctx, ERROR, "ALSA 参数设置失败", detail);
        return -1;
    }
    // A frame holds one sample per channel, so 1600 frames need 3200 samples.
    std::vector<int16_t> buf((size_t)MIC_CHUNK_FRAMES * MIC_CHANNELS);
    stn_log_i("mic: recording %ds (%d chunks of %dms)", MIC_SECONDS, MIC_CHUNKS, MIC_CHUNK_MS);
    int good = 0;
    long energy_sum = 0;
    for (int chunk = 0; chunk < MIC_CHUNKS; chunk++) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm, buf.data(), MIC_CHUNK_FRAMES);
        if (n < 0) {
            // Recovery covers an overrun or a suspended device. The failed read still uses up its
            // chunk, so good can end below 50 although recording went on; an error that cannot be
            // recovered ends the loop.
            if (snd_pcm_recover(pcm, (int)n, 1) < 0) {
                stn_log_i("mic: snd_pcm_readi err: %s (chunk %d)", snd_strerror((int)n), chunk);
                break;
            }
            continue;
        }
        long sum = 0;
        // Only the first channel is summed, as the index steps over the other one. The sample is
        // widened before labs, so -32768 becomes 32768 without overflow.
        for (snd_pcm_sframes_t f = 0; f < n; f++)
            sum += labs((long)buf[(size_t)f * MIC_CHANNELS]);
        // A read of zero frames adds no energy but still counts as good; the test avoids a
        // division by zero.
        energy_sum += n > 0 ? sum / n : 0;
        good++;
        // Reports every tenth chunk; chunk 40 gives 15 + 40 * 75 / 50 = 75 percent.
        if (chunk % 10 == 0)
            test_progress(ctx, 15 + chunk * 75 / MIC_CHUNKS, "录音中 %d/%d", chunk + 1, MIC_CHUNKS);
    }
    snd_pcm_close(pcm);
    long avg = good > 0 ? energy_sum / good : 0;
    snprintf(detail, sizeof detail, "dev=%s chunks=%d/%d avg_energy=%ld rate=%d ch=%d", MIC_DEVICE, good, MIC_CHUNKS,
             avg, MIC_RATE, MIC_CHANNELS);
    stn_log_i("mic: %s", detail);
    if (good > 0) {
        stn_log_i("mic: recorded %d/%d chunks → PASS", good, MIC_CHUNKS);
        ctx->resp[0] = 0x00;
        ctx->resp_len = 1;
        test_set_result(ctx, PASS, "麦克风正常（录制成功）", detail);
    } else {
        ctx->resp[0] = 0x01;
        ctx->resp_len = 1;
        test_set_result(ctx, FAIL, "录音失败（无法读取数据）", detail);
    }
    return 0;
}

const test_item_t item_mic = {0x15, "麦克风测试", "Mic", TEST_FLAG_LONG, mic_run};
