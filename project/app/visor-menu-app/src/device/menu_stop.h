// The menu's stop request: set by its signal handler, read by the main loop and by a wait
// that blocks the UI thread (the player's), which it wakes whichever thread took the signal.
#pragma once

// Makes the wake-up pipe; called before the handler is installed. 0 or -1 (the stop is
// then only seen by the main loop and by a wait the signal interrupts).
int menu_stop_init();
// From the signal handler (async-signal-safe): the stop is requested, waiters woken.
void menu_stop_request();
bool menu_stop_requested();
// Readable once the stop is requested; -1 without the pipe.
int menu_stop_fd();
