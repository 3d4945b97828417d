// Stand-ins of the scenarios and screens, driven by g_fake.
#include "stage_fakes.h"

#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_stages.h"
#include "ag_workflow.h"
#include "scenario.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

// Answers the workflow's calls to the scenarios, recorder, card and screens from settings in
// g_fake, and counts or stores what was called so that a test can check it. The three scenario
// functions share run_stage, where the settings and the SOAK_FAKE_* environment variables decide
// how a stage ends. Tests reset g_fake first, change what they need and then start the run. The
// variables do the same for a program started from outside, whose memory a test cannot reach.
stage_fakes_t g_fake;
// Guards g_fake.message in ui_set_message. The reset clears the text without it, so it belongs
// before the run's threads start.
static std::mutex g_message_lock;

void stage_fakes_reset()
{
    // Indexed by stage number; the scenarios use 1 to 3.
    for (int i = 0; i < 4; i++) {
        g_fake.stage_rc[i] = 0;
        g_fake.stage_fail_src[i] = 0;
        g_fake.stage_calls[i] = 0;
    }
    g_fake.stage_mark_pass = true;
    g_fake.stage_close_ms = 0;
    g_fake.stage_fail_returns_rc = false;
    g_fake.stage_stop_at_end = 0;
    g_fake.stage_wait_for_stop = false;
    g_fake.stage_waiting = false;
    g_fake.recorder_running = 1;
    // Negative means no countdown: recorder_running() then answers with the fixed flag.
    g_fake.recorder_alive_for = -1;
    g_fake.mtime_advances = false;
    g_fake.recorder_confirmed = 0;
    g_fake.ensure_running_rc = 0;
    g_fake.prepare_dir_rc = 0;
    g_fake.newest_mtime = 0;
    g_fake.free_bytes = -1;
    g_fake.evictions = 0;
    g_fake.notes = 0;
    g_fake.cleanups = 0;
    // No page shown yet; a page index from the workflow replaces it.
    g_fake.page = -1;
    g_fake.message.clear();
}

// The first setting that applies decides: player, wait, failure, then the normal end. The player
// and wait paths return -1 without setting a result, so the stage stays pending.
static int run_stage(int stage, int duration_s)
{
    g_fake.stage_calls[stage]++;
    ag_set_stage(ag_result(), stage);
    (void)duration_s;
    // SOAK_FAKE_HOLD="stage": that stage starts the LED cycle, as stage 1 does, and
    // waits for the stop like stage_wait_for_stop.
    const char *hold = getenv("SOAK_FAKE_HOLD");
    // Text without a leading number gives 0, which matches no stage.
    if (hold && atoi(hold) == stage) {
        led_cycle_start();
        g_fake.stage_wait_for_stop = true;
    }
    // SOAK_FAKE_PLAYER="stage": that stage plays the clip with dvr_player, as stage 2
    // does (started again whenever it ends with status 0), until the stop; it looks at
    // the player every millisecond, so it is the first to see the player end.
    const char *play = getenv("SOAK_FAKE_PLAYER");
    if (play && atoi(play) == stage) {
        g_fake.stage_waiting = true;
        pid_t player = player_spawn(AG_PLAYBACK_CLIP);
        while (!ag_should_stop()) {
            // Without a player the state is taken as 0, so the loop just waits for the stop.
            int state = player > 0 ? player_poll(player) : 0;
            if (state == 1)
                player = player_spawn(AG_PLAYBACK_CLIP);
            else if (state < 0)
                player = 0;
            // Keeps the loop from spinning while still checking the stop and the player about
            // every millisecond.
            usleep(1000);
        }
        player_stop(player);
        return -1;
    }
    if (g_fake.stage_wait_for_stop) {
        g_fake.stage_waiting = true;
        while (!ag_should_stop())
            usleep(1000);
        return -1;
    }
    // The stand-in program is told from outside: SOAK_FAKE_FAIL="stage:source".
    if (const char *spec = getenv("SOAK_FAKE_FAIL")) {
        // For example "2:5" makes stage 2 fail with source 5; text without a colon is ignored.
        if (atoi(spec) == stage && strchr(spec, ':'))
            g_fake.stage_fail_src[stage] = atoi(strchr(spec, ':') + 1);
    }
    // Source 0 means no failure was asked for.
    if (g_fake.stage_fail_src[stage]) {
        // The failure is latched before the closing time is spent, so the clock moves on between
        // the latch and the stage's return.
        ag_fail(g_fake.stage_fail_src[stage], stage, "fake stage failure");
        if (g_fake.stage_close_ms > 0)
            ag_clock_sleep_slice(g_fake.stage_close_ms);
        return g_fake.stage_fail_returns_rc ? g_fake.stage_rc[stage] : -1;
    }
    // The stage goes on to its normal end after the request, so a stop can coincide with a passed
    // stage.
    if (g_fake.stage_stop_at_end == stage)
        ag_request_abort();
    // A failure latched elsewhere during the stage must not be covered by a pass. stage_rc is
    // returned either way, so a stage can be marked passed and still return -1.
    if (g_fake.stage_mark_pass && !ag_fail_latched())
        ag_set_stage_result(ag_result(), stage, AG_RESULT_PASS);
    return g_fake.stage_rc[stage];
}

int scn_run_fpv(int d) { return run_stage(1, d); }
int scn_run_playback(int d) { return run_stage(2, d); }
int scn_run_dp_cast(int d) { return run_stage(3, d); }

int recorder_running()
{
    if (g_fake.recorder_alive_for < 0)
        return g_fake.recorder_running;
    // Counts down per call: 2 gives 1, 1, then 0. That last call leaves the counter at -1, so
    // recorder_running answers from then on.
    return g_fake.recorder_alive_for-- > 0 ? 1 : 0;
}
int recorder_confirmed() { return g_fake.recorder_confirmed; }
int biz_recorder_ensure_running()
{
    // A successful start also confirms the recorder; a failed one leaves the flag as it was.
    if (g_fake.ensure_running_rc == 0)
        g_fake.recorder_confirmed = 1;
    return g_fake.ensure_running_rc;
}
// The start's put-back of a noted recording: the stand-ins record nothing.
int recorder_stop() { return 0; }
int biz_sd_prepare_dir() { return g_fake.prepare_dir_rc; }
int64_t sd_free_bytes() { return g_fake.free_bytes; }
int evict_oldest()
{
    // Reports one eviction but leaves free_bytes alone, so the space seen by the caller does not
    // grow.
    g_fake.evictions++;
    return 1;
}
void sd_note_recordings() { g_fake.notes++; }
int cleanup_all()
{
    g_fake.cleanups++;
    return 0;
}
time_t newest_video_mtime()
{
    // Each call returns a time one higher than the last, like a recording that keeps being
    // written; otherwise the time stands still.
    if (g_fake.mtime_advances)
        return (time_t)++g_fake.newest_mtime;
    return (time_t)g_fake.newest_mtime.load();
}

int ui_init() { return 0; }
void ui_set_page(int index)
{
    g_fake.page = index;
    // Logged as well, so the page can be followed from outside the process.
    AG_LOGI("fake-ui: page %d", index);
}
void ui_set_message(const char *text)
{
    std::lock_guard<std::mutex> hold(g_message_lock);
    // A null text is stored as empty, since a std::string cannot be assigned from a null pointer.
    g_fake.message = text ? text : "";
    AG_LOGI("fake-ui: message %s", g_fake.message.c_str());
}
void ui_loop()
{
    // Holds its caller until a stop is requested, checking between 5 ms sleeps.
    while (!ag_abort_requested())
        ag_clock_sleep_slice(5);
}
void ui_deinit() {}
void ui_pause() {}
void ui_resume() {}
