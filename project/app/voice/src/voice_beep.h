// Wake beeps of the voice daemon: a child process that plays one 100 ms beep at
// 1000 Hz, volume 25, for every byte it reads from its pipe.
#pragma once

#define VOICE_BEEP_HZ 1000
#define VOICE_BEEP_VOLUME 25
#define VOICE_BEEP_MS 100

// Forks the beep child (before any thread starts). 0, or -1 when there is none (logged).
int voice_beep_start();
// Asks for one beep; a missing child or a full pipe drops it.
void voice_beep_request();
// Closes the pipe (the child ends at end of file) and reaps the child.
void voice_beep_stop();
