// The capture thread (ALSA microphone into the audio ring) and the inference thread
// (silence gate, gain, keyword spotters, wake time-out) of the voice daemon.
#pragma once

#define VOICE_PCM_DEVICE "hw:0,0"
#define VOICE_PCM_LATENCY_US 1000000

// Starts both threads; 0, or -1 with none left running.
int voice_threads_start();
// Clears the running flag, wakes the inference thread and joins both.
void voice_threads_stop();
