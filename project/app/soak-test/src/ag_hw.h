// Soak hardware and process helpers: sysfs access, the process table, clocks and the
// abortable sleep, fan, LED cycle, beeper pattern, left backlight, panels and the
// readers of temperature, fan speed, memory, load, DP status and kernel log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

// Sysfs access, logging its failures. Results: bytes/length or -1; read_int 0 or -1.
int sysfs_write_str(const char *path, const char *text);
int sysfs_write_int(const char *path, int value);
int sysfs_read_str(const char *path, char *buf, size_t size);
int sysfs_read_int(const char *path, int *out);
int path_exists(const char *path);

// Process table.
pid_t proc_find_by_comm(const char *name); // first match or 0
// Up to max pids of the processes named name, in directory order; their count.
int proc_list_by_comm(const char *name, pid_t *pids, int max);
// True once pid has a handler for sig (its SigCgt mask in /proc), so the signal no
// longer takes the default action.
bool proc_catches_signal(pid_t pid, int sig);
int proc_alive(pid_t pid);                   // 1 or 0
int proc_kill(pid_t pid, int sig);           // 0 or -1
int proc_kill_by_comm(const char *name, int sig); // 1 when one was signalled
// Children of this program: each gets SIGTERM when the program ends, however it ends.
pid_t proc_spawn(const char *prog, char *const argv[]); // pid or -1
pid_t proc_spawn_capture_log(const char *prog, char *const argv[], const char *log_path);
// A resident service started as the watchdog starts one: its own session, standard
// input and output on /dev/null, not ended with this program; pid or -1.
pid_t proc_spawn_daemon(const char *prog, char *const argv[]);
int proc_stop_timeout(pid_t pid, int ms);      // SIGTERM, 50 ms polls, then SIGKILL
int proc_reap(pid_t pid, int *status);         // 0 running, 1 exited (code), -1 signal/error

// Clocks. Tests replace the clock and the sleep slice with ag_clock_override.
struct ag_clock_ops_t {
    int64_t (*mono_ms)();
    int64_t (*boot_ms)();
    time_t (*wall_now)();
    void (*sleep_ms)(int ms); // one plain sleep, at most 50 ms from ag_sleep_ms
};
// Null restores the system clocks.
void ag_clock_override(const ag_clock_ops_t *ops);
int64_t mono_ms();
int64_t boot_ms();
int64_t boot_s();
time_t ag_now();
void fmt_file_stamp(time_t t, char *buf, int size); // "%Y%m%d_%H%M%S" local
void fmt_wall_time(time_t t, char *buf, int size);  // "%Y-%m-%d %H:%M:%S" local
// Sleeps in slices of at most 50 ms; returns early once ag_should_stop is true.
void ag_sleep_ms(int ms);
// One plain sleep through the clock (not cut short by a stop).
void ag_clock_sleep_slice(int ms);

// Rest note: what this program drove away from rest, kept in AG_REST_NOTE for the next
// start when no code of it runs at its end (SIGKILL, power loss, a crash cut short).
#define AG_REST_NOTE "/var/run/SoakTest.rest"
#define AG_REST_LED_DAEMON "led_daemon" // key: the LED daemons a run froze, by pid
// Notes KEY's rest before the first drive and drops it once it is back; a failure is
// logged and the run goes on.
void ag_rest_set(const char *key, const char *rest);
void ag_rest_drop(const char *key);

// One instance at a time: the pid file AG_PID_FILE, locked for the process's life. 0 when
// this one runs, -1 (logged) when another one holds it.
#define AG_PID_FILE "/var/run/SoakTest.pid"
int ag_instance_claim();

// Fan.
int fan_force_full();
int fan_release();
// Thermal control again when the fan is still forced; async-signal-safe, for the crash
// handler.
void fan_release_on_signal();
int fan_rpm_read();

// LED strip and its colour cycle (the LED daemon is frozen while the cycle runs).
void led_strip_set(int br, int bg, int bb, int fr, int fg, int fb);
int led_cycle_start();
int led_cycle_stop();
// SIGCONT to the LED daemons the running cycle froze; async-signal-safe, for the crash
// handler, so a crash does not leave the daemon stopped.
void led_cycle_resume_daemon();
// The next start's put-back of a noted freeze: SIGCONT to each of the blank-separated
// pids that still names an LED daemon; 0.
int led_daemon_resume_noted(const char *pids);

// Beeper pattern: five beeps every 10 s.
int buzzer_beat_start();
int buzzer_beat_stop();
// The beeper's output off while the pattern runs; async-signal-safe, for the crash handler.
void buzzer_silence_on_signal();

// Left backlight and the two panels.
int backlight_left_set(int value);
int hw_screen_off();
int hw_screen_on();
// Both panels on again when hw_screen_off left them dark; async-signal-safe, for the
// crash handler.
void hw_screen_on_on_signal();

// Readers; -1 when unreadable.
int thermal_read(const char *pattern);
int cpu_temp_read();
int fpga_temp_read();
long mem_available_kb();
int loadavg_x100();
int dp_status_read();      // 1 connected, 0 other, -1 no status file
int dmesg_scan_critical(); // 1 critical line, 0 none, -1 command not started
