// Microphone audio of the voice daemon: 48 kHz stereo frames of signed 16-bit samples
// down-sampled to 16 kHz mono chunks, and the level report of the first chunks.
#pragma once
#include <cstddef>
#include <cstdint>

#define VOICE_HW_RATE 48000
#define VOICE_MODEL_RATE 16000
#define VOICE_HW_CHANNELS 2
#define VOICE_DS_RATIO (VOICE_HW_RATE / VOICE_MODEL_RATE)
#define VOICE_CHUNK_MS 300
#define VOICE_CHUNK_FRAMES (VOICE_HW_RATE * VOICE_CHUNK_MS / 1000)       // 14400
#define VOICE_CHUNK_SAMPLES (VOICE_MODEL_RATE * VOICE_CHUNK_MS / 1000)   // 4800

// Sample k is the left channel of frame 3k over 32768, for k below frames / 3 (at most
// VOICE_CHUNK_SAMPLES); no filter. Returns the number of samples written.
size_t voice_downsample(const int16_t *frames, size_t nframes, float *out);

struct voice_channel_stats_t {
    int min, max;
    double rms;       // about the mean
    double dbfs;      // 20 log10(rms / 32768), -120 for silence
    int nonzero_pct;  // share of non-zero samples
};

// Levels of both channels of interleaved stereo frames; *same is 1 when left equals
// right in every frame.
void voice_audio_stats(const int16_t *frames, size_t nframes, voice_channel_stats_t *left,
                       voice_channel_stats_t *right, int *same);
