// voice_cmd on the simulated board: microphone audio from a FIFO through ALSA's file
// plugin over the null device (paced by the test), keywords from the fake spotter
// library's script, and what the peers see: signals at a recorder stand-in, requests
// at the real LED daemon, lines in the menu FIFO, the beep on pwm0, exit codes.
#include "rgbled_client.h"
#include "testkit.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define MIC_FIFO "/tmp/voice_mic"
#define MIC_PIPE_SIZE (1 << 20)
#define ALSA_HOME "/tmp/voice_home"
#define KWS_SCRIPT "/tmp/voice_kws.script"
#define KWS_RECORD "/tmp/voice_kws.record"
#define VOICE_OUT "/tmp/voice_cmd.out"
#define REC_BIN_DIR "/tmp/voice_rec"
#define REC_SIGNALS "/tmp/voice_rec.signals"
#define MENU_FIFO "/tmp/lvgl_input"
#define PWM0 "/sys/class/pwm/pwmchip0/pwm0/"
#define MODELS "/oem/usr/kws_models"

static const int LOUD = 1000;  // rms 0.0305 before the gain: above the gate
static const int QUIET = 10;   // rms 0.0003: below it
static const int CHUNK_FRAMES = 14400;

static std::string test_dir()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

static void install_models(bool english)
{
    tk_sh("rm -rf " MODELS " && mkdir -p " MODELS "/zh " MODELS "/en");
    for (const char *f : {"zh/encoder.onnx", "zh/decoder.onnx", "zh/joiner.onnx", "zh/tokens.txt",
                          "keywords_zh.txt"})
        tk_write_file(std::string(MODELS "/") + f, "x\n");
    if (!english)
        return;
    for (const char *f : {"en/encoder.onnx", "en/decoder.onnx", "en/joiner.onnx", "en/tokens.txt",
                          "en/bpe.model", "keywords_en.txt"})
        tk_write_file(std::string(MODELS "/") + f, "x\n");
}

// Number of times needle occurs in text.
static int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

class VoiceCmd : public ::testing::Test {
protected:
    int mic = -1;
    int menu = -1;
    pid_t voice = -1;
    pid_t recorder = -1;
    pid_t rgbled = -1;

    void SetUp() override
    {
        tk_sh("rm -rf " ALSA_HOME " " KWS_SCRIPT " " KWS_RECORD " " VOICE_OUT " " REC_SIGNALS " " MIC_FIFO
              " " MENU_FIFO " /tmp/voice_release");
        // hw:0,0 becomes the file plugin over the null device, reading the FIFO.
        tk_sh("mkdir -p " ALSA_HOME);
        tk_write_file(ALSA_HOME "/.asoundrc",
                      "pcm.!hw {\n"
                      "  @args [ CARD DEV SUBDEV ]\n"
                      "  @args.CARD { type string default \"0\" }\n"
                      "  @args.DEV { type integer default 0 }\n"
                      "  @args.SUBDEV { type integer default -1 }\n"
                      "  type file\n"
                      "  slave.pcm \"null\"\n"
                      "  file \"/dev/null\"\n"
                      "  infile \"" MIC_FIFO "\"\n"
                      "  format \"raw\"\n"
                      "}\n");
        ASSERT_EQ(mkfifo(MIC_FIFO, 0666), 0);
        mic = open(MIC_FIFO, O_RDWR | O_CLOEXEC); // never blocks, and keeps the FIFO open
        ASSERT_GE(mic, 0);
        // Room for many chunks, so that each chunk goes in with one write that a reader
        // never sees half done (a torn chunk would shift every later one).
        ASSERT_GE(fcntl(mic, F_SETPIPE_SZ, MIC_PIPE_SIZE), MIC_PIPE_SIZE);
        ASSERT_EQ(mkfifo(MENU_FIFO, 0666), 0);
        menu = open(MENU_FIFO, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(menu, 0);
        setenv("HOME", ALSA_HOME, 1);
        setenv("SHERPA_FAKE_SCRIPT", KWS_SCRIPT, 1);
        setenv("SHERPA_FAKE_RECORD", KWS_RECORD, 1);
        unsetenv("SHERPA_FAKE_NO_STREAM");
        tk_write_file(PWM0 "period", "0\n");
    }

    void TearDown() override
    {
        if (voice > 0)
            stop_voice();
        if (recorder > 0)
            tk_stop(recorder);
        if (rgbled > 0)
            tk_stop(rgbled);
        if (mic >= 0)
            close(mic);
        if (menu >= 0)
            close(menu);
        unsetenv("LD_LIBRARY_PATH");
    }

    void start_voice(const std::string &script, bool fake = true)
    {
        tk_write_file(KWS_SCRIPT, script);
        if (fake)
            setenv("LD_LIBRARY_PATH", VQ_SHERPA_FAKE_DIR, 1);
        voice = tk_start({"voice_cmd", "-f"}, VOICE_OUT);
        ASSERT_GT(voice, 0);
    }

    // SIGTERM while the FIFO's writer stays open: the capture thread's read stalls
    // and the stop must end it by itself.
    int stop_voice()
    {
        kill(voice, SIGTERM);
        EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[main] 正在退出..."));
        int status = tk_wait_exit(voice);
        if (status == -1)
            status = tk_stop(voice, SIGKILL);
        voice = -1;
        return status;
    }

    void start_recorder()
    {
        tk_sh("mkdir -p " REC_BIN_DIR " && cp " + test_dir() + "/voice_rec_standin " REC_BIN_DIR "/vq_rec_daemon");
        recorder = tk_start({REC_BIN_DIR "/vq_rec_daemon", REC_SIGNALS});
        ASSERT_GT(recorder, 0);
        ASSERT_TRUE(tk_wait_path("/proc/" + std::to_string(recorder)));
        // killall must find it under its name before the test goes on.
        for (int i = 0; i < 100 && tk_sh("killall -0 vq_rec_daemon 2>/dev/null") != 0; i++)
            usleep(50 * 1000);
    }

    void start_rgbled()
    {
        rgbled = tk_start({"vq_rgbled"});
        ASSERT_GT(rgbled, 0);
        // After its boot: battery samples (0.8 s) and the animation (5 s).
        ASSERT_TRUE(tk_wait_syslog("[RGB-IPC] listening on /tmp/vq_rgbled.sock", 800 + 5000 + TK_WAIT_MS));
        ASSERT_EQ(rgbled_ping(), 0);
    }

    // One 300 ms chunk: 14400 stereo frames of left and right.
    void feed(int left, int right)
    {
        std::vector<int16_t> frames(2 * CHUNK_FRAMES);
        for (int i = 0; i < CHUNK_FRAMES; i++) {
            frames[2 * i] = (int16_t)left;
            frames[2 * i + 1] = (int16_t)right;
        }
        // Only a write that fits the room left goes in whole.
        int bytes = (int)(frames.size() * sizeof(int16_t));
        int queued = 0;
        for (int i = 0; i < TK_WAIT_MS && ioctl(mic, FIONREAD, &queued) == 0 && queued > MIC_PIPE_SIZE - bytes; i++)
            usleep(1000);
        ASSERT_LE(queued, MIC_PIPE_SIZE - bytes);
        ASSERT_EQ(write(mic, frames.data(), bytes), (ssize_t)bytes) << strerror(errno);
    }
    void feed(int level) { feed(level, level); }

    // Feeds a chunk and waits until the Chinese spotter has taken it as its n-th.
    void feed_heard(int level, int n)
    {
        feed(level);
        ASSERT_TRUE(tk_wait_text(KWS_RECORD, "accept keywords_zh.txt n=" + std::to_string(n) + " "))
            << tk_read_file(VOICE_OUT);
    }

    std::string menu_lines()
    {
        std::string text;
        char buf[256];
        ssize_t n;
        while ((n = read(menu, buf, sizeof buf)) > 0)
            text.append(buf, n);
        return text;
    }
};

TEST_F(VoiceCmd, ModelsMissingEndWithExitOneAndTheExpectedFolder)
{
    tk_sh("rm -rf " MODELS);
    start_voice("", false); // the library scripts/setup installed (or the fake one without it)
    int status = tk_wait_exit(voice);
    voice = -1;
    EXPECT_EQ(tk_exit_code(status), 1);
    std::string out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[main] 正在加载模型（首次加载较慢，请稍候...）"), std::string::npos) << out;
    EXPECT_NE(out.find("[KWS] 中文 引擎创建失败\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[main] KWS 初始化失败，请检查模型文件路径\n       期望路径: /oem/usr/kws_models\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("语音控制就绪"), std::string::npos) << out;
#if VOICE_REAL_SHERPA
    EXPECT_NE(out.find("Errors in config!"), std::string::npos) << "the real library refused it: " << out;
#endif
}

TEST_F(VoiceCmd, AFailedEnglishSpotterOrStreamUndoesTheChineseOne)
{
    install_models(false);
    start_voice("");
    EXPECT_EQ(tk_exit_code(tk_wait_exit(voice)), 1);
    voice = -1;
    std::string out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[KWS] 中文 引擎就绪  关键词: /oem/usr/kws_models/keywords_zh.txt\n"), std::string::npos);
    EXPECT_NE(out.find("[KWS] English 引擎创建失败\n"), std::string::npos) << out;
    EXPECT_NE(out.find("期望路径: /oem/usr/kws_models"), std::string::npos) << out;
    std::string record = tk_read_file(KWS_RECORD);
    EXPECT_NE(record.find("destroy-stream keywords_zh.txt\ndestroy-spotter keywords_zh.txt"), std::string::npos)
        << record;

    install_models(true);
    tk_sh("rm -f " VOICE_OUT " " KWS_RECORD);
    setenv("SHERPA_FAKE_NO_STREAM", "1", 1);
    start_voice("");
    EXPECT_EQ(tk_exit_code(tk_wait_exit(voice)), 1);
    voice = -1;
    out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[KWS] 中文 stream 创建失败\n"), std::string::npos) << out;
    EXPECT_NE(tk_read_file(KWS_RECORD).find("destroy-spotter keywords_zh.txt"), std::string::npos);
}

TEST_F(VoiceCmd, SpottersGetTheirConfigurationAndEveryLoudChunkAtSixteenKilohertzWithGain)
{
    install_models(true);
    start_voice("");
    // The ready text is one unbroken block: the threads started before it print their
    // first lines at the same time.
    const char *ready = "\n[main] 语音控制就绪！\n"
                        "  中文唤醒词: 你好鹤屿 / 你好青梧\n"
                        "  英文唤醒词: hey crane isle\n"
                        "  中文命令:   开始录像 / 停止录像 / 别录了\n"
                        "              打开灯光 / 关闭灯光 / 关灯 / 把灯关了 / 关上灯\n"
                        "              已适配四川/南方口音(无翘舌音、无后鼻音)\n"
                        "  英文命令:   start recording / stop recording\n"
                        "              turn on the light / turn off the light\n"
                        "  录制控制:   信号 → vq_rec_daemon (SIGUSR1/SIGUSR2)\n"
                        "  灯光控制:   IPC → vq_rgbled (rgbled_set_fill_*)\n"
                        "\n";
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, ready)) << tk_read_file(VOICE_OUT);
    std::string record = tk_read_file(KWS_RECORD);
    EXPECT_NE(record.find("create encoder=/oem/usr/kws_models/zh/encoder.onnx decoder=/oem/usr/kws_models/zh/"
                          "decoder.onnx joiner=/oem/usr/kws_models/zh/joiner.onnx tokens=/oem/usr/kws_models/zh/"
                          "tokens.txt modeling_unit= bpe_vocab= model_type=zipformer2 provider=cpu num_threads=1 "
                          "debug=0 sample_rate=16000 feature_dim=80 max_active_paths=4 num_trailing_blanks=1 "
                          "keywords_score=1 keywords_threshold=0.03 keywords_file=/oem/usr/kws_models/"
                          "keywords_zh.txt\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("create encoder=/oem/usr/kws_models/en/encoder.onnx decoder=/oem/usr/kws_models/en/"
                          "decoder.onnx joiner=/oem/usr/kws_models/en/joiner.onnx tokens=/oem/usr/kws_models/en/"
                          "tokens.txt modeling_unit=bpe bpe_vocab=/oem/usr/kws_models/en/bpe.model "
                          "model_type=zipformer2 provider=cpu num_threads=1 debug=0 sample_rate=16000 "
                          "feature_dim=80 max_active_paths=4 num_trailing_blanks=1 keywords_score=1 "
                          "keywords_threshold=0.03 keywords_file=/oem/usr/kws_models/keywords_en.txt\n"),
              std::string::npos)
        << record;
    std::string out = tk_read_file(VOICE_OUT);
    EXPECT_EQ(out.find("=============================================="
                       "\n  KWS Demo — 语音控制（中英文唤醒词 + 关键词）\n  Platform: RV1126B FPV\n"),
              0u)
        << out;
    EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[CAP] PCM: dev=hw:0,0 hw_rate=48000 model_rate=16000 ch=2 ds_ratio=3 "));
    EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[INF] 推理线程启动 (VAD enabled, threshold=0.0020)\n"));

    // Left 1000 over 32768 times 8; the right channel is not used.
    feed(LOUD, -5000);
    ASSERT_TRUE(tk_wait_text(KWS_RECORD, "accept keywords_en.txt n=1 rate=16000 samples=4800 rms=0.24414 "));
    EXPECT_NE(tk_read_file(KWS_RECORD).find("accept keywords_zh.txt n=1 rate=16000 samples=4800 rms=0.24414 "),
              std::string::npos);
    EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[KWS][audio] chunk=1 frames=14400 L[min=1000 max=1000 rms=0.0 -120.0dB "
                                        "nz=100%] R[min=-5000 max=-5000 rms=0.0 -120.0dB nz=100%] same=no\n"));
    EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[INF] #1: infer="));
    feed(LOUD);
    feed(QUIET);
    feed(LOUD);
    ASSERT_TRUE(tk_wait_text(KWS_RECORD, "accept keywords_en.txt n=4 "));
    out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[KWS][audio] chunk=2 frames=14400 L[min=1000 max=1000 rms=0.0 -120.0dB nz=100%] "
                       "R[min=1000 max=1000 rms=0.0 -120.0dB nz=100%] same=yes\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[KWS][audio] chunk=3 "), std::string::npos);
    EXPECT_EQ(out.find("[KWS][audio] chunk=4 "), std::string::npos) << "only the first three chunks";

    EXPECT_EQ(tk_exit_code(stop_voice()), 0);
    out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[INF] 推理线程退出\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[CAP] 采集线程退出 (overruns=0, chunks="), std::string::npos) << out;
    record = tk_read_file(KWS_RECORD);
    for (const char *line : {"destroy-stream keywords_zh.txt", "destroy-spotter keywords_zh.txt",
                             "destroy-stream keywords_en.txt", "destroy-spotter keywords_en.txt"})
        EXPECT_NE(record.find(line), std::string::npos) << line;
}

TEST_F(VoiceCmd, RecordingCommandsNeedAFreshWakePhraseEachAndBeep)
{
    install_models(true);
    start_recorder();
    start_voice("keywords_zh.txt 1 开始录像\n"
                "keywords_zh.txt 2 你好鹤屿\n"
                "keywords_zh.txt 3 开始录像\n"
                "keywords_zh.txt 4 开始录像\n"
                "keywords_en.txt 5 hey_crane_isle\n"
                "keywords_en.txt 6 stop_recording\n"
                "keywords_zh.txt 7 别录了\n"
                "keywords_zh.txt 8 你好青梧\n"
                "keywords_zh.txt 9 停止录像\n");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));

    feed_heard(LOUD, 1);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] 忽略 — 未唤醒，请先说唤醒词\n"));
    feed_heard(LOUD, 2);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] 已唤醒，15s 内等待命令...\n"));
    EXPECT_TRUE(tk_wait_equal(PWM0 "period", "1000000")) << "the wake beep at 1000 Hz";
    feed_heard(LOUD, 3);
    ASSERT_TRUE(tk_wait_text(REC_SIGNALS, "USR1\n"));
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] 中文 stream reset\n"));
    feed_heard(LOUD, 4);
    feed_heard(LOUD, 5);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] ★ English: [hey_crane_isle]  score=1.000\n"));
    feed_heard(LOUD, 6);
    ASSERT_TRUE(tk_wait_text(REC_SIGNALS, "USR1\nUSR2\n"));
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] English stream reset\n"));

    // An unknown label shows its banner and changes nothing; with the recorder gone the
    // signal fails and the daemon goes back to listening.
    feed_heard(LOUD, 7);
    tk_stop(recorder);
    recorder = -1;
    feed_heard(LOUD, 8);
    feed_heard(LOUD, 9);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] 信号发送失败（vq_rec_daemon 是否运行？）\n"));

    std::string out = tk_read_file(VOICE_OUT);
    EXPECT_EQ(tk_read_file(REC_SIGNALS), "USR1\nUSR2\n");
    EXPECT_EQ(count_of(out, "[ACTION] 忽略 — 未唤醒，请先说唤醒词\n"), 2) << out;
    // The capture thread's lines may come in between.
    EXPECT_EQ(count_of(out, "[ACTION] 开始录像 → killall -USR1 vq_rec_daemon\n"), 1);
    EXPECT_EQ(count_of(out, "[ACTION] 已发送开始录制信号\n"), 1);
    EXPECT_EQ(count_of(out, "[ACTION] 停止录像 → killall -USR2 vq_rec_daemon\n"), 2);
    EXPECT_EQ(count_of(out, "[ACTION] 已发送停止录制信号\n"), 1);
    EXPECT_NE(out.find("[KWS] killall -USR2 vq_rec_daemon failed (ret="), std::string::npos) << out;
    // The labels are padded to 30 bytes (UTF-8 Chinese takes 3 per character).
    EXPECT_NE(out.find("[KWS] ★ 中文触发: [别录了]  score=1.000\n\n"
                       "╔══════════════════════════════════════════╗\n"
                       "║  ★  唤醒词 / 关键词触发！               ║\n"
                       "║  语言  : 中文" + std::string(24, ' ') + "  ║\n"
                       "║  关键词: 别录了" + std::string(21, ' ') + "  ║\n"
                       "╚══════════════════════════════════════════╝\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(count_of(out, "[ACTION] 语音唤醒！说命令吧...\n"), 3);
    EXPECT_EQ(count_of(out, "[KWS] 已唤醒，15s 内等待命令...\n"), 3);
    // The wake phrase leaves the streams alone; each command resets the one that heard it.
    std::string record = tk_read_file(KWS_RECORD);
    EXPECT_EQ(count_of(record, "reset keywords_zh.txt"), 2) << record;
    EXPECT_EQ(count_of(record, "reset keywords_en.txt"), 1) << record;
}

TEST_F(VoiceCmd, LightCommandsReachTheLedDaemonAndTheMenu)
{
    install_models(true);
    start_rgbled();
    start_voice("keywords_zh.txt 1 你好鹤屿\n"
                "keywords_zh.txt 2 打开灯光\n"
                "keywords_en.txt 3 hey_crane_isle\n"
                "keywords_en.txt 4 turn_off_light\n"
                "keywords_zh.txt 5 你好青梧\n"
                "keywords_zh.txt 6 打开灯光\n");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));

    feed_heard(LOUD, 1);
    feed_heard(LOUD, 2);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] LED 已打开\n")) << tk_read_file(VOICE_OUT);
    EXPECT_EQ(menu_lines(), "LED_ON\n");
    uint8_t r = 0, g = 0, b = 0, is_default = 0;
    int32_t effect = -1;
    uint8_t speed = 0, brightness = 0;
    ASSERT_EQ(rgbled_get_fill(&r, &g, &b, &is_default), 0);
    EXPECT_EQ(r, 25);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 50);
    ASSERT_EQ(rgbled_get_fill_effect(&effect, &speed, &brightness), 0);
    EXPECT_EQ(effect, RGBLED_EFFECT_WAVE);

    feed_heard(LOUD, 3);
    feed_heard(LOUD, 4);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] 关闭灯光 → rgbled STATIC + black\n"));
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] LED 已关闭\n"));
    EXPECT_EQ(menu_lines(), "LED_OFF\n");
    ASSERT_EQ(rgbled_get_fill(&r, &g, &b, &is_default), 0);
    EXPECT_EQ(r + g + b, 0);
    ASSERT_EQ(rgbled_get_fill_effect(&effect, &speed, &brightness), 0);
    EXPECT_EQ(effect, RGBLED_EFFECT_STATIC);
    // Requests in their order: fill then wave for on, static then black for off. The
    // LED daemon's lines reach the log through the syslog sink, maybe after its replies.
    ASSERT_TRUE(tk_wait_syslog("[RGB-IPC] custom rgb (0,0,0)"));
    std::string log = tk_read_file("/var/log/messages");
    size_t on_fill = log.find("[RGB-IPC] custom rgb (25,0,50)");
    size_t on_effect = log.find("[RGB-IPC] effect=3 speed=0 brightness=0", on_fill);
    size_t off_effect = log.find("[RGB-IPC] effect=0 speed=0 brightness=0", on_effect);
    ASSERT_NE(off_effect, std::string::npos) << log;
    EXPECT_NE(log.find("[RGB-IPC] custom rgb (0,0,0)", off_effect), std::string::npos) << log;

    // With the LED daemon gone the failure is reported and the menu still hears it.
    tk_stop(rgbled);
    rgbled = -1;
    feed_heard(LOUD, 5);
    feed_heard(LOUD, 6);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] LED 打开失败（vq_rgbled 是否运行？）\n"));
    EXPECT_EQ(menu_lines(), "LED_ON\n");
}

TEST_F(VoiceCmd, MenuFifoWithoutReaderIsReported)
{
    install_models(true);
    close(menu);
    menu = -1;
    start_voice("keywords_zh.txt 1 你好鹤屿\nkeywords_zh.txt 2 关闭灯光\n");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));
    feed_heard(LOUD, 1);
    feed_heard(LOUD, 2);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] fifo: open /tmp/lvgl_input failed: No such device or address\n"))
        << tk_read_file(VOICE_OUT);
    EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] LED 关闭失败（vq_rgbled 是否运行？）\n"));
}

// The gate closes at the 50th quiet chunk; a wake phrase heard then runs out on the
// clock even while the gate skips every chunk, so a later command is ignored.
TEST_F(VoiceCmd, WakeWindowRunsOutWhileTheGateSleepsAndALateCommandIsIgnored)
{
    install_models(true);
    start_recorder();
    start_voice("keywords_zh.txt 50 你好鹤屿\n"
                "keywords_zh.txt 100 开始录像\n");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));
    // The capture is not paced by the null device: each chunk is waited for.
    for (int i = 1; i <= 49; i++)
        feed_heard(QUIET, i);
    feed(QUIET);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[INF] VAD 静音休眠 (rms=0.00031)\n"));
    feed(QUIET);
    feed_heard(LOUD, 50);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] 已唤醒，15s 内等待命令...\n"));
    EXPECT_NE(tk_read_file(VOICE_OUT).find("[INF] VAD 唤醒 (rms=0.03052)\n"), std::string::npos);
    EXPECT_EQ(count_of(tk_read_file(KWS_RECORD), "accept keywords_zh.txt"), 50) << "two quiet chunks skipped";

    // 49 quiet chunks are still heard, the 50th closes the gate again.
    for (int i = 51; i <= 99; i++)
        feed_heard(QUIET, i);
    feed(QUIET);
    for (int i = 0; i < 300 && count_of(tk_read_file(VOICE_OUT), "[INF] VAD 静音休眠") < 2; i++)
        usleep(50 * 1000);
    EXPECT_EQ(count_of(tk_read_file(VOICE_OUT), "[INF] VAD 静音休眠"), 2);
    EXPECT_EQ(tk_read_file(VOICE_OUT).find("唤醒超时"), std::string::npos);

    // Past the window a chunk the gate skips still ends it.
    sleep(16);
    feed(QUIET);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[KWS] 唤醒超时（15s），自动回到监听状态\n")) << tk_read_file(VOICE_OUT);
    ASSERT_TRUE(tk_wait_text(KWS_RECORD, "reset keywords_en.txt"));
    EXPECT_NE(tk_read_file(KWS_RECORD).find("reset keywords_zh.txt"), std::string::npos);
    EXPECT_EQ(count_of(tk_read_file(KWS_RECORD), "accept keywords_zh.txt"), 99);

    feed_heard(LOUD, 100);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[ACTION] 忽略 — 未唤醒，请先说唤醒词\n"));
    EXPECT_EQ(tk_read_file(VOICE_OUT).find("killall"), std::string::npos);
    EXPECT_FALSE(tk_wait_path(REC_SIGNALS, true, 500));
}

// Inference held on one chunk: seven chunks wait in the ring, the rest are dropped
// (every 50th drop logged), and the waiting ones are heard in order afterwards.
TEST_F(VoiceCmd, AFullRingDropsChunksUntilInferenceCatchesUp)
{
    install_models(true);
    start_voice("keywords_zh.txt 1 hold /tmp/voice_release\n");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));
    feed(LOUD);
    ASSERT_TRUE(tk_wait_text(KWS_RECORD, "hold /tmp/voice_release"));
    for (int i = 0; i < 7; i++)
        feed(2000);
    for (int i = 0; i < 50; i++)
        feed(3000);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[CAP] ring full, dropping (overruns=0)\n")) << tk_read_file(VOICE_OUT);
    tk_write_file("/tmp/voice_release", "");
    ASSERT_TRUE(tk_wait_text(KWS_RECORD, "accept keywords_zh.txt n=8 "));
    feed(4000);
    ASSERT_TRUE(tk_wait_text(KWS_RECORD, "accept keywords_zh.txt n=9 "));
    std::string record = tk_read_file(KWS_RECORD);
    for (int n = 2; n <= 8; n++)
        EXPECT_NE(record.find("accept keywords_zh.txt n=" + std::to_string(n) + " rate=16000 samples=4800 rms=0.48828 "),
                  std::string::npos)
            << n << "\n" << record;
    EXPECT_NE(record.find("accept keywords_zh.txt n=9 rate=16000 samples=4800 rms=0.97656 "), std::string::npos)
        << record;
    EXPECT_EQ(count_of(tk_read_file(VOICE_OUT), "[CAP] ring full"), 1);
    EXPECT_EQ(tk_exit_code(stop_voice()), 0);
}

TEST_F(VoiceCmd, HelpPrintsTheUsageAndWithoutForegroundTheDaemonDetaches)
{
    pid_t pid = tk_start({"voice_cmd", "-h"}, VOICE_OUT);
    EXPECT_EQ(tk_exit_code(tk_wait_exit(pid)), 0);
    EXPECT_EQ(tk_read_file(VOICE_OUT),
              "Usage: voice_cmd [-f|--foreground] [-h|--help]\n  -f  前台运行（默认后台 daemon 模式）\n  -h  显示帮助\n");

    install_models(true);
    tk_sh("rm -f " VOICE_OUT);
    setenv("LD_LIBRARY_PATH", VQ_SHERPA_FAKE_DIR, 1);
    pid = tk_start({"voice_cmd", "--verbose"}, VOICE_OUT);
    EXPECT_EQ(tk_exit_code(tk_wait_exit(pid)), 0) << "the parent returns at once";
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));
    std::string pids;
    ASSERT_EQ(tk_sh("pidof voice_cmd", &pids), 0);
    // The daemon and its beep child, both in a session of their own.
    std::string sid;
    tk_sh("ps -o sid= -p " + std::to_string(atoi(pids.c_str())), &sid);
    EXPECT_GT(atoi(sid.c_str()), 0);
    EXPECT_NE(atoi(sid.c_str()), getsid(0));
    ASSERT_EQ(tk_sh("killall -TERM voice_cmd"), 0);
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 正在退出..."));
    close(mic);
    mic = -1;
    EXPECT_TRUE(tk_wait_text(VOICE_OUT, "[INF] 推理线程退出\n"));
    for (int i = 0; i < 200 && tk_sh("pidof voice_cmd >/dev/null") == 0; i++)
        usleep(50 * 1000);
    EXPECT_NE(tk_sh("pidof voice_cmd >/dev/null"), 0) << "daemon and beep child ended";
}

TEST_F(VoiceCmd, StopEndsACaptureThatStalls)
{
    // The microphone is open but sends nothing: the capture thread sits in its read.
    install_models(true);
    start_voice("");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[CAP] 采集线程启动 (48kHz→16kHz 降采样)\n"));
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));
    EXPECT_EQ(tk_exit_code(stop_voice()), 0);
    std::string out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[CAP] 采集线程退出 (overruns=0, chunks=0)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[INF] 推理线程退出\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[CAP] fatal"), std::string::npos) << out;
}

TEST_F(VoiceCmd, WithoutAMicrophoneTheDaemonWaitsAndStillStopsCleanly)
{
    install_models(true);
    tk_sh("rm -f " ALSA_HOME "/.asoundrc"); // hw:0,0 is the board's, which has no sound card
    start_voice("");
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[CAP] snd_pcm_open(hw:0,0) err: "));
    ASSERT_TRUE(tk_wait_text(VOICE_OUT, "[main] 语音控制就绪！"));
    EXPECT_EQ(tk_exit_code(stop_voice()), 0);
    std::string out = tk_read_file(VOICE_OUT);
    EXPECT_NE(out.find("[INF] 推理线程退出\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[CAP] PCM:"), std::string::npos) << out;
}
