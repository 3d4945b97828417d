// The audio ring of the voice daemon (one per process): the capture thread stores,
// the inference thread takes, under one mutex with one condition.
#include "voice_ring.h"

#include "voice_audio.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

static struct {
    float slots[VOICE_RING_SLOTS][VOICE_CHUNK_SAMPLES];
    size_t counts[VOICE_RING_SLOTS];
    int write_index;
    int read_index;
    int dropped;
    std::mutex lock;
    std::condition_variable ready;
} voice_ring;

void voice_ring_init()
{
    std::lock_guard<std::mutex> guard(voice_ring.lock);
    voice_ring.write_index = 0;
    voice_ring.read_index = 0;
    voice_ring.dropped = 0;
}

int voice_ring_push(const float *samples, size_t n)
{
    if (n > VOICE_CHUNK_SAMPLES)
        n = VOICE_CHUNK_SAMPLES;
    std::lock_guard<std::mutex> guard(voice_ring.lock);
    int next = (voice_ring.write_index + 1) % VOICE_RING_SLOTS;
    if (next == voice_ring.read_index)
        return ++voice_ring.dropped;
    memcpy(voice_ring.slots[voice_ring.write_index], samples, n * sizeof(float));
    voice_ring.counts[voice_ring.write_index] = n;
    voice_ring.write_index = next;
    voice_ring.ready.notify_one();
    return 0;
}

int voice_ring_pop(float *out, size_t *n, const std::atomic<bool> &running)
{
    std::unique_lock<std::mutex> guard(voice_ring.lock);
    while (voice_ring.read_index == voice_ring.write_index && running)
        voice_ring.ready.wait_for(guard, std::chrono::milliseconds(VOICE_RING_POP_WAIT_MS));
    if (!running)
        return 0;
    *n = voice_ring.counts[voice_ring.read_index];
    memcpy(out, voice_ring.slots[voice_ring.read_index], *n * sizeof(float));
    voice_ring.read_index = (voice_ring.read_index + 1) % VOICE_RING_SLOTS;
    return 1;
}

void voice_ring_signal()
{
    std::lock_guard<std::mutex> guard(voice_ring.lock);
    voice_ring.ready.notify_all();
}
