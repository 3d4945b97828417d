// MMI page jobs. The buzzer thread owns its beeper record and the LED thread owns the
// test program's process; the UI thread shares only the atomics with them. A started
// flag apart from the running word makes sure a thread that ended by itself is joined.
// The LED test's restore is noted before the test program drives the strip and dropped
// once the test is over.
#include "page_mmi_jobs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "beeper_ctrl.h"
#include "disp_port.h"
#include "lvgl.h"
#include "page_host.h"
#include "player_display.h"
#include "player_run.h"
#include "rest_note.h"

#define MMI_BEEPS 5
#define MMI_BEEP_HZ 2000
#define MMI_BEEP_VOLUME 100
#define MMI_BEEP_MS 500
#define MMI_STOP_CHECK_MS 50
#define MMI_CHILD_CHECK_MS 200

struct mmi_job_t {
    std::thread thread;
    bool started; // UI thread only: the thread exists and has not been joined
    std::atomic<int> running{0};
};

static mmi_job_t buzzer;
static std::atomic<int> buzzer_stop_req{0};
static mmi_job_t led;
static std::atomic<int> led_child{-1};
// Wakes the LED thread from its wait between two looks at the child when it is stopped,
// so that a menu that ends does so within its stop's grace.
static std::mutex led_mutex;
static std::condition_variable led_wake;

static void job_join(mmi_job_t *job)
{
    if (job->started) {
        job->thread.join();
        job->started = false;
    }
}

// Starts fn on job's thread; false (and running cleared) when the thread cannot start.
template <typename F> static bool job_start(mmi_job_t *job, F fn)
{
    job_join(job);
    job->running = 1;
    try {
        job->thread = std::thread(fn);
    } catch (const std::system_error &) {
        job->running = 0;
        return false;
    }
    job->started = true;
    return true;
}

// Waits up to ms, checking the stop request every 50 ms; false when stopped.
static bool buzzer_wait(int ms)
{
    for (int waited = 0; waited < ms; waited += MMI_STOP_CHECK_MS) {
        if (buzzer_stop_req)
            return false;
        usleep(MMI_STOP_CHECK_MS * 1000);
    }
    return !buzzer_stop_req;
}

static void buzzer_thread()
{
    beeper_ctrl_t ctrl = {};
    if (beeper_init(&ctrl) != 0) {
        printf("[mmi] buzzer: beeper_init failed\n");
        buzzer.running = 0;
        return;
    }
    beeper_set_frequency(&ctrl, MMI_BEEP_HZ);
    beeper_set_volume(&ctrl, MMI_BEEP_VOLUME);
    for (int i = 1; i <= MMI_BEEPS; i++) {
        printf("[mmi] buzzer: beep %d/%d\n", i, MMI_BEEPS);
        beeper_on(&ctrl);
        buzzer_wait(MMI_BEEP_MS);
        beeper_off(&ctrl);
        if (buzzer_stop_req || !buzzer_wait(MMI_BEEP_MS))
            break;
    }
    beeper_cleanup(&ctrl);
    buzzer.running = 0;
    printf("[mmi] buzzer: exit (stop=%d)\n", buzzer_stop_req.load());
}

void mmi_buzzer_start()
{
    if (buzzer.running)
        return;
    buzzer_stop_req = 0;
    if (!job_start(&buzzer, buzzer_thread))
        printf("[mmi] buzzer: pthread_create failed\n");
}

void mmi_buzzer_stop()
{
    if (buzzer.running) {
        buzzer_stop_req = 1;
        job_join(&buzzer);
        buzzer.running = 0;
        printf("[mmi] buzzer: stopped\n");
    }
    job_join(&buzzer);
}

// The strip's rest for the next start, should the menu end without its code.
static void led_rest_note()
{
    if (rest_note_set(MMI_REST_NOTE, MMI_REST_LED, "flow") != 0)
        printf("[mmi] led: rest note failed: %s\n", strerror(errno));
}

static void led_rest_drop()
{
    if (rest_note_drop(MMI_REST_NOTE, MMI_REST_LED) != 0)
        printf("[mmi] led: rest note not dropped: %s\n", strerror(errno));
}

static void led_restore()
{
    int rc = system(MMI_LED_RESTORE_CMD); // its outcome is not reported
    (void)rc;
}

int mmi_rest_action(const char *key, const char *, void *)
{
    if (strcmp(key, MMI_REST_LED) != 0)
        return -1;
    led_restore();
    return 0;
}

static void led_thread()
{
    printf("[mmi] led: thread up\n");
    if (access(MMI_LED_TEST_PATH, X_OK) != 0) {
        printf("[mmi] led: %s not found\n", MMI_LED_TEST_PATH);
        led.running = 0;
        return;
    }
    led_rest_note();
    // Everything the child needs is made before the fork: it only execs or exits.
    char name[] = "vq_rgbled_test";
    char seconds[] = "120";
    char *const argv[] = {name, seconds, nullptr};
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        printf("[mmi] led: fork failed\n");
        led_rest_drop();
        led.running = 0;
        return;
    }
    if (pid == 0) {
        // A menu that dies takes the test program along: it must not drive the strip
        // beside the LED daemon for the rest of its 120 s.
        if (child_tie_to_parent(parent) != 0)
            _exit(127);
        execve(MMI_LED_TEST_PATH, argv, environ);
        _exit(127);
    }
    led_child = pid;
    printf("[mmi] led: spawned vq_rgbled_test (pid=%d)\n", (int)pid);
    while (led.running == 1) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            printf("[mmi] led: vq_rgbled_test exited\n");
            led_child = -1;
            // Over by itself: the page no longer restores the strip at its end (ESC only
            // returns), so neither does the next start.
            led_rest_drop();
            led.running = 0;
            return;
        }
        std::unique_lock<std::mutex> lock(led_mutex);
        led_wake.wait_for(lock, std::chrono::milliseconds(MMI_CHILD_CHECK_MS), [] { return led.running != 1; });
    }
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    led_child = -1;
    printf("[mmi] led: thread exit (killed child)\n");
}

void mmi_led_start()
{
    if (led.running)
        return;
    if (!job_start(&led, led_thread))
        printf("[mmi] led: pthread_create failed\n");
}

void mmi_led_stop()
{
    int was;
    {
        std::lock_guard<std::mutex> lock(led_mutex);
        was = led.running.exchange(0);
    }
    led_wake.notify_all();
    if (was) {
        job_join(&led);
        led_restore();
        led_rest_drop();
        printf("[mmi] led: stopped, LED restored to flow mode\n");
    }
    job_join(&led);
}

static void (*mmi_playback_done)();

// The display is back: repainted, keys back, then the page's own hand-back.
static void mmi_playback_back()
{
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);
    page_host()->force_reconnect();
    printf("[mmi] SoC playback done\n");
    mmi_playback_done();
}

bool mmi_playback_run(void (*done)())
{
    if (player_display_waiting()) {
        printf("[mmi] display not set up yet, SoC playback not started\n");
        return false;
    }
    mmi_playback_done = done;
    page_host()->key_socket_close();
    printf("[mmi] releasing display for SoC playback...\n");
    disp_exit();
    pid_t pid = player_spawn(MMI_PLAYBACK_CLIP, false);
    if (pid > 0) {
        int status;
        player_wait(pid, &status);
        printf("[mmi] dvr_player exited\n");
    }
    printf("[mmi] re-initializing display...\n");
    int32_t r = disp_init(nullptr, 0);
    printf("[mmi] disp_init returned %d\n", (int)r);
    if (r != 0)
        player_display_retry("[mmi]", mmi_playback_back);
    else
        mmi_playback_back();
    return true;
}
