// Decisions of the voice daemon that depend only on their inputs: which keyword label
// means what, the silence gate over chunk levels, and the wake window on a given clock.
#pragma once
#include <cstddef>

#define VOICE_WAKE_WINDOW_S 15
#define VOICE_WAKE_WINDOW_MS (VOICE_WAKE_WINDOW_S * 1000LL)
#define VOICE_GATE_THRESHOLD 0.002f
#define VOICE_GATE_QUIET_CHUNKS 50 // 15 s of 300 ms chunks
#define VOICE_GAIN 8.0f

typedef enum {
    VOICE_LABEL_NONE = 0,
    VOICE_LABEL_WAKE,
    VOICE_LABEL_START_RECORDING,
    VOICE_LABEL_STOP_RECORDING,
    VOICE_LABEL_LIGHTS_ON,
    VOICE_LABEL_LIGHTS_OFF,
} voice_label_t;

// The meaning of a spotter's keyword label (Chinese or English); NONE for anything else.
voice_label_t voice_label_of(const char *keyword);

typedef enum {
    VOICE_GATE_PROCESS = 0, // run the spotters on the chunk
    VOICE_GATE_OPENED,      // a loud chunk after the gate was closed: log it, then process
    VOICE_GATE_CLOSED,      // the quiet chunk that closes the gate: log it, skip the chunk
    VOICE_GATE_SKIP,        // a quiet chunk while closed
} voice_gate_result_t;

struct voice_gate_t {
    int open;  // 1 at start
    int quiet; // quiet chunks in a row
};

void voice_gate_init(voice_gate_t *gate);
voice_gate_result_t voice_gate_step(voice_gate_t *gate, float rms);
// Root of the mean of the squared samples; 0 for no samples.
float voice_rms(const float *samples, size_t n);

// The wake window on CLOCK_MONOTONIC milliseconds.
struct voice_wake_t {
    int awake;
    long long wake_ms;
};

void voice_wake_start(voice_wake_t *wake, long long now_ms);
void voice_wake_end(voice_wake_t *wake);
// 1 (and no longer awake) when the window of an awake daemon has run out at now_ms.
int voice_wake_expire(voice_wake_t *wake, long long now_ms);
