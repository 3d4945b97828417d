// The recorder's control: IDLE or RECORDING, the manual stop, start and stop of a
// recording with the codec switch, the commands through their shared debounce,
// and the automatic starts and stops of the loop.
#include "rec_card.h"
#include "rec_clock.h"
#include "rec_daemon.h"
#include "rec_log.h"
#include "rec_mux.h"
#include "rec_pipe.h"

enum {
    REC_RETRY_EVERY_PASSES = 4,
    REC_RETRY_NO_LINK = -1, // a retry's refusals besides the card's states (REC_CARD_*)
    REC_RETRY_CARD_FULL = -2, // REC_CARD_LOW with nothing free
};

static struct {
    int state;
    int manual_stopped;
    rec_settings_t settings;
    int pipeline_codec; // the codec the encoder was last built with
    bool venc_running;  // false after a rebuild that failed
    rec_debounce_t debounce;
    int passes;
    // A recording file could not be created, or nothing could be written to it:
    // automatic starts wait for a card inserted again or a manual start, so a
    // broken card is not tried in a loop. held names the cause, null while none.
    const char *held;
    bool card_out; // while held: the card has been seen gone
    // Why the last auto_retry did not start (REC_CARD_OK: it did, or none yet): a
    // refusal is logged when its cause appears or changes, not at every retry.
    int refusal;
} rec_ctl;

void rec_control_init(const rec_settings_t *settings, int pipeline_codec)
{
    rec_ctl.state = REC_IDLE;
    rec_ctl.manual_stopped = 0;
    rec_ctl.settings = *settings;
    rec_ctl.pipeline_codec = pipeline_codec;
    rec_ctl.venc_running = true;
    rec_ctl.debounce = rec_debounce_t{0, false};
    rec_ctl.passes = 0;
    rec_ctl.held = nullptr;
    rec_ctl.card_out = false;
    rec_ctl.refusal = REC_CARD_OK;
}

int rec_control_state(void)
{
    return rec_ctl.state;
}

int rec_signal(void)
{
    return rec_ctl.venc_running ? signal_present() : 0;
}

static void rec_settings_reload(void)
{
    rec_settings_load(&rec_ctl.settings);
}

// The encoder for the selected codec: a codec switch, or a rebuild after one that
// failed; the encoder thread runs afterwards. 0, or -1 with the thread stopped.
static int rec_encoder_ready(void)
{
    const int codec = rec_ctl.settings.encoder_codec;
    if (rec_ctl.venc_running && rec_ctl.pipeline_codec == codec)
        return 0;
    int rebuilt = -1;
    if (rec_ctl.venc_running) {
        rec_log(REC_TAG_MAIN, "codec changed %s→%s\n", rec_codec_name(rec_ctl.pipeline_codec), rec_codec_name(codec));
        venc_thread_stop();
        rec_ctl.venc_running = false;
        rebuilt = venc_reinit(codec);
        if (rebuilt != 0)
            rec_log(REC_TAG_MAIN, "VENC-only reinit failed, falling back to full pipeline rebuild\n");
    } else {
        rec_log(REC_TAG_MAIN, "encoder stopped after a failed rebuild, rebuilding pipeline (codec=%s)\n",
                rec_codec_name(codec));
    }
    if (rebuilt != 0) {
        pipeline_deinit();
        rebuilt = pipeline_init(codec);
    }
    if (rebuilt != 0) {
        rec_err(REC_TAG_MAIN, "full pipeline re-init failed after codec switch — cannot start recording\n");
        return -1;
    }
    venc_thread_start();
    rec_ctl.venc_running = true;
    rec_ctl.pipeline_codec = codec;
    return 0;
}

int do_start_recording(void)
{
    if (rec_ctl.state == REC_RECORDING) {
        rec_log(REC_TAG_MAIN, "do_start_recording: already recording, skip\n");
        return 0;
    }
    if (rec_encoder_ready() != 0)
        return -1;
    const rec_settings_t &s = rec_ctl.settings;
    rec_log(REC_TAG_MAIN, "=== START RECORDING (codec=%s, duration=%ds, signal=%d) ===\n",
            rec_codec_name(s.encoder_codec), s.duration, rec_signal());
    int ret = mux_start(s.encoder_codec, s.duration);
    if (ret != 0) {
        rec_err(REC_TAG_MAIN, "failed to start recording (ret=%d)\n", ret);
        return -1;
    }
    venc_request_idr();
    rec_ctl.state = REC_RECORDING;
    rec_ctl.refusal = REC_CARD_OK;
    osd_notify("rec_on");
    return 0;
}

void do_stop_recording(void)
{
    if (rec_ctl.state != REC_RECORDING) {
        rec_log(REC_TAG_MAIN, "do_stop_recording: not recording, skip\n");
        return;
    }
    rec_log(REC_TAG_MAIN, "=== STOP RECORDING (elapsed=%ds) ===\n", mux_elapsed_s());
    mux_stop();
    rec_ctl.state = REC_IDLE;
    osd_notify("rec_off");
    rec_log(REC_TAG_MAIN, "recording state -> IDLE\n");
}

void rec_command(int cmd)
{
    int64_t elapsed = 0;
    if (!rec_debounce_pass(&rec_ctl.debounce, rec_mono_ms(), &elapsed)) {
        rec_log(REC_TAG_MAIN, "%s debounced (last=%ldms ago, need %dms)\n", rec_cmd_word(cmd), (long)elapsed,
                REC_DEBOUNCE_MS);
        return;
    }
    const char *state = rec_state_name(rec_ctl.state);
    if (cmd == REC_CMD_REC)
        rec_log(REC_TAG_MAIN, "REC button pressed (cur_state=%s)\n", state);
    else
        rec_log(REC_TAG_MAIN, "%s command (cur_state=%s)\n", rec_cmd_word(cmd), state);
    rec_settings_reload();
    if (cmd == REC_CMD_REC)
        dump_settings("REC handler");
    // A start after a failed rebuild builds the encoder first, so that the
    // signal test below sees a running encoder thread.
    if (rec_ctl.state == REC_IDLE && cmd != REC_CMD_STOP && !rec_ctl.venc_running)
        rec_encoder_ready();

    rec_decision_t d = rec_decide(cmd, rec_ctl.state, rec_ctl.settings.auto_record, rec_signal(), rec_link_up,
                                  rec_ctl.manual_stopped);
    if (d.note)
        rec_log(REC_TAG_MAIN, "%s", d.note);
    switch (d.action) {
    case REC_ACT_START:
        rec_ctl.held = nullptr;
        do_start_recording();
        break;
    case REC_ACT_STOP:
        do_stop_recording();
        break;
    case REC_ACT_SAVE_CONTINUE:
        do_stop_recording();
        if (rec_signal() && rec_link_up())
            do_start_recording();
        else
            rec_log(REC_TAG_MAIN, "%s", d.gone_note);
        if (cmd == REC_CMD_REC)
            dump_settings("after save-and-continue");
        break;
    }
    rec_ctl.manual_stopped = d.manual_stopped;
}

static void rec_signal_changed(int present)
{
    if (present) {
        const int link = rec_link_up();
        rec_log(REC_TAG_MAIN, "MIPI signal present (auto_record=%s state=%s manual_stopped=%d link=%d)\n",
                rec_ctl.settings.auto_record ? "true" : "false", rec_state_name(rec_ctl.state),
                rec_ctl.manual_stopped, link);
        if (!rec_ctl.settings.auto_record) {
            rec_log(REC_TAG_MAIN, "auto_record disabled — not starting\n");
        } else if (rec_ctl.state == REC_IDLE) {
            if (rec_ctl.held) {
                rec_err(REC_TAG_MAIN,
                        "auto_record: not starting: %s; waiting for a card inserted again, REC or SIGUSR1\n",
                        rec_ctl.held);
            } else if (link) {
                rec_settings_reload();
                rec_log(REC_TAG_MAIN, "auto_record: starting on MIPI signal\n");
                do_start_recording();
            } else {
                rec_log(REC_TAG_MAIN, "auto_record: sky unit not linked, deferring\n");
            }
        }
    } else {
        rec_log(REC_TAG_MAIN, "MIPI signal lost\n");
        if (rec_ctl.state == REC_RECORDING) {
            rec_log(REC_TAG_MAIN, "stopping recording due to signal loss\n");
            do_stop_recording();
        }
    }
    rec_ctl.manual_stopped = 0;
}

static void rec_auto_retry(void)
{
    rec_ctl.passes++;
    if (!rec_ctl.settings.auto_record || rec_ctl.state != REC_IDLE || rec_ctl.passes % REC_RETRY_EVERY_PASSES != 0 ||
        rec_ctl.held || !rec_signal())
        return;
    rec_settings_reload();
    const int link = rec_link_up();
    const bool on = rec_ctl.settings.auto_record;
    long long free_mb = 0;
    int refusal = !on ? REC_CARD_OK : !link ? REC_RETRY_NO_LINK : sd_space_state(&free_mb);
    if (refusal == REC_CARD_LOW && free_mb <= 0)
        refusal = REC_RETRY_CARD_FULL;
    if (refusal != REC_CARD_OK && refusal == rec_ctl.refusal)
        return; // the same cause as at the last retry: tried again quietly
    rec_log(REC_TAG_MAIN, "auto_retry: signal=1 link=%d auto_record=%d state=IDLE\n", link, on ? 1 : 0);
    rec_ctl.refusal = refusal;
    if (refusal == REC_RETRY_NO_LINK) {
        rec_log(REC_TAG_MAIN,
                "auto_retry: sky unit not linked; trying every 2 s, logged again when the cause changes\n");
    } else if (refusal != REC_CARD_OK) {
        // The card's line names the cause; the refusal names it in words.
        sd_space_log(refusal == REC_RETRY_CARD_FULL ? REC_CARD_LOW : refusal, free_mb);
        const char *cause = refusal == REC_RETRY_CARD_FULL ? "the SD card is full"
                            : refusal == REC_CARD_LOW      ? "the SD card is low on space"
                                                           : "no SD card to record on";
        rec_err(REC_TAG_MAIN, "auto_retry: %s; trying every 2 s, logged again when the cause changes\n", cause);
    } else if (on) {
        rec_log(REC_TAG_MAIN, "auto_retry: starting recording (late link)\n");
        do_start_recording();
    }
}

// The cause of a recording that the card or a failed write ended.
static const char *rec_fault_text(int fault)
{
    switch (fault) {
    case MUX_FAULT_CARD_FULL:
        return "SD card full, write failed";
    case MUX_FAULT_WRITE:
        return "write to the recording file failed";
    }
    return "SD card lost (hot-unplug)";
}

static void rec_muxer_watch(void)
{
    if (rec_ctl.state != REC_RECORDING || mux_is_armed())
        return;
    if (mux_take_sd_lost()) {
        rec_err(REC_TAG_MAIN, "muxer auto-stopped: %s\n", rec_fault_text(mux_last_fault()));
        rec_ctl.state = REC_IDLE;
        osd_notify("rec_off");
        return;
    }
    const char *held = nullptr;
    if (mux_take_open_failed())
        held = "the recording file could not be created";
    else if (mux_take_nothing_written())
        held = mux_last_fault() == MUX_FAULT_CARD_FULL
                   ? "nothing could be written to the recording file (SD card full)"
                   : "nothing could be written to the recording file (write failed)";
    if (held) {
        rec_err(REC_TAG_MAIN,
                "muxer auto-stopped: %s; no automatic start until a card is inserted again, REC or SIGUSR1\n", held);
        rec_ctl.state = REC_IDLE;
        rec_ctl.held = held;
        rec_ctl.card_out = false;
        osd_notify("rec_off");
        return;
    }
    rec_log(REC_TAG_MAIN, "muxer auto-stopped (duration/space limit)\n");
    rec_ctl.state = REC_IDLE;
    osd_notify("rec_off");
    rec_decision_t d = rec_decide(REC_CMD_MUX_ENDED, REC_RECORDING, rec_ctl.settings.auto_record, rec_signal(),
                                  rec_link_up, rec_ctl.manual_stopped);
    if (d.action == REC_ACT_START)
        rec_settings_reload();
    if (d.note)
        rec_log(REC_TAG_MAIN, "%s", d.note);
    if (d.action == REC_ACT_START)
        do_start_recording();
}

// After a file could not be created: the card going and a card coming back.
static void rec_card_watch(void)
{
    if (!rec_ctl.held)
        return;
    if (!sd_alive()) {
        if (!rec_ctl.card_out)
            rec_log(REC_TAG_MAIN, "SD card gone\n");
        rec_ctl.card_out = true;
    } else if (rec_ctl.card_out) {
        rec_log(REC_TAG_MAIN, "SD card inserted again, automatic starts resume\n");
        rec_ctl.held = nullptr;
        rec_ctl.card_out = false;
    }
}

void rec_control_pass(void)
{
    rec_card_watch();
    int present = 0;
    if (rec_ctl.venc_running && signal_take_change(&present))
        rec_signal_changed(present);
    rec_auto_retry();
    rec_muxer_watch();
}

void rec_control_shutdown(void)
{
    if (rec_ctl.state == REC_RECORDING)
        do_stop_recording();
}
