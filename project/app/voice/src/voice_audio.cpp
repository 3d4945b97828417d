// Down-sampling of the microphone's 48 kHz stereo frames to the spotters' 16 kHz mono
// samples, and the per-channel levels of the first chunks' report.
#include "voice_audio.h"

#include <cmath>

size_t voice_downsample(const int16_t *frames, size_t nframes, float *out)
{
    size_t n = nframes / VOICE_DS_RATIO;
    if (n > VOICE_CHUNK_SAMPLES)
        n = VOICE_CHUNK_SAMPLES;
    for (size_t k = 0; k < n; k++)
        out[k] = frames[k * VOICE_DS_RATIO * VOICE_HW_CHANNELS] / 32768.0f;
    return n;
}

static void voice_channel_stats(const int16_t *frames, size_t nframes, int channel, voice_channel_stats_t *st)
{
    st->min = 0;
    st->max = 0;
    st->rms = 0;
    st->dbfs = -120.0;
    st->nonzero_pct = 0;
    if (nframes == 0)
        return;
    double sum = 0, sum2 = 0;
    size_t nonzero = 0;
    st->min = 32767;
    st->max = -32768;
    for (size_t i = 0; i < nframes; i++) {
        int v = frames[i * VOICE_HW_CHANNELS + channel];
        st->min = v < st->min ? v : st->min;
        st->max = v > st->max ? v : st->max;
        sum += v;
        sum2 += (double)v * v;
        nonzero += v != 0;
    }
    double mean = sum / nframes;
    double var = sum2 / nframes - mean * mean;
    st->rms = var > 0 ? std::sqrt(var) : 0.0;
    st->dbfs = st->rms > 0 ? 20.0 * std::log10(st->rms / 32768.0) : -120.0;
    st->nonzero_pct = (int)(nonzero * 100 / nframes);
}

void voice_audio_stats(const int16_t *frames, size_t nframes, voice_channel_stats_t *left,
                       voice_channel_stats_t *right, int *same)
{
    voice_channel_stats(frames, nframes, 0, left);
    voice_channel_stats(frames, nframes, 1, right);
    *same = 1;
    for (size_t i = 0; i < nframes && *same; i++)
        *same = frames[2 * i] == frames[2 * i + 1];
}
