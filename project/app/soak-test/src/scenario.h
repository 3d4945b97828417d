// Soak stages' own helpers: the stage wait with its video-input switch, recorder
// control by name and signal, player control with captured output, the recording
// folder, the mock recorder of a dry run and the DP output switch.
#pragma once
#include "ag_stages.h"

#include <cstdint>
#include <ctime>
#include <sys/types.h>

#define SCN_SETTINGS_DIR "/userdata"
#define SCN_SETTINGS_PATH SCN_SETTINGS_DIR "/visor_menu_settings.json"
#define SCN_SETTINGS_TMP_PATH SCN_SETTINGS_PATH ".tmp"
#define SCN_SETTINGS_READ_MAX 511
#define SCN_PLAYER_LOG "/tmp/dvr_player.log"
#define SCN_PLAYER_OWN_LOG "/userdata/vq_log/dvr_player.log" // the player's own output
#define SCN_DP_ENABLE_PATH "/sys/class/drm/card0-DP-1/enabled"
#define SCN_RECORDER_NAME "vq_rec_daemon"
#define SCN_PLAYER_NAME "dvr_player"
#define SCN_MENU_NAME "visor_menu_app"

#define SCN_SWITCH_PERIOD_MS 10000 // K4X7 feed between two switches to the SoC output
#define SCN_SWITCH_CHECKS 15        // 200 ms checks of one SoC window (3 s)
#define SCN_WAIT_SLICE_MS 200
#define SCN_REC_ATTEMPTS 12         // SIGUSR1 attempts, each checked for 5 s
#define SCN_REC_CHECKS 10
#define SCN_REC_CHECK_MS 500
#define SCN_REC_DEBOUNCE_MS 2500   // the recorder's 2000 ms between two commands, with a margin
#define SCN_REC_STOP_ATTEMPTS 3     // SIGUSR2 attempts, each watched for 2.5 s
#define SCN_REC_STOP_CHECKS 25
#define SCN_REC_STOP_CHECK_MS 100
#define SCN_RECORDING_MARKER "/tmp/recording_active" // exists while the recorder records
#define SCN_REST_RECORDING "recording"   // rest-note key: the recording asked for, by pid
#define SCN_SPAWN_CHECKS 30         // 100 ms looks for a spawned recorder
#define SCN_PLAYER_STOP_MS 1500
#define SCN_PLAYBACK_BRIGHTNESS 10
#define SCN_PLAYER_TAIL_LINES 8

// Stage wait: 0 at the end of the time, -1 once ag_should_stop turned true. Every 10 s
// the video input goes to the SoC output for 3 s and back to the K4X7 feed.
int wait_for_stage_with_input_switch(int duration_s);

// Recorder (the process named vq_rec_daemon).
// Finds the recorder, makes sure auto_record is on and signals SIGUSR1 until the newest
// recording's time moves; 0 once confirmed (left backlight then 0), -1 otherwise.
int biz_recorder_start();
// SIGUSR2 to the recorder until its recording marker is gone (at most 3 signals, the
// first 2.5 s after the last start signal at the earliest); 0 also when none runs, -1
// when the signal fails or it still records.
int recorder_stop();
// Rewrites the settings file with auto_record false unless it already says so.
void settings_force_auto_record_off();
// True when the settings file says auto_record true.
bool settings_auto_record_on();
// The same with true; used by biz_recorder_start.
void settings_force_auto_record_on();
// The three-key settings file text (codec and duration carried over).
int settings_three_key_text(char *buf, size_t size, int codec, int duration, bool auto_record);

// Closing steps for the crash handler and the next start (see ag_stages.h): the
// recorder asked to record (pid, on SIGUSR1) and each start or stop signal's time, a
// confirmed stop, and the left backlight dark (true) or back (false).
void scn_rest_note_signal(pid_t pid, int sig);
// Notes, before the first start signal, the recording asked of the recorder pid.
void scn_rest_note_asked(pid_t pid);
void scn_rest_note_stopped();
void scn_rest_note_backlight(bool dark);
// The auto_record-off rewrite prepared when auto_record was turned on, with plain calls
// only; nothing before.
void settings_force_auto_record_off_on_signal();

// Player (dvr_player as a child of this program, output in /tmp/dvr_player.log, which
// the player itself moves to its own log).
// -1 without starting one once ag_should_stop is true.
pid_t player_spawn(const char *file);
// 0 running, 1 ended with status 0, -1 ended otherwise (its log tail logged).
int player_poll(pid_t pid);
void player_stop(pid_t pid);
// The last 8 lines of the captured output and of the player's own log, as error lines.
void player_log_tail();

// Eviction for a writer that names its own open file (a path in the recording folder):
// the oldest recording but the clip and that file; 1 deleted, 0 not.
int evict_oldest_except(const char *own_path);

// Mock recorder of a dry run: ~4 MB/s of pattern into 2-minute segment files.
int mock_rec_start();
void mock_rec_stop();

// DP output enable, when the driver offers the switch.
void dp_enable(int on);
