// Capture and inference threads of the voice daemon and their running flag: ALSA
// reads into the ring, and gate, gain, spotters and wake time-out per chunk.
#include "voice_threads.h"

#include "kws_engine.h"
#include "voice_actions.h"
#include "voice_audio.h"
#include "voice_ring.h"
#include "voice_state.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

#define VOICE_AUDIO_REPORT_CHUNKS 3
#define VOICE_DROP_LOG_EVERY 50
#define VOICE_TIMING_FIRST 5
#define VOICE_TIMING_EVERY 50
#define VOICE_STOP_NUDGE_MS 100 // a capture read that stalls is interrupted this often
#define VOICE_STOP_NUDGES 10    // at most this many times, then the thread is left to the exit

static struct {
    std::atomic<bool> running;
    std::atomic<bool> capture_done;
    std::thread capture;
    std::thread inference;
} voice_threads;

// Only there to interrupt the capture thread's blocking read at the stop.
static void voice_on_nudge(int) {}

static int voice_nudge_signal() { return SIGRTMIN; }

static long long voice_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

static void voice_audio_report(unsigned chunk, const int16_t *frames, size_t nframes)
{
    voice_channel_stats_t l, r;
    int same;
    voice_audio_stats(frames, nframes, &l, &r, &same);
    printf("[KWS][audio] chunk=%u frames=%d L[min=%d max=%d rms=%.1f %.1fdB nz=%d%%] "
           "R[min=%d max=%d rms=%.1f %.1fdB nz=%d%%] same=%s\n",
           chunk, (int)nframes, l.min, l.max, l.rms, l.dbfs, l.nonzero_pct, r.min, r.max, r.rms, r.dbfs,
           r.nonzero_pct, same ? "yes" : "no");
}

// Nudges that come after the read loop stay pending, so they cannot cut the
// thread's last lines short.
static void voice_capture_block_nudges()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, voice_nudge_signal());
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

static void voice_capture_main()
{
    snd_pcm_t *pcm = nullptr;
    int err = snd_pcm_open(&pcm, VOICE_PCM_DEVICE, SND_PCM_STREAM_CAPTURE, 0);
    if (err < 0) {
        fprintf(stderr, "[CAP] snd_pcm_open(%s) err: %s\n", VOICE_PCM_DEVICE, snd_strerror(err));
        return;
    }
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, VOICE_HW_CHANNELS,
                             VOICE_HW_RATE, 0, VOICE_PCM_LATENCY_US);
    if (err < 0) {
        fprintf(stderr, "[CAP] snd_pcm_set_params err: %s\n", snd_strerror(err));
        snd_pcm_close(pcm);
        return;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    printf("[CAP] PCM: dev=%s hw_rate=%d model_rate=%d ch=%d ds_ratio=%d period=%lu buffer=%lu\n",
           VOICE_PCM_DEVICE, VOICE_HW_RATE, VOICE_MODEL_RATE, VOICE_HW_CHANNELS, VOICE_DS_RATIO,
           (unsigned long)period, (unsigned long)buffer);
    printf("[CAP] 采集线程启动 (48kHz→16kHz 降采样)\n");

    std::vector<int16_t> frames(VOICE_CHUNK_FRAMES * VOICE_HW_CHANNELS);
    std::vector<float> samples(VOICE_CHUNK_SAMPLES);
    int overruns = 0;
    unsigned chunks = 0;
    while (voice_threads.running) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm, frames.data(), VOICE_CHUNK_FRAMES);
        if (!voice_threads.running)
            break; // the stop interrupted the read
        if (n < 0) {
            if (n == -EPIPE)
                overruns++;
            int rec = snd_pcm_recover(pcm, (int)n, 1);
            if (rec < 0) {
                fprintf(stderr, "[CAP] fatal: %s\n", snd_strerror(rec));
                break;
            }
            continue;
        }
        size_t count = voice_downsample(frames.data(), (size_t)n, samples.data());
        int dropped = voice_ring_push(samples.data(), count);
        if (dropped > 0 && dropped % VOICE_DROP_LOG_EVERY == 0)
            printf("[CAP] ring full, dropping (overruns=%d)\n", overruns);
        chunks++;
        if (chunks <= VOICE_AUDIO_REPORT_CHUNKS)
            voice_audio_report(chunks, frames.data(), (size_t)n);
    }
    voice_capture_block_nudges();
    snd_pcm_close(pcm);
    voice_ring_signal();
    printf("[CAP] 采集线程退出 (overruns=%d, chunks=%u)\n", overruns, chunks);
}

static void voice_capture_thread()
{
    voice_capture_main();
    voice_threads.capture_done = true;
}


static void voice_inference_main()
{
    printf("[INF] 推理线程启动 (VAD enabled, threshold=%.4f)\n", VOICE_GATE_THRESHOLD);
    std::vector<float> chunk(VOICE_CHUNK_SAMPLES);
    voice_gate_t gate;
    voice_gate_init(&gate);
    unsigned number = 0;
    size_t n = 0;
    char keyword[KWS_KEYWORD_MAX + 1];
    while (voice_ring_pop(chunk.data(), &n, voice_threads.running)) {
        if (n == 0)
            continue;
        number++;
        // Every chunk, also one the gate skips, ends a wake window that has run out.
        voice_actions_tick(voice_now_ms());
        float rms = voice_rms(chunk.data(), n);
        voice_gate_result_t g = voice_gate_step(&gate, rms);
        if (g == VOICE_GATE_OPENED)
            printf("[INF] VAD 唤醒 (rms=%.5f)\n", rms);
        if (g == VOICE_GATE_CLOSED)
            printf("[INF] VAD 静音休眠 (rms=%.5f)\n", rms);
        if (g == VOICE_GATE_CLOSED || g == VOICE_GATE_SKIP)
            continue;

        long long start = voice_now_ms();
        for (size_t i = 0; i < n; i++)
            chunk[i] *= VOICE_GAIN;
        for (int lang = 0; lang < KWS_LANG_COUNT; lang++) {
            if (!kws_feed(lang, chunk.data(), n, keyword, sizeof keyword))
                continue;
            if (lang == KWS_LANG_ZH)
                printf("[KWS] ★ 中文触发: [%s]  score=%.3f\n", keyword, 1.0);
            else
                printf("[KWS] ★ English: [%s]  score=%.3f\n", keyword, 1.0);
            voice_actions_keyword(lang, keyword, voice_now_ms());
        }
        voice_actions_tick(voice_now_ms());
        long infer_ms = (long)(voice_now_ms() - start);
        if (number <= VOICE_TIMING_FIRST || infer_ms > VOICE_CHUNK_MS || number % VOICE_TIMING_EVERY == 0)
            printf("[INF] #%u: infer=%ldms (chunk=%dms)\n", number, infer_ms, VOICE_CHUNK_MS);
    }
    printf("[INF] 推理线程退出\n");
}

int voice_threads_start()
{
    voice_ring_init();
    voice_actions_init();
    voice_threads.running = true;
    voice_threads.capture_done = false;
    struct sigaction sa = {};
    sa.sa_handler = voice_on_nudge; // without SA_RESTART: the read returns
    sigemptyset(&sa.sa_mask);
    sigaction(voice_nudge_signal(), &sa, nullptr);
    try {
        voice_threads.capture = std::thread(voice_capture_thread);
        voice_threads.inference = std::thread(voice_inference_main);
    } catch (const std::system_error &) {
        voice_threads_stop();
        return -1;
    }
    return 0;
}

void voice_threads_stop()
{
    voice_threads.running = false;
    voice_ring_signal();
    if (voice_threads.capture.joinable()) {
        // A source that stalls (device open, no data) keeps the read blocked: the
        // signal ends it, again until the thread is done.
        for (int i = 0; i < VOICE_STOP_NUDGES && !voice_threads.capture_done; i++) {
            pthread_kill(voice_threads.capture.native_handle(), voice_nudge_signal());
            struct timespec ts = {0, VOICE_STOP_NUDGE_MS * 1000000L};
            nanosleep(&ts, nullptr);
        }
        if (voice_threads.capture_done)
            voice_threads.capture.join();
        else
            voice_threads.capture.detach();
    }
    if (voice_threads.inference.joinable())
        voice_threads.inference.join();
}
