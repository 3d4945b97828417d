// vq_rec_daemon: records the FPGA's MIPI picture into MP4 files on the SD card,
// started by the REC key, SIGUSR1 and SIGUSR2 and by auto_record; its start-up,
// the control loop's key and signal steps, and the shutdown.
#include "rec_daemon.h"
#include "rec_log.h"
#include "rec_mux.h"
#include "rec_pipe.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

enum {
    REC_KB_CONNECT_ATTEMPTS = 30,
    REC_KB_RETRY_MS = 1000,
    REC_LOOP_WAIT_MS = 500,
    REC_FPGA_SETTLE_MS = 200,
};

static struct {
    volatile sig_atomic_t run;
    volatile sig_atomic_t start_request;
    volatile sig_atomic_t stop_request;
    volatile sig_atomic_t stop_signal;
    int kb_fd;
    rec_kb_assembly_t kb;
} rec_main = {1, 0, 0, 0, -1, {}};

static void rec_on_stop(int sig)
{
    rec_main.stop_signal = sig;
    rec_main.run = 0;
}

static void rec_on_start_request(int)
{
    rec_main.start_request = 1;
}

static void rec_on_stop_request(int)
{
    rec_main.stop_request = 1;
}

// Without SA_RESTART, so that a signal ends the loop's wait.
static void rec_handle(int sig, void (*handler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

static void rec_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr); // a signal ends it early
}

static void rec_kb_close(void)
{
    if (rec_main.kb_fd >= 0)
        close(rec_main.kb_fd);
    rec_main.kb_fd = -1;
    rec_main.kb.fill = 0;
}

static void rec_kb_connect_at_start(void)
{
    for (int attempt = 1; attempt <= REC_KB_CONNECT_ATTEMPTS && rec_main.run; attempt++) {
        rec_main.kb_fd = kb_connect();
        if (rec_main.kb_fd >= 0)
            return;
        rec_log(REC_TAG_MAIN, "keyboard connect retry %d/%d...\n", attempt, REC_KB_CONNECT_ATTEMPTS);
        rec_sleep_ms(REC_KB_RETRY_MS);
    }
    if (rec_main.run)
        rec_err(REC_TAG_MAIN, "keyboard IPC connection failed after retries, continuing without keyboard control\n");
}

// Step 2 of a pass: at most 500 ms for key bytes, or a reconnect after 500 ms.
static void rec_kb_step(void)
{
    if (rec_main.kb_fd < 0) {
        rec_sleep_ms(REC_LOOP_WAIT_MS);
        if (rec_main.run)
            rec_main.kb_fd = kb_connect();
        return;
    }
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(rec_main.kb_fd, &rd);
    struct timeval tv = {0, REC_LOOP_WAIT_MS * 1000};
    if (select(rec_main.kb_fd + 1, &rd, nullptr, nullptr, &tv) <= 0)
        return;
    ssize_t got = recv(rec_main.kb_fd, rec_main.kb.buf + rec_main.kb.fill, rec_kb_room(&rec_main.kb), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        rec_err(REC_TAG_MAIN, "keyboard disconnected, reconnecting...\n");
        rec_kb_close();
        return;
    }
    keyboard_event_t ev;
    if (!rec_kb_add(&rec_main.kb, (size_t)got, &ev))
        return;
    rec_log(REC_TAG_MAIN, "KB event: key_id=%d state=%d press_type=%d duration=%ldms\n", ev.key_id, ev.state,
            ev.press_type, (long)ev.duration);
    if (rec_kb_is_rec(&ev))
        rec_command(REC_CMD_REC);
}

int main(void)
{
    rec_log(REC_TAG_MAIN, "vq_rec_daemon starting...\n");
    // Before anything a running recorder owns: its log, its marker, the OSD's REC
    // indicator, the card and the pipeline.
    if (rec_instance_claim() != 0)
        return 1;
    rec_logfile_open();

    rec_handle(SIGINT, rec_on_stop);
    rec_handle(SIGTERM, rec_on_stop);
    rec_handle(SIGUSR1, rec_on_start_request);
    rec_handle(SIGUSR2, rec_on_stop_request);
    signal(SIGPIPE, SIG_IGN);

    rec_settings_t settings;
    aging_mode_check();
    rec_settings_load(&settings);
    dump_settings("boot");
    // A recorder that ended without its last "rec_off" (a kill, even one that came
    // after its marker went) left the OSD's REC indicator on: every start clears it
    // once, before anything else is sent, and removes a marker left behind.
    osd_notify("rec_off");
    mux_clear_stale_marker();
    mux_boot_cleanup();

    rec_isp_init(0);
    grf_fix();
    if (pipeline_init(settings.encoder_codec) != 0) {
        rec_err(REC_TAG_MAIN, "pipeline init failed, exiting\n");
        rec_isp_deinit(0);
        return 1;
    }
    rec_control_init(&settings, settings.encoder_codec);
    venc_thread_start();
    grf_fix();
    rec_fpga_reset();
    rec_sleep_ms(REC_FPGA_SETTLE_MS);
    rec_kb_connect_at_start();

    rec_log(REC_TAG_MAIN, "entering main loop (codec=%s, auto_record=%s, duration=%ds, signal=%d, link=%d)\n",
            rec_codec_name(settings.codec_idx), settings.auto_record ? "true" : "false", settings.duration,
            rec_signal(), rec_link_up());

    while (rec_main.run) {
        rec_logfile_check();
        rec_kb_step();
        if (rec_main.start_request) {
            rec_main.start_request = 0;
            rec_command(REC_CMD_START);
        }
        if (rec_main.stop_request) {
            rec_main.stop_request = 0;
            rec_command(REC_CMD_STOP);
        }
        rec_control_pass();
    }

    rec_log(REC_TAG_MAIN, "received signal %d, shutting down...\n", (int)rec_main.stop_signal);
    rec_log(REC_TAG_MAIN, "shutting down...\n");
    rec_control_shutdown();
    rec_kb_close();
    venc_thread_stop();
    pipeline_deinit();
    rec_isp_deinit(0);
    rec_log(REC_TAG_MAIN, "vq_rec_daemon exited\n");
    return 0;
}
