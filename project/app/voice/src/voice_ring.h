// Audio ring between the capture and inference threads: 8 slots of up to 4800 samples
// with their counts, one mutex and one condition; full when advancing the write index
// would reach the read index, so at most 7 chunks wait.
#pragma once
#include <atomic>
#include <cstddef>

#define VOICE_RING_SLOTS 8
#define VOICE_RING_POP_WAIT_MS 500

void voice_ring_init();
// Stores a chunk; 0, or the number of chunks dropped so far when the ring was full.
int voice_ring_push(const float *samples, size_t n);
// Waits (500 ms at a time) while the ring is empty and running is set; copies the
// oldest chunk into out (4800 samples of room). 1 with *n set, 0 once running is clear.
int voice_ring_pop(float *out, size_t *n, const std::atomic<bool> &running);
// Wakes a waiting pop (at stop).
void voice_ring_signal();
