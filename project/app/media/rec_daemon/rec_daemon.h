// Recorder control of vq_rec_daemon: the settings it reads before each decision,
// the command table and its shared debounce, the key records, the link check, the
// OSD notices, the register fix-ups and the FPGA reset, and the control loop.
#pragma once
#include "keyboard_event.h"

#include <stddef.h>
#include <stdint.h>

#define REC_LOG_FILE "/userdata/rec_debug.log"
#define REC_LOG_MAX_BYTES 1048576
#define REC_AGING_STATE "/userdata/aging_run_state"
#define REC_OSD_FIFO "/tmp/osd_cmd"
#define REC_DEVMEM "/dev/mem"
#define REC_PID_DIR "/var/run"
#define REC_PID_FILE REC_PID_DIR "/vq_rec_daemon.pid"

enum { REC_IDLE = 0, REC_RECORDING = 1 };

// ---- settings (rec_settings.cpp) ----

#define REC_DURATION_COUNT 5
extern const int rec_durations_s[REC_DURATION_COUNT];

typedef struct {
    int32_t codec_idx;     // record_codec: 0 H.264, 1 H.265
    int32_t encoder_codec; // the codec the encoder is to be built with (same value)
    int32_t duration_idx;  // duration: 0..4
    int32_t duration;      // seconds, from rec_durations_s
    bool auto_record;
} rec_settings_t;

// Codec 0, duration index 3 (1800 s), auto_record off.
void rec_settings_defaults(rec_settings_t *s);
// The three keys out of the settings file's text; missing or bad values fall back.
void rec_settings_parse(const char *text, rec_settings_t *s);
// The quoted key's decimal value; fallback when the key or anything after it is missing.
int json_find_int(const char *text, const char *key, int fallback);
// Reads the settings file; defaults and -1 when it is missing or of an unexpected size.
// The settings read are logged when they differ from the last load's (or it failed).
int rec_settings_load(rec_settings_t *s);
// Logs the settings file's text with the reason, or that there is no regular file.
void dump_settings(const char *reason);

// ---- command table and debounce (rec_decide.cpp) ----

typedef enum {
    REC_CMD_REC = 0,   // short REC release
    REC_CMD_START,     // SIGUSR1
    REC_CMD_STOP,      // SIGUSR2
    REC_CMD_MUX_ENDED, // the muxer ended the recording by itself (not the card)
} rec_cmd_t;

typedef enum {
    REC_ACT_NONE = 0,
    REC_ACT_START,
    REC_ACT_STOP,
    REC_ACT_SAVE_CONTINUE, // stop, then start again when the signal and the link are there
} rec_action_t;

typedef struct {
    int action;            // rec_action_t
    int manual_stopped;    // the flag after the command
    const char *note;      // the line logged before the action, or null
    const char *gone_note; // REC_ACT_SAVE_CONTINUE: the line when no restart follows
} rec_decision_t;

// What a command does in a state. link_up is asked only where the link matters
// (a start with the signal present).
rec_decision_t rec_decide(int cmd, int state, bool auto_record, int signal, int (*link_up)(void),
                          int manual_stopped);

#define REC_DEBOUNCE_MS 2000

// One stamp for REC, SIGUSR1 and SIGUSR2: 64-bit CLOCK_MONOTONIC milliseconds.
typedef struct {
    int64_t last_ms;
    bool seen; // a command was accepted before
} rec_debounce_t;

// 1 and the stamp set to now when the command passes, else 0; elapsed_ms gets the
// time since the last accepted command (0 before the first).
int rec_debounce_pass(rec_debounce_t *d, int64_t now_ms, int64_t *elapsed_ms);
// "REC", "KWS start", "KWS stop": the word of a command's log lines.
const char *rec_cmd_word(int cmd);
const char *rec_state_name(int state);

// ---- key records (rec_keys.cpp) ----

typedef struct {
    uint8_t buf[KEYBOARD_EVENT_SIZE];
    size_t fill;
} rec_kb_assembly_t;

// Socket connected to the key daemon, or -1 (logged).
int kb_connect(void);
// Room left for the record being assembled.
size_t rec_kb_room(const rec_kb_assembly_t *a);
// got bytes were received at buf + fill: 1 and the record in ev when it is whole.
int rec_kb_add(rec_kb_assembly_t *a, size_t got, keyboard_event_t *ev);
// A short REC release.
int rec_kb_is_rec(const keyboard_event_t *ev);

// ---- link and soak run state (rec_link.cpp) ----

// Latches aging mode when the soak run state's first line is "testing".
void aging_mode_check(void);
int rec_aging_mode(void);
// 1 when the first line of text (cut at CR or LF, at most 31 characters) is "testing".
int rec_aging_text_is_testing(const char *text);
// 1 when the air unit is linked (always in aging mode), else 0.
int rec_link_up(void);

// ---- OSD notices (rec_osd.cpp) ----

void osd_notify(const char *text);

// ---- registers and FPGA reset (rec_regs.cpp) ----

#define REC_GRF_BASE 0x20150000u
#define REC_GRF_MAP_LEN 4096
#define REC_GRF_LANES_OFF 0x10
#define REC_GPIO4_BASE 0x21800000u
#define REC_GPIO4_MAP_LEN 512
#define REC_FPGA_RST_GPIO 134

// Forces the MIPI receiver's four data lanes and clock lane on.
void grf_fix(void);
// Pulses the FPGA's reset: GPIO 134, else GPIO4 through physical memory, else the SPI soft reset.
void rec_fpga_reset(void);
int fpga_rst_gpio_set(int value);

// ---- log file (rec_logfile.cpp) ----

// Standard output and error into the log file (truncated); stays on the console when it cannot be opened.
void rec_logfile_open(void);
// Truncates the log file once it has reached REC_LOG_MAX_BYTES.
void rec_logfile_check(void);

// ---- single instance (rec_instance.cpp) ----

// Takes the pid file's lock for the process's life (the file goes at exit); -1,
// logged, when another vq_rec_daemon holds it or the pid file cannot be opened.
// Without /var/run, or with a lock that cannot be taken, it logs and runs on.
int rec_instance_claim(void);

// ---- control (rec_control.cpp) ----

// After the pipeline was built at start with codec and its encoder thread started.
void rec_control_init(const rec_settings_t *settings, int pipeline_codec);
int rec_control_state(void);
// The video signal: absent while the encoder thread is stopped.
int rec_signal(void);
// A command from a source, through the shared debounce.
void rec_command(int cmd);
// Steps 5 to 7 of a loop pass: signal change, auto retry, muxer watch.
void rec_control_pass(void);
int do_start_recording(void);
void do_stop_recording(void);
// Shutdown: ends an open recording.
void rec_control_shutdown(void);
