// The voice daemon's decisions on their own: keyword labels, the silence gate, the
// wake window on an injected clock, down-sampling and levels, and the audio ring.
#include "voice_audio.h"
#include "voice_ring.h"
#include "voice_state.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(VoiceLabels, EachLabelHasItsMeaningAndOthersNone)
{
    struct { const char *keyword; voice_label_t label; } cases[] = {
        {"你好鹤屿", VOICE_LABEL_WAKE},          {"你好青梧", VOICE_LABEL_WAKE},
        {"hey_crane_isle", VOICE_LABEL_WAKE},    {"开始录像", VOICE_LABEL_START_RECORDING},
        {"start_recording", VOICE_LABEL_START_RECORDING}, {"停止录像", VOICE_LABEL_STOP_RECORDING},
        {"stop_recording", VOICE_LABEL_STOP_RECORDING},   {"打开灯光", VOICE_LABEL_LIGHTS_ON},
        {"turn_on_light", VOICE_LABEL_LIGHTS_ON},          {"关闭灯光", VOICE_LABEL_LIGHTS_OFF},
        {"turn_off_light", VOICE_LABEL_LIGHTS_OFF},        {"别录了", VOICE_LABEL_NONE},
        {"hey crane isle", VOICE_LABEL_NONE},              {"", VOICE_LABEL_NONE},
        {"START_RECORDING", VOICE_LABEL_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(voice_label_of(c.keyword), c.label) << c.keyword;
}

TEST(VoiceGate, FortyNineQuietChunksPassTheFiftiethClosesALoudOneReopens)
{
    voice_gate_t gate;
    voice_gate_init(&gate);
    for (int i = 1; i < VOICE_GATE_QUIET_CHUNKS; i++)
        ASSERT_EQ(voice_gate_step(&gate, 0.001f), VOICE_GATE_PROCESS) << i;
    EXPECT_EQ(voice_gate_step(&gate, 0.001f), VOICE_GATE_CLOSED);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(voice_gate_step(&gate, 0.0f), VOICE_GATE_SKIP);
    EXPECT_EQ(voice_gate_step(&gate, VOICE_GATE_THRESHOLD), VOICE_GATE_OPENED);
    EXPECT_EQ(voice_gate_step(&gate, 0.5f), VOICE_GATE_PROCESS);
    // A loud chunk restarts the quiet count: 49 more quiet chunks are processed again.
    for (int i = 1; i < VOICE_GATE_QUIET_CHUNKS; i++)
        ASSERT_EQ(voice_gate_step(&gate, 0.0019f), VOICE_GATE_PROCESS) << i;
    EXPECT_EQ(voice_gate_step(&gate, 0.0019f), VOICE_GATE_CLOSED);
}

TEST(VoiceGate, RmsOfSamples)
{
    float samples[] = {0.5f, -0.5f, 0.5f, -0.5f};
    EXPECT_FLOAT_EQ(voice_rms(samples, 4), 0.5f);
    EXPECT_FLOAT_EQ(voice_rms(samples, 0), 0.0f);
}

TEST(VoiceWake, WindowEndsFifteenSecondsAfterTheWakePhrase)
{
    voice_wake_t wake;
    voice_wake_end(&wake);
    EXPECT_EQ(voice_wake_expire(&wake, 1000000), 0) << "not awake: nothing to end";
    voice_wake_start(&wake, 5000);
    EXPECT_EQ(voice_wake_expire(&wake, 5000 + VOICE_WAKE_WINDOW_MS - 1), 0);
    EXPECT_TRUE(wake.awake);
    EXPECT_EQ(voice_wake_expire(&wake, 5000 + VOICE_WAKE_WINDOW_MS), 1);
    EXPECT_FALSE(wake.awake);
    EXPECT_EQ(voice_wake_expire(&wake, 5000 + 2 * VOICE_WAKE_WINDOW_MS), 0) << "ends once";
    // A second wake phrase restarts the window; the clock may start at 0.
    voice_wake_start(&wake, 0);
    EXPECT_EQ(voice_wake_expire(&wake, 14999), 0);
    voice_wake_start(&wake, 14999);
    EXPECT_EQ(voice_wake_expire(&wake, 29997), 0);
    EXPECT_EQ(voice_wake_expire(&wake, 29999), 1);
}

TEST(VoiceAudio, DownsampleTakesTheLeftChannelOfEveryThirdFrame)
{
    // Frame i carries left = i, right = -i - 1.
    std::vector<int16_t> frames(2 * VOICE_CHUNK_FRAMES);
    for (int i = 0; i < VOICE_CHUNK_FRAMES; i++) {
        frames[2 * i] = (int16_t)(i % 30000);
        frames[2 * i + 1] = (int16_t)(-(i % 30000) - 1);
    }
    std::vector<float> out(VOICE_CHUNK_SAMPLES + 8, 7.0f);
    struct { size_t frames, samples; } cases[] = {{VOICE_CHUNK_FRAMES, 4800}, {14399, 4799}, {2, 0}, {7, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(voice_downsample(frames.data(), c.frames, out.data()), c.samples) << c.frames;
    voice_downsample(frames.data(), VOICE_CHUNK_FRAMES, out.data());
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 3 / 32768.0f);
    EXPECT_FLOAT_EQ(out[4799], (3 * 4799) / 32768.0f);
    EXPECT_FLOAT_EQ(out[4800], 7.0f) << "nothing beyond 4800 samples";
    int16_t full[] = {-32768, 0};
    voice_downsample(full, 3, out.data());
    EXPECT_FLOAT_EQ(out[0], -1.0f);
}

TEST(VoiceAudio, LevelsPerChannel)
{
    // Left alternates 1000 / -1000 (rms 1000 about a zero mean), right is a constant 500
    // (rms 0 about its mean), and every other right sample is zero at the end.
    int16_t frames[] = {1000, 500, -1000, 500, 1000, 0, -1000, 0};
    voice_channel_stats_t l, r;
    int same = 1;
    voice_audio_stats(frames, 4, &l, &r, &same);
    EXPECT_EQ(l.min, -1000);
    EXPECT_EQ(l.max, 1000);
    EXPECT_NEAR(l.rms, 1000.0, 1e-6);
    EXPECT_NEAR(l.dbfs, 20 * log10(1000 / 32768.0), 1e-6);
    EXPECT_EQ(l.nonzero_pct, 100);
    EXPECT_EQ(r.min, 0);
    EXPECT_EQ(r.max, 500);
    EXPECT_NEAR(r.rms, 250.0, 1e-6);
    EXPECT_EQ(r.nonzero_pct, 50);
    EXPECT_EQ(same, 0);

    int16_t silent[] = {0, 0, 0, 0};
    voice_audio_stats(silent, 2, &l, &r, &same);
    EXPECT_EQ(l.dbfs, -120.0);
    EXPECT_EQ(l.nonzero_pct, 0);
    EXPECT_EQ(same, 1);
}

TEST(VoiceRing, SevenChunksWaitTheEighthIsDroppedAndOrderIsKept)
{
    voice_ring_init();
    std::atomic<bool> running(true);
    float chunk[VOICE_CHUNK_SAMPLES];
    for (int i = 0; i < 7; i++) {
        chunk[0] = (float)i;
        ASSERT_EQ(voice_ring_push(chunk, 10 + i), 0) << i;
    }
    EXPECT_EQ(voice_ring_push(chunk, 5), 1);
    EXPECT_EQ(voice_ring_push(chunk, 5), 2) << "drops are counted";
    float out[VOICE_CHUNK_SAMPLES];
    size_t n = 0;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(voice_ring_pop(out, &n, running), 1);
        EXPECT_EQ(n, (size_t)(10 + i));
        EXPECT_EQ(out[0], (float)i);
    }
    // Wrapping past the end of the slots keeps the order.
    for (int i = 7; i < 10; i++) {
        chunk[0] = (float)i;
        ASSERT_EQ(voice_ring_push(chunk, VOICE_CHUNK_SAMPLES + 100), 0) << i;
    }
    EXPECT_EQ(voice_ring_push(chunk, 1), 3);
    for (int i = 3; i < 10; i++) {
        ASSERT_EQ(voice_ring_pop(out, &n, running), 1);
        EXPECT_EQ(out[0], (float)i);
    }
    EXPECT_EQ(n, (size_t)VOICE_CHUNK_SAMPLES) << "a chunk holds at most 4800 samples";
}

TEST(VoiceRing, PopReturnsWhenStoppedAndTakesAChunkFromAnotherThread)
{
    voice_ring_init();
    std::atomic<bool> running(false);
    float out[VOICE_CHUNK_SAMPLES];
    size_t n = 0;
    EXPECT_EQ(voice_ring_pop(out, &n, running), 0);

    running = true;
    std::thread producer([] {
        float chunk[4] = {0.25f, 0, 0, 0};
        voice_ring_push(chunk, 4);
    });
    EXPECT_EQ(voice_ring_pop(out, &n, running), 1);
    producer.join();
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(out[0], 0.25f);

    std::thread stopper([&] {
        running = false;
        voice_ring_signal();
    });
    EXPECT_EQ(voice_ring_pop(out, &n, running), 0);
    stopper.join();
}
