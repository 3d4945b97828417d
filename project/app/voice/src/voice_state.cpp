// Keyword labels, the silence gate and the wake window of the voice daemon: plain
// decisions on their inputs, with time given by the caller.
#include "voice_state.h"

#include <cmath>
#include <cstring>

struct voice_label_entry_t {
    const char *keyword;
    voice_label_t label;
};

static const voice_label_entry_t VOICE_LABELS[] = {
    {"你好鹤屿", VOICE_LABEL_WAKE},
    {"你好青梧", VOICE_LABEL_WAKE},
    {"hey_crane_isle", VOICE_LABEL_WAKE},
    {"开始录像", VOICE_LABEL_START_RECORDING},
    {"start_recording", VOICE_LABEL_START_RECORDING},
    {"停止录像", VOICE_LABEL_STOP_RECORDING},
    {"stop_recording", VOICE_LABEL_STOP_RECORDING},
    {"打开灯光", VOICE_LABEL_LIGHTS_ON},
    {"turn_on_light", VOICE_LABEL_LIGHTS_ON},
    {"关闭灯光", VOICE_LABEL_LIGHTS_OFF},
    {"turn_off_light", VOICE_LABEL_LIGHTS_OFF},
};

voice_label_t voice_label_of(const char *keyword)
{
    for (const voice_label_entry_t &e : VOICE_LABELS)
        if (strcmp(keyword, e.keyword) == 0)
            return e.label;
    return VOICE_LABEL_NONE;
}

void voice_gate_init(voice_gate_t *gate)
{
    gate->open = 1;
    gate->quiet = 0;
}

voice_gate_result_t voice_gate_step(voice_gate_t *gate, float rms)
{
    if (rms >= VOICE_GATE_THRESHOLD) {
        gate->quiet = 0;
        if (gate->open)
            return VOICE_GATE_PROCESS;
        gate->open = 1;
        return VOICE_GATE_OPENED;
    }
    if (gate->quiet < VOICE_GATE_QUIET_CHUNKS)
        gate->quiet++;
    if (gate->quiet < VOICE_GATE_QUIET_CHUNKS)
        return VOICE_GATE_PROCESS;
    if (!gate->open)
        return VOICE_GATE_SKIP;
    gate->open = 0;
    return VOICE_GATE_CLOSED;
}

float voice_rms(const float *samples, size_t n)
{
    if (n == 0)
        return 0.0f;
    double sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += (double)samples[i] * samples[i];
    return (float)std::sqrt(sum / n);
}

void voice_wake_start(voice_wake_t *wake, long long now_ms)
{
    wake->awake = 1;
    wake->wake_ms = now_ms;
}

void voice_wake_end(voice_wake_t *wake)
{
    wake->awake = 0;
    wake->wake_ms = 0;
}

int voice_wake_expire(voice_wake_t *wake, long long now_ms)
{
    if (!wake->awake || now_ms - wake->wake_ms < VOICE_WAKE_WINDOW_MS)
        return 0;
    voice_wake_end(wake);
    return 1;
}
