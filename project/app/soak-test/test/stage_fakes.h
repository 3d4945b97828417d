// Link-time stand-ins of the scenarios and the screens for the soak core tests: each
// stage and recorder call does what the test set in g_fake and counts its calls.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct stage_fakes_t {
    // Stages: result and, when set, a failure the stage raises (source; 0 none).
    int stage_rc[4] = {0, 0, 0, 0};
    int stage_fail_src[4] = {0, 0, 0, 0};
    bool stage_mark_pass = true;     // stage sets its stage result to pass when nothing latched
    int stage_close_ms = 0;           // time a failing stage takes for its closing steps
    bool stage_fail_returns_rc = false; // a failing stage returns stage_rc (not -1)
    int stage_stop_at_end = 0;        // that stage's time runs out as a stop request comes
    bool stage_wait_for_stop = false; // the stage waits until ag_should_stop
    std::atomic<bool> stage_waiting{false}; // set while it waits
    std::atomic<int> stage_calls[4] = {};
    // Recorder and folder.
    std::atomic<int> recorder_running{1};
    std::atomic<int> recorder_alive_for{-1}; // >= 0: that many more answers of 1, then 0
    std::atomic<bool> mtime_advances{false}; // each call returns a newer time
    std::atomic<int> recorder_confirmed{0};
    int ensure_running_rc = 0;
    int prepare_dir_rc = 0;
    std::atomic<int64_t> newest_mtime{0};
    std::atomic<int64_t> free_bytes{-1};
    std::atomic<int> evictions{0};
    std::atomic<int> notes{0}; // sd_note_recordings calls
    std::atomic<int> cleanups{0};
    // Screens.
    std::atomic<int> page{-1};
    std::string message;
};

extern stage_fakes_t g_fake;
// Resets g_fake to its defaults.
void stage_fakes_reset();
