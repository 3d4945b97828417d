// Functions of the scenarios and the screens that the workflow, the monitor and main
// call: the three stages, the recorder and recording-folder helpers, and the screens.
#pragma once
#include <cstdint>
#include <ctime>

// Stages: duration in seconds; 0 when the time ran out, -1 when ended early.
int scn_run_fpv(int duration_s);
int scn_run_playback(int duration_s);
int scn_run_dp_cast(int duration_s);

// Recorder.
int recorder_running();   // 1 or 0
int recorder_confirmed(); // 1 or 0
int biz_recorder_ensure_running(); // 0 or -1

// Recording folder.
int biz_sd_prepare_dir(); // 0 or -1
int64_t sd_free_bytes();  // -1 on failure (never low as unsigned)
// Deletes the oldest recording but the clip and the one being written (changed since
// the last sd_note_recordings); 1 deleted, 0 not.
int evict_oldest();
// Notes the recordings' sizes and times; the monitor calls it once a pass.
void sd_note_recordings();
int cleanup_all();        // files removed
time_t newest_video_mtime(); // 0 when none

// Player: stops a running player (SIGTERM, 1500 ms, SIGKILL); async-signal-safe, for
// the crash handler, so the player does not outlive this program.
void player_stop_on_signal();
// The closing steps of a stop, for the crash handler (async-signal-safe): a recorder
// asked to record stopped with auto_record off, the player stopped, the left backlight
// back through device control.
void scn_rest_on_signal();
// At the start, before anything else drives or deletes: puts back what the last run's rest
// note holds (a run that ran no code at its end), then removes the note.
void scn_rest_at_start();

// Screens.
#define AG_PAGE_WAIT 0
#define AG_PAGE_RUN 1
#define AG_PAGE_FAIL 2
#define AG_PAGE_DONE 3
int ui_init();
void ui_set_page(int index);
void ui_set_message(const char *text);
void ui_loop();
void ui_deinit();
void ui_pause();
void ui_resume();
