// SoakTest: the factory soak (burn-in) program. Start-up order, signal and crash
// handling; the workflow runs in its own thread while the main thread runs the screens.
#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_report.h"
#include "ag_runstate.h"
#include "ag_stages.h"
#include "ag_text.h"
#include "ag_workflow.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <getopt.h>
#include <initializer_list>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#define AG_BACKTRACE_MAX 32

static std::atomic<int> g_caught_signal{0};
static std::atomic<pid_t> g_crash_thread{0}; // the thread that runs the crash handler, 0 none
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

static void usage(const char *prog)
{
    fprintf(stderr,
            "Usage: %s [options]\n"
            "  --dry-run, -D    空跑模式：跳过硬件失败判定\n"
            "  -h, --help\n"
            "\n"
            "场景配置在 ag_types 中修改（编译期确定）：\n"
            "  AG_FPV_ENABLED / AG_PLAYBACK_ENABLED / AG_DP_ENABLED\n"
            "  AG_FPV_DURATION_SEC / AG_PLAYBACK_DURATION_SEC / AG_DP_DURATION_SEC\n",
            prog);
}

// Sets the abort flag only; the main thread logs the signal once it sees the flag.
static void abort_handler(int sig)
{
    g_caught_signal.store(sig);
    ag_request_abort();
}

static void crash_handler(int sig, siginfo_t *info, void *)
{
    // The first thread in owns the handler. A fault inside its own steps ends the program
    // at once; one in another thread waits here for the handler's re-raise, so that its
    // closing steps all run.
    pid_t self = (pid_t)syscall(SYS_gettid);
    pid_t owner = 0;
    if (!g_crash_thread.compare_exchange_strong(owner, self)) {
        if (owner != self) {
            for (;;)
                pause();
        }
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    // The stage the crash came in, then the stop request: the stages start no new player
    // and send no further start signal, and the workflow, should it end meanwhile,
    // writes no result.
    int stage = (int)ag_result()->stage;
    ag_request_crash_stop();
    void *frames[AG_BACKTRACE_MAX];
    int count = backtrace(frames, AG_BACKTRACE_MAX);
    int fd = open(AG_CRASH_LOG_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool to_file = fd >= 0;
    if (!to_file)
        fd = 2;
    char head[256];
    size_t n = ag_crash_header(head, sizeof head, sig, info ? info->si_addr : nullptr, stage);
    ssize_t r = write(fd, head, n);
    backtrace_symbols_fd(frames, count, fd);
    r = write(fd, "\n", 1);
    (void)r;
    if (to_file) {
        fsync(fd);
        close(fd);
    }
    // The closing steps a stop runs, so the goggles are left at rest.
    scn_rest_on_signal();
    led_cycle_resume_daemon();
    fan_release_on_signal();
    hw_screen_on_on_signal();
    buzzer_silence_on_signal();
    signal(sig, SIG_DFL);
    raise(sig);
}

static void install_handlers()
{
    void *warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside the crash handler
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sa.sa_sigaction = crash_handler;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE})
        sigaction(sig, &sa, nullptr);
    struct sigaction stop;
    memset(&stop, 0, sizeof stop);
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = abort_handler;
    // A hang-up (the operator's shell or the debug cable gone) is a stop request too.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

int main(int argc, char **argv)
{
    static const struct option kLong[] = {
        {"dry-run", no_argument, nullptr, 'D'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    ag_config_t *cfg = ag_config();
    int opt;
    while ((opt = getopt_long(argc, argv, "Dh", kLong, nullptr)) != -1) {
        switch (opt) {
        case 'D':
            cfg->dry_run = 1;
            break;
        case 'h':
            usage(argv[0]);
            return 0;
        default:
            usage(argv[0]);
            return 1;
        }
    }

    // A second start beside a running one leaves before it touches anything, the console
    // mirror included.
    if (ag_instance_claim() != 0)
        return 1;
    debug_log_open();
    AG_LOGI("main: skip killing visor_menu_app (vq_devctl needs to stay alive for K4X7 detection)");
    install_handlers();

    ag_result_t *rec = ag_result();
    ag_result_init(rec);
    rec->planned_s = ag_planned_total(cfg);
    rec->dry_run = cfg->dry_run;
    if (cfg->dry_run)
        AG_LOGW("main: *** DRY-RUN 模式，所有硬件失败将被忽略 ***");

    ag_run_state_t boot = runstate_read();
    workflow_set_boot_state(boot);
    AG_LOGI("main: runstate at boot = %s", runstate_name(boot));
    // A run that ran no code at its end left what it noted as it drove it, and a result
    // file that this run must not be read as.
    scn_rest_at_start();
    result_file_remove();
    sn_load(rec->sn, sizeof rec->sn);
    ui_init();
    if (boot == AG_RUN_TESTING)
        ui_set_message("Interrupted aging detected, auto-recovering...");
    else
        runstate_write(AG_RUN_TESTING);

    pthread_t workflow;
    bool started = pthread_create(&workflow, nullptr, workflow_thread, nullptr) == 0;
    if (!started) {
        AG_LOGE("main: workflow thread could not be started");
        rec->failed = 1;
        ag_request_abort();
    }
    ui_loop();
    if (int sig = g_caught_signal.load())
        AG_LOGW("main: caught signal %d → request abort", sig);
    if (started)
        pthread_join(workflow, nullptr);
    // A crash handler in another thread ends the program with its signal.
    while (g_crash_thread.load())
        pause();
    logger_close();
    ui_deinit();
    int failed = ag_failed();
    AG_LOGI("main: exit (failed=%d)", failed);
    debug_log_close();
    return failed * 2;
}
