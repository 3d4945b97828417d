// vq_rec_daemon in the board with the real vq_keyboard, vq_devctl and the simulated
// K4X7 module and SD card: REC presses record one file, SIGUSR1 and SIGUSR2 with
// auto_record give the next segment, a lost video signal ends the recording, key
// records arrive in pieces and the key daemon restarts, a failed codec switch is
// rebuilt at the next start, a marker left by a killed recorder goes at start, a
// pipeline that cannot be built ends with status 1, low space ends a segment, a
// pulled card ends the recording for good, a card that takes no file or whose
// writes fail is tried once per REC until another card goes in, every start
// clears the OSD's REC indicator first (also on the real OSD after a kill), a
// recording cut by a kill is kept and plays, a refusal names a full or low card, the
// settings are logged when they change, a pid file that cannot be opened keeps the
// recorder from starting, and a settings file of another kind is named so.
#include "keyboard_event.h"
#include "mp4_check.h"
#include "rec_test_util.h"
#include "testkit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <algorithm>
#include <ctype.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#define REC_LOG "/userdata/rec_debug.log"
#define SETTINGS "/userdata/visor_menu_settings.json"
#define OSD_FIFO "/tmp/osd_cmd"
#define MARKER "/tmp/recording_active"
#define VIDEO_DIR "/mnt/sdcard/video"
#define VIDEO1 "/dev/video1"
// Signal loss as the recorder meets it: three 2500 ms fetch time-outs without a frame,
// then at most one 500 ms pass of its main loop.
enum { SIGNAL_LOSS_MS = 3 * 2500 + 500 };

static bool ok_reply(const std::string &reply)
{
    return reply.rfind("OK", 0) == 0;
}

static void write_settings(int codec, int duration_idx, bool auto_record)
{
    // The menu's whole file, rewritten as the menu does.
    std::string text = "{\n  \"channel\": 0,\n  \"auto_channel\": false,\n  \"power\": 0,\n"
                       "  \"osd_latency\": true,\n  \"osd_distance\": true,\n  \"mode_3d\": 0,\n"
                       "  \"record_codec\": " + std::to_string(codec) + ",\n  \"duration\": " +
                       std::to_string(duration_idx) + ",\n  \"auto_record\": " + (auto_record ? "true" : "false") +
                       ",\n  \"brightness\": 70\n}\n";
    ASSERT_EQ(tk_write_file(SETTINGS, text), 0);
}

// YYMMDD_HHMM_001.mp4
static bool is_first_name(const std::string &name)
{
    const std::string shape = "000000_0000_001.mp4";
    if (name.size() != shape.size() || name.compare(11, 8, "_001.mp4") != 0)
        return false;
    for (size_t i = 0; i < 11; i++)
        if (shape[i] == '0' ? !isdigit((unsigned char)name[i]) : name[i] != shape[i])
            return false;
    return true;
}

static off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Every packet of the file's video stream sent to FFmpeg's decoder: the count of
// packets and of the frames that came out.
static void decode_all(const std::string &path, int *packets, int *frames)
{
    *packets = *frames = 0;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0)
        return;
    int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                     ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                     : -1;
    const AVCodec *dec = stream >= 0 ? avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext *ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(ctx, dec, nullptr) == 0) {
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                (*packets)++;
                if (avcodec_send_packet(ctx, pkt) == 0)
                    while (avcodec_receive_frame(ctx, frame) == 0)
                        (*frames)++;
            }
            av_packet_unref(pkt);
        }
        avcodec_send_packet(ctx, nullptr);
        while (avcodec_receive_frame(ctx, frame) == 0)
            (*frames)++;
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
}

static size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        n++;
    return n;
}

class RecDaemon : public ::testing::Test {
  protected:
    static tk_recorder_board_t peers;
    static int osd_fd;
    static std::string osd_lines;
    pid_t daemon = -1;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(tk_recorder_board_start(peers, 300));
        ASSERT_EQ(mkfifo(OSD_FIFO, 0666), 0);
        osd_fd = open(OSD_FIFO, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(osd_fd, 0);
    }
    static void TearDownTestSuite()
    {
        close(osd_fd);
        unlink(OSD_FIFO);
        tk_recorder_board_stop(peers);
    }
    void SetUp() override
    {
        ASSERT_TRUE(ok_reply(tk_board("link up")));
        tk_write_file(VIDEO1, "1\n");
        tk_sh("rm -rf " VIDEO_DIR);
        unlink(MARKER);
        osd_take();
        osd_lines.clear();
    }
    void TearDown() override
    {
        if (daemon > 0)
            tk_stop(daemon);
        unsetenv("VQ_STUB_FAIL");
    }

    // Starts the daemon (with VQ_STUB_FAIL when fail is given) and waits for its log to
    // begin. Whatever a recorder before it left on the OSD is cleared first: the OSD
    // hears "rec_off" once before anything else; that line is taken off osd_lines.
    void start(const char *fail = nullptr, bool osd_check = true)
    {
        unlink(REC_LOG);
        osd_take();
        const size_t before = osd_lines.size();
        if (fail)
            setenv("VQ_STUB_FAIL", fail, 1);
        daemon = tk_start({"vq_rec_daemon"}, "/var/log/vq_rec_daemon.out");
        unsetenv("VQ_STUB_FAIL");
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(tk_wait_text(REC_LOG, "=== LOG START (pid=" + std::to_string(daemon) + ", log=" REC_LOG ") ==="));
        if (!osd_check)
            return;
        const std::string off = "rec_off\n";
        for (int waited = 0; osd_lines.size() < before + off.size() && waited < 2 * TK_WAIT_MS; waited += 20) {
            usleep(20 * 1000);
            osd_take();
        }
        ASSERT_EQ(osd_lines.substr(before, off.size()), off) << "OSD got \"" << osd_lines << "\"";
        osd_lines.erase(before, off.size());
    }
    static size_t log_mark() { return tk_read_file(REC_LOG).size(); }
    static bool wait_log(const std::string &needle, size_t from = 0, int timeout_ms = TK_WAIT_MS)
    {
        return tk_wait_text(REC_LOG, needle, timeout_ms, from);
    }
    // The path of the next file the muxer creates after from.
    static std::string wait_file(size_t from)
    {
        const std::string head = "first keyframe received, file created: ";
        if (!wait_log(head, from, 2 * TK_WAIT_MS))
            return "";
        std::string log = tk_read_file(REC_LOG);
        size_t at = log.find(head, from) + head.size();
        return log.substr(at, log.find('\n', at) - at);
    }
    // Waits for a file to hold at least bytes (the muxer writes as frames come).
    static bool wait_size(const std::string &path, off_t bytes)
    {
        for (int waited = 0; waited < 4 * TK_WAIT_MS; waited += 50) {
            if (file_size(path) >= bytes)
                return true;
            usleep(50 * 1000);
        }
        return false;
    }
    static void osd_take()
    {
        char buf[256];
        ssize_t n;
        while ((n = read(osd_fd, buf, sizeof buf)) > 0)
            osd_lines.append(buf, (size_t)n);
    }
    // Waits until the OSD has received exactly lines so far.
    static bool wait_osd(const std::string &lines)
    {
        for (int waited = 0; waited < 2 * TK_WAIT_MS; waited += 20) {
            osd_take();
            if (osd_lines == lines)
                return true;
            if (osd_lines.size() > lines.size())
                break;
            usleep(20 * 1000);
        }
        ADD_FAILURE() << "OSD got \"" << osd_lines << "\", want \"" << lines << "\"";
        return false;
    }
    // Past the 2000 ms window of the last accepted command.
    static void outlast_debounce() { usleep(2300 * 1000); }
    static void press_rec() { ASSERT_TRUE(ok_reply(tk_board("press REC 150"))); }
    static void expect_valid_recording(const std::string &path)
    {
        EXPECT_GE(file_size(path), MP4_MIN_BYTES) << path;
        EXPECT_TRUE(mp4_walk_path(path.c_str(), MP4_BOX_FTYP | MP4_BOX_MOOV) & MP4_BOX_MOOV) << path;
        int packets = 0, frames = 0;
        decode_all(path, &packets, &frames);
        EXPECT_GT(packets, 0) << path;
        EXPECT_EQ(frames, packets) << path;
    }
    // An attempt that ended with cause, logged after from, was held: it logged one
    // START RECORDING, the muxer's error and the held stop naming why (held), nothing
    // starts by itself for ten loop passes (two auto_retry turns) nor when the picture
    // returns, REC makes exactly one more such attempt, and another card resumes the
    // automatic starts, which record on it. osd: what the OSD has received so far;
    // videos: the files kept so far.
    void expect_held(const std::string &cause, const std::string &held, size_t from, const std::string &osd,
                     size_t videos)
    {
        ASSERT_TRUE(wait_log(cause, from));
        ASSERT_TRUE(wait_osd(osd));
        sleep(5);
        std::string log = tk_read_file(REC_LOG).substr(from);
        EXPECT_EQ(count_of(log, "=== START RECORDING"), 1u) << log;
        EXPECT_EQ(count_of(log, "[ERROR]"), 2u) << log;
        EXPECT_EQ(count_of(log, "[rec_main][ERROR] muxer auto-stopped: " + held +
                                    "; no automatic start until a card is inserted again, REC or SIGUSR1\n"),
                  1u)
            << log;
        EXPECT_EQ(count_of(log, "auto-restart"), 0u) << log;
        EXPECT_TRUE(wait_osd(osd));
        EXPECT_NE(access(MARKER, F_OK), 0);
        EXPECT_EQ(rec_test_list(VIDEO_DIR).size(), videos);
    }
    void expect_held_until_another_card(const std::string &cause, const std::string &held, size_t from,
                                        std::string osd, size_t videos)
    {
        ASSERT_NO_FATAL_FAILURE(expect_held(cause, held, from, osd, videos));

        // The picture goes and comes back: auto_record does not try the card again.
        size_t mark = log_mark();
        tk_write_file(VIDEO1, "0\n");
        ASSERT_TRUE(wait_log("[rec_main] MIPI signal lost\n", mark, tk_time_ms(SIGNAL_LOSS_MS)));
        tk_write_file(VIDEO1, "1\n");
        ASSERT_TRUE(wait_log("[rec_main][ERROR] auto_record: not starting: " + held +
                                 "; waiting for a card inserted again, REC or SIGUSR1\n",
                             mark, 2 * TK_WAIT_MS));
        EXPECT_EQ(count_of(tk_read_file(REC_LOG).substr(mark), "=== START RECORDING"), 0u);

        // The wearer presses REC: one more attempt, the same way.
        mark = log_mark();
        press_rec();
        ASSERT_TRUE(wait_log("[rec_main] REC: IDLE -> RECORDING (manual start)\n", mark));
        osd += "rec_on\nrec_off\n";
        ASSERT_NO_FATAL_FAILURE(expect_held(cause, held, mark, osd, videos));

        // Another card goes in: auto_record records on it by itself.
        mark = log_mark();
        ASSERT_EQ(tk_sh("umount /mnt/sdcard"), 0);
        ASSERT_TRUE(ok_reply(tk_board("sd remove")));
        ASSERT_TRUE(wait_log("[rec_main] SD card gone\n", mark, 2 * TK_WAIT_MS));
        ASSERT_TRUE(ok_reply(tk_board("sd insert 300")));
        ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
        std::string path = wait_file(mark);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(wait_osd(osd + "rec_on\n"));
        ASSERT_TRUE(wait_size(path, 2 * MP4_MIN_BYTES));
        EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
        daemon = -1;
        expect_valid_recording(path);
    }
};
tk_recorder_board_t RecDaemon::peers;
int RecDaemon::osd_fd = -1;
std::string RecDaemon::osd_lines;

TEST_F(RecDaemon, RecPressesRecordOneFile)
{
    write_settings(0, 0, false);
    start();
    ASSERT_TRUE(wait_log("[rec_main] entering main loop (codec=H.264, auto_record=false, duration=600s, signal="));
    ASSERT_TRUE(wait_log("[rec_main] auto_record disabled — not starting\n", 0, 2 * TK_WAIT_MS));
    EXPECT_NE(tk_read_file(REC_LOG).find("[rec_main] connected to keyboard IPC: /tmp/vq_keyboard.sock\n"),
              std::string::npos);

    // Without the link the press is ignored.
    ASSERT_TRUE(ok_reply(tk_board("link down")));
    size_t mark = log_mark();
    press_rec();
    ASSERT_TRUE(wait_log("[rec_main] REC: sky unit not linked, ignoring\n", mark));
    ASSERT_TRUE(ok_reply(tk_board("link up")));
    outlast_debounce();

    mark = log_mark();
    press_rec();
    ASSERT_TRUE(wait_log("[rec_main] REC: IDLE -> RECORDING (manual start)\n", mark));
    ASSERT_TRUE(wait_osd("rec_on\n"));
    EXPECT_EQ(access(MARKER, F_OK), 0);
    std::string path = wait_file(mark);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(wait_size(path, 2 * MP4_MIN_BYTES));
    outlast_debounce();

    mark = log_mark();
    press_rec();
    ASSERT_TRUE(wait_log("[rec_main] REC: RECORDING -> IDLE (user stop, suppress auto_record)\n", mark));
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);
    std::vector<std::string> files = rec_test_list(VIDEO_DIR);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(is_first_name(files[0])) << files[0];
    EXPECT_EQ(VIDEO_DIR "/" + files[0], path);
    expect_valid_recording(path);

    // The log starts afresh once it has reached 1 MiB.
    int fd = open(REC_LOG, O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    std::string filler(1048576, 'x');
    ASSERT_EQ(write(fd, filler.data(), filler.size()), (ssize_t)filler.size());
    close(fd);
    ASSERT_TRUE(wait_log("=== LOG TRUNCATED (was "));
    EXPECT_LT(file_size(REC_LOG), 65536);

    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    std::string log = tk_read_file(REC_LOG);
    EXPECT_NE(log.find("[rec_main] received signal 15, shutting down...\n"), std::string::npos);
    EXPECT_NE(log.find("[rec_main] vq_rec_daemon exited\n"), std::string::npos);
    EXPECT_TRUE(wait_osd("rec_on\nrec_off\n")); // nothing was open at the end
}

TEST_F(RecDaemon, SignalsWithAutoRecordGiveTheNextSegment)
{
    write_settings(0, 0, false);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record disabled — not starting\n", 0, 2 * TK_WAIT_MS));

    // The menu turns auto_record on: the recorder sees it at its next decision.
    write_settings(0, 0, true);
    size_t mark = log_mark();
    kill(daemon, SIGUSR1);
    ASSERT_TRUE(wait_log("[rec_main] KWS start: IDLE -> RECORDING\n", mark));
    kill(daemon, SIGUSR2);
    EXPECT_TRUE(wait_log("[rec_main] KWS stop debounced (last=", mark));
    std::string first = wait_file(mark);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(wait_size(first, 2 * MP4_MIN_BYTES));
    outlast_debounce();

    mark = log_mark();
    kill(daemon, SIGUSR2);
    ASSERT_TRUE(wait_log("[rec_main] KWS stop: save-and-continue (auto_record on)\n", mark));
    std::string second = wait_file(mark);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\n"));
    expect_valid_recording(first);
    ASSERT_TRUE(wait_size(second, 2 * MP4_MIN_BYTES));

    // The FPGA's picture goes away: three fetch time-outs end the recording, no restart.
    mark = log_mark();
    tk_write_file(VIDEO1, "0\n");
    ASSERT_TRUE(wait_log("[rec_main] stopping recording due to signal loss\n", mark, tk_time_ms(SIGNAL_LOSS_MS)));
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);
    expect_valid_recording(second);

    // It comes back: auto_record starts the next recording by itself.
    mark = log_mark();
    tk_write_file(VIDEO1, "1\n");
    ASSERT_TRUE(wait_log("[rec_main] auto_record: starting on MIPI signal\n", mark, 2 * TK_WAIT_MS));
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\nrec_off\nrec_on\n"));
    EXPECT_EQ(access(MARKER, F_OK), 0);

    // Stopping the program ends the open recording.
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    EXPECT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\nrec_off\nrec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);
}

TEST_F(RecDaemon, FailedCodecSwitchIsRebuiltAtTheNextStart)
{
    // The encoder channel is built at start, then its next two builds fail: the
    // codec switch and the full rebuild after it.
    write_settings(0, 0, false);
    start("RK_MPI_VENC_CreateChn@1*2");
    ASSERT_TRUE(wait_log("[rec_main] auto_record disabled — not starting\n", 0, 2 * TK_WAIT_MS));

    write_settings(1, 0, false);
    size_t mark = log_mark();
    press_rec();
    ASSERT_TRUE(wait_log("full pipeline re-init failed after codec switch — cannot start recording\n", mark,
                         2 * TK_WAIT_MS));
    std::string log = tk_read_file(REC_LOG).substr(mark);
    EXPECT_NE(log.find("[rec_main] codec changed H.264→H.265\n"), std::string::npos);
    EXPECT_NE(log.find("[rec_main] VENC-only reinit failed, falling back to full pipeline rebuild\n"),
              std::string::npos);
    EXPECT_EQ(log.find("=== START RECORDING"), std::string::npos);
    EXPECT_NE(access(MARKER, F_OK), 0);
    outlast_debounce();
    osd_take();
    EXPECT_EQ(osd_lines, "");

    // The next start builds the selected codec again and records with it.
    mark = log_mark();
    kill(daemon, SIGUSR1);
    ASSERT_TRUE(wait_log("[rec_main] === START RECORDING (codec=H.265, duration=600s", mark, 2 * TK_WAIT_MS));
    ASSERT_TRUE(wait_osd("rec_on\n"));
    EXPECT_EQ(access(MARKER, F_OK), 0);
    ASSERT_FALSE(wait_file(mark).empty());

    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    EXPECT_TRUE(wait_osd("rec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);
}

TEST_F(RecDaemon, KeyRecordsSurviveShortReadsAndTheDaemonsRestart)
{
    write_settings(0, 0, false);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record disabled — not starting\n", 0, 2 * TK_WAIT_MS));

    // The key daemon goes away: the recorder tries again every 500 ms.
    size_t mark = log_mark();
    tk_stop(peers.keyboard);
    peers.keyboard = -1;
    ASSERT_TRUE(wait_log("[rec_main][ERROR] keyboard disconnected, reconnecting...\n", mark));
    ASSERT_TRUE(wait_log("[rec_main][ERROR] connect(/tmp/vq_keyboard.sock) failed: ", mark));

    // A key daemon of the test's own hands the records over in pieces.
    unlink("/tmp/vq_keyboard.sock");
    int srv = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(srv, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, "/tmp/vq_keyboard.sock");
    ASSERT_EQ(bind(srv, (struct sockaddr *)&addr, sizeof addr), 0);
    ASSERT_EQ(listen(srv, 1), 0);
    mark = log_mark();
    int peer = accept(srv, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_log("[rec_main] connected to keyboard IPC: /tmp/vq_keyboard.sock\n", mark));
    keyboard_event_t ev[2];
    keyboard_event_fill(&ev[0], KEY_REC, 3000, KEY_STATE_PRESSED, PRESS_SHORT, 0, 100, 0);
    keyboard_event_fill(&ev[1], KEY_REC, 3000, KEY_STATE_RELEASED, PRESS_SHORT, 120, 100, 120000);
    const uint8_t *bytes = (const uint8_t *)ev;
    for (size_t at = 0, piece = 0; at < sizeof ev; at += piece) {
        piece = std::min<size_t>(at % 2 ? 30 : 7, sizeof ev - at);
        ASSERT_EQ(send(peer, bytes + at, piece, MSG_NOSIGNAL), (ssize_t)piece);
        usleep(30 * 1000);
    }
    EXPECT_TRUE(wait_log("[rec_main] KB event: key_id=8 state=1 press_type=0 duration=0ms\n", mark));
    EXPECT_TRUE(wait_log("[rec_main] KB event: key_id=8 state=0 press_type=0 duration=120ms\n", mark));
    ASSERT_TRUE(wait_log("[rec_main] REC button pressed (cur_state=IDLE)\n", mark));
    ASSERT_TRUE(wait_osd("rec_on\n"));
    close(peer);
    close(srv);
    unlink("/tmp/vq_keyboard.sock");

    // The real one comes back and is taken up again.
    mark = log_mark();
    peers.keyboard = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
    ASSERT_TRUE(wait_log("[rec_main] connected to keyboard IPC: /tmp/vq_keyboard.sock\n", mark));
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    EXPECT_TRUE(wait_osd("rec_on\nrec_off\n"));
}

TEST_F(RecDaemon, ASecondInstanceIsRefused)
{
    // A second recorder started beside a running one leaves at once with status 1:
    // the first one's log, its marker and the OSD's REC indicator stay as they were,
    // and one REC press makes one file.
    const std::string second_out = "/var/log/vq_rec_daemon.second.out";
    auto start_second = [&](const std::string &osd) {
        const size_t mark = log_mark();
        pid_t second = tk_start({"vq_rec_daemon"}, second_out);
        ASSERT_GT(second, 0);
        int status = tk_wait_exit(second);
        if (status == -1)
            tk_stop(second, SIGKILL);
        EXPECT_EQ(tk_exit_code(status), 1);
        EXPECT_TRUE(tk_wait_text(second_out, "[rec_main][ERROR] another vq_rec_daemon is running (pid=" +
                                                 std::to_string(daemon) + "), exiting\n"));
        const std::string log = tk_read_file(REC_LOG);
        EXPECT_GE(log.size(), mark);
        EXPECT_NE(log.substr(0, log.find('\n'))
                      .find("=== LOG START (pid=" + std::to_string(daemon) + ", log=" REC_LOG ") ==="),
                  std::string::npos)
            << log.substr(0, 200);
        EXPECT_EQ(count_of(log, "=== LOG START"), 1u);
        EXPECT_TRUE(wait_osd(osd));
    };
    write_settings(0, 0, false);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record disabled — not starting\n", 0, 2 * TK_WAIT_MS));
    ASSERT_NO_FATAL_FAILURE(start_second(""));

    size_t mark = log_mark();
    press_rec();
    ASSERT_TRUE(wait_log("[rec_main] REC: IDLE -> RECORDING (manual start)\n", mark));
    const std::string path = wait_file(mark);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(wait_size(path, 2 * MP4_MIN_BYTES));
    ASSERT_TRUE(wait_osd("rec_on\n"));
    EXPECT_EQ(rec_test_list(VIDEO_DIR).size(), 1u);

    // While it records, a second one leaves the marker and the recording alone.
    ASSERT_NO_FATAL_FAILURE(start_second("rec_on\n"));
    EXPECT_EQ(access(MARKER, F_OK), 0);
    EXPECT_EQ(rec_test_list(VIDEO_DIR).size(), 1u);
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    EXPECT_TRUE(wait_osd("rec_on\nrec_off\n"));
    expect_valid_recording(path);

    // Once the first has ended, the next one starts.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(wait_log("[rec_main] entering main loop (codec=H.264, auto_record=false,", 0, 2 * TK_WAIT_MS));
}

TEST_F(RecDaemon, MarkerLeftByAKilledRecorderGoesAtStart)
{
    // The OSD still shows the REC of the recording that was cut: it hears the end
    // once (start), not a second time for the marker.
    write_settings(0, 0, false);
    ASSERT_EQ(tk_write_file(MARKER, ""), 0);
    start();
    ASSERT_TRUE(wait_log("[rec_main] entering main loop (codec=H.264, auto_record=false,"));
    EXPECT_NE(access(MARKER, F_OK), 0);
    osd_take();
    EXPECT_EQ(osd_lines, "");
}

TEST_F(RecDaemon, EveryStartClearsTheRecIndicatorFirst)
{
    // A recording runs (auto_record) and the recorder ends in each way; its next
    // start sends "rec_off" once before its own "rec_on" (start), whether the
    // marker was left or had already gone when the kill came.
    write_settings(0, 0, true);
    struct {
        int sig;
        bool marker_gone; // the kill fell between the marker's removal and "rec_off"
        const char *at_end;
    } ends[] = {
        {SIGKILL, false, ""},
        {SIGKILL, true, ""},
        {SIGHUP, true, ""},
        {SIGTERM, false, "rec_off\n"},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(std::to_string(e.sig) + (e.marker_gone ? " marker gone" : ""));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(wait_osd("rec_on\n"));
        ASSERT_FALSE(wait_file(0).empty());
        kill(daemon, e.sig);
        ASSERT_NE(tk_wait_exit(daemon), -1);
        daemon = -1;
        if (e.marker_gone)
            unlink(MARKER);
        ASSERT_TRUE(wait_osd(std::string("rec_on\n") + e.at_end));
        osd_lines.clear();
    }
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(wait_osd("rec_on\n"));
}

#define HUD_OUT "/var/log/hud_app.out"

// The framebuffer byte at the middle of the OSD's REC indicator: the 40 x 40 icon at
// (550, 10) of the strip's container, which begins at x 78 of the 800 x 80 screen.
static uint8_t rec_dot_byte(void)
{
    uint8_t b = 0;
    int fd = open("/dev/fb0", O_RDONLY);
    if (fd >= 0) {
        if (pread(fd, &b, 1, (off_t)(10 + 20) * 800 + 78 + 550 + 20) != 1)
            b = 0;
        close(fd);
    }
    return b;
}

static bool rec_dot_shows(void)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        if (rec_dot_byte() != 0)
            return true;
        usleep(20 * 1000);
    }
    return false;
}

// Nothing at the indicator for ms: more than two of its 1 s blink turns. Called once
// the OSD has logged the recording's end, which it draws in that same loop pass (a
// forced refresh): the window starts at the first frame without the dot, looked for
// for one blink turn (scaled as every wait), far more than a pass of its 5 ms loop.
static bool rec_dot_stays_off(int ms)
{
    const int blink_turn_ms = (int)(1000LL * TK_WAIT_MS / 30000);
    for (int waited = 0; waited < blink_turn_ms && rec_dot_byte() != 0; waited += 20)
        usleep(20 * 1000);
    for (int waited = 0; waited < ms; waited += 20) {
        if (rec_dot_byte() != 0)
            return false;
        usleep(20 * 1000);
    }
    return true;
}

TEST_F(RecDaemon, TheOsdsRecIndicatorGoesOffAtTheNextStart)
{
    // The real OSD holds the FIFO; afterwards the test's own reader has it again,
    // and the card the OSD unmounted as it ended is mounted again.
    struct OwnFifo {
        pid_t hud = -1;
        ~OwnFifo()
        {
            if (hud > 0)
                tk_stop(hud);
            tk_sh("grep -q ' /mnt/sdcard ' /proc/mounts || mount -t vfat /dev/mmcblk1p1 /mnt/sdcard");
            unlink(OSD_FIFO);
            close(osd_fd);
            mkfifo(OSD_FIFO, 0666);
            osd_fd = open(OSD_FIFO, O_RDONLY | O_NONBLOCK);
        }
    } own;
    write_settings(0, 0, false);
    own.hud = tk_start({"hud_app"}, HUD_OUT);
    ASSERT_GT(own.hud, 0);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, "[OSD] Running... (Ctrl+C to exit)\n"));
    const std::string on = "[OSD] Recording ON (force refresh)\n", off = "[OSD] Recording OFF (force refresh)\n";

    // The first thing the OSD hears from a recorder is the end of any recording.
    size_t hud_at = tk_read_file(HUD_OUT).size();
    start(nullptr, false);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, off, TK_WAIT_MS, hud_at));
    kill(daemon, SIGUSR1);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, on, TK_WAIT_MS, hud_at));
    ASSERT_TRUE(rec_dot_shows());

    // Killed after its marker went but before its rec_off: the dot stays on ...
    kill(daemon, SIGKILL);
    ASSERT_NE(tk_wait_exit(daemon), -1);
    daemon = -1;
    unlink(MARKER);
    EXPECT_TRUE(rec_dot_shows());
    // ... until the next start.
    hud_at = tk_read_file(HUD_OUT).size();
    start(nullptr, false);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, off, TK_WAIT_MS, hud_at));
    EXPECT_TRUE(rec_dot_stays_off(2500));

    // A start after a clean end: the OSD hears rec_off with nothing on and shows
    // nothing new; a recording afterwards shows as before.
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    hud_at = tk_read_file(HUD_OUT).size();
    start(nullptr, false);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, off, TK_WAIT_MS, hud_at));
    EXPECT_TRUE(rec_dot_stays_off(2500));
    EXPECT_EQ(kill(own.hud, 0), 0);
    kill(daemon, SIGUSR1);
    ASSERT_TRUE(tk_wait_text(HUD_OUT, on, TK_WAIT_MS, hud_at));
    EXPECT_TRUE(rec_dot_shows());
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    EXPECT_EQ(tk_exit_code(tk_stop(own.hud)), 0);
    own.hud = -1;
    std::string hud_log = tk_read_file(HUD_OUT).substr(hud_at);
    EXPECT_EQ(count_of(hud_log, off), 2u) << hud_log; // at the start and at the stop
}

// The seconds ffprobe finds in a recording (its complete fragments), or -1.
static double probe_seconds(const std::string &path)
{
    std::string out;
    if (tk_sh("ffprobe -v quiet -show_entries format=duration -of csv=p=0 " + path + " 2>/dev/null", &out) != 0)
        return -1;
    return out.empty() ? -1 : atof(out.c_str());
}

TEST_F(RecDaemon, ARecordingCutByAKillIsKeptAndPlays)
{
    write_settings(0, 0, false);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record disabled — not starting\n", 0, 2 * TK_WAIT_MS));
    size_t mark = log_mark();
    kill(daemon, SIGUSR1);
    std::string path = wait_file(mark);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(wait_osd("rec_on\n"));
    // Twelve seconds in the file's finished fragments, then the recorder is killed.
    bool long_enough = false;
    for (int waited = 0; !long_enough && waited < 12000 + 4 * TK_WAIT_MS; waited += 500) {
        long_enough = probe_seconds(path) >= 12.0;
        if (!long_enough)
            usleep(500 * 1000);
    }
    ASSERT_TRUE(long_enough) << probe_seconds(path);
    kill(daemon, SIGKILL);
    ASSERT_NE(tk_wait_exit(daemon), -1);
    daemon = -1;

    // The next start keeps it: its movie header is in front.
    start();
    ASSERT_TRUE(wait_log("[rec_main] entering main loop (codec=H.264, auto_record=false,"));
    EXPECT_EQ(tk_read_file(REC_LOG).find("cleanup: removing"), std::string::npos) << tk_read_file(REC_LOG);
    ASSERT_GE(file_size(path), MP4_MIN_BYTES);
    EXPECT_TRUE(mp4_walk_path(path.c_str(), MP4_BOX_FTYP | MP4_BOX_MOOV) & MP4_BOX_MOOV);
    EXPECT_GE(probe_seconds(path), 10.0);
    // The camera's 60 fps schedule in the file, however busy the machine: the frames
    // lie whole frame periods (1500 ticks of 90 kHz) apart.
    std::string pts;
    ASSERT_EQ(tk_sh("ffprobe -v quiet -select_streams v:0 -show_entries packet=pts -of csv=p=0 " + path, &pts), 0);
    std::vector<long long> ticks;
    for (size_t at = 0; at < pts.size(); at = pts.find('\n', at) + 1)
        ticks.push_back(atoll(pts.c_str() + at));
    ASSERT_GT(ticks.size(), 60u);
    for (size_t i = 1; i < ticks.size(); i++) {
        const long long gap = ticks[i] - ticks[i - 1], periods = (gap + 750) / 1500;
        EXPECT_GE(periods, 1) << i;
        EXPECT_LE(std::llabs(gap - periods * 1500), 1) << "packet " << i << " gap " << gap;
    }
    EXPECT_TRUE(wait_osd("rec_on\n")); // the cut recording's REC was cleared at start
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;

    // The player takes it and plays at least ten seconds of it.
    const std::string plog = "/userdata/vq_log/dvr_player.log";
    unlink(plog.c_str());
    pid_t player = tk_start({"dvr_player", path});
    ASSERT_GT(player, 0);
    EXPECT_TRUE(tk_wait_text(plog, "dvr_player: preflight OK (" + path));
    ASSERT_TRUE(tk_wait_text(plog, "fpv_cb: PLAY\n")) << tk_read_file(plog);
    std::string l = tk_read_file(plog);
    const std::string head = "fpv_core: created, duration=";
    size_t at = l.find(head);
    ASSERT_NE(at, std::string::npos) << l;
    EXPECT_GE(atol(l.c_str() + at + head.size()), 10000) << l;
    EXPECT_EQ(tk_exit_code(tk_stop(player)), 0) << tk_read_file(plog);
    // The menu's thumbnail of it.
    std::string out;
    EXPECT_EQ(tk_sh("thumb_maker " + path + " 144 144 /tmp/cut.bgra 2>&1", &out), 0) << out;
    EXPECT_EQ(file_size("/tmp/cut.bgra"), 144 * 144 * 4);
}

TEST_F(RecDaemon, NoPipelineEndsWithStatusOne)
{
    start("RK_MPI_SYS_Init");
    int status = tk_wait_exit(daemon);
    daemon = -1;
    EXPECT_EQ(tk_exit_code(status), 1);
    std::string log = tk_read_file(REC_LOG);
    EXPECT_NE(log.find("[rec_main][ERROR] pipeline init failed, exiting\n"), std::string::npos);
    EXPECT_NE(log.find("[rec_isp] ISP stub: deinit cam_id=0\n"), std::string::npos);
}

TEST_F(RecDaemon, ACardThatTakesNoFileIsTriedOncePerREC)
{
    // A damaged FAT card, which the kernel turns read-only: each attempt logs its
    // cause once and ends with one rec_off; nothing starts again by itself.
    ASSERT_EQ(tk_sh("mount -o remount,ro /mnt/sdcard"), 0);
    write_settings(0, 0, true);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record: starting on MIPI signal\n", 0, 2 * TK_WAIT_MS));
    expect_held_until_another_card(
        "[rec_mux][ERROR] rkmuxer_init failed at first keyframe: -1 (Read-only file system)\n",
        "the recording file could not be created", 0, "rec_on\nrec_off\n", 0);
}

TEST_F(RecDaemon, ACardWhoseWritesFailIsTriedOncePerREC)
{
    // The card takes files, then its writes fail for good after 120 frames: the
    // recording with frames in it ends as the failed write it was, not as a card
    // that went, and is kept, the retry after it writes nothing, and from then on it
    // is held like a card that takes no file. The muxer's writes work again once
    // three of them have failed.
    write_settings(0, 0, true);
    start("rkmuxer_write_video_frame@120*3");
    ASSERT_TRUE(wait_log("[rec_main] auto_record: starting on MIPI signal\n", 0, 2 * TK_WAIT_MS));
    const std::string first = wait_file(0);
    ASSERT_FALSE(first.empty());
    const std::string lost = "[rec_main][ERROR] muxer auto-stopped: write to the recording file failed\n";
    ASSERT_TRUE(wait_log(lost, 0, 2 * TK_WAIT_MS));
    const size_t after_lost = tk_read_file(REC_LOG).find(lost) + lost.size();
    ASSERT_TRUE(wait_log("[rec_main] auto_retry: starting recording (late link)\n", after_lost, 2 * TK_WAIT_MS));
    // The retry's own file may be there for a moment; once its attempt has ended the
    // first is the only one (expect_held).
    EXPECT_EQ(access(first.c_str(), F_OK), 0);
    expect_valid_recording(first);
    ASSERT_NO_FATAL_FAILURE(expect_held_until_another_card(
        "[rec_mux][ERROR] rkmuxer_write_video_frame failed: -1, aborting\n",
        "nothing could be written to the recording file (write failed)", after_lost,
        "rec_on\nrec_off\nrec_on\nrec_off\n", 1));
    EXPECT_EQ(tk_read_file(REC_LOG).find("hot-unplug"), std::string::npos);
    EXPECT_NE(tk_read_file(REC_LOG).find("remove invalid recording file: " VIDEO_DIR "/", after_lost),
              std::string::npos);
}

// Puts a card of mb megabytes in place of the one there; at the end of the scope
// the board's 300 MB card is back.
struct SmallCard {
    explicit SmallCard(int mb)
    {
        tk_sh("umount /mnt/sdcard");
        ok = ok_reply(tk_board("sd remove")) && ok_reply(tk_board("sd insert " + std::to_string(mb))) &&
             tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard") == 0;
    }
    ~SmallCard()
    {
        tk_sh("umount /mnt/sdcard");
        tk_board("sd remove");
        tk_board("sd insert 300");
        tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard");
    }
    bool ok;
};

TEST_F(RecDaemon, ACardThatFillsUpIsNamedFullAndRefusedOnce)
{
    // The card fills up between the muxer's space checks (another writer), so a
    // write fails: the stop names the full card, not a card that went; the file
    // recorded so far is kept and plays. auto_record keeps trying, and logs each
    // cause of its refusals once.
    SmallCard card(128);
    ASSERT_TRUE(card.ok);
    ASSERT_EQ(rec_test_card_fill_to(110), 0);
    write_settings(0, 0, true);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record: starting on MIPI signal\n", 0, 2 * TK_WAIT_MS));
    const std::string first = wait_file(0);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(wait_size(first, 2 * MP4_MIN_BYTES));
    // The card fills only once a whole fragment is on it, however slowly a busy
    // machine encodes: the cut fragment is then not the file's only one.
    bool whole_fragment = false;
    for (int waited = 0; !whole_fragment && waited < 2 * TK_WAIT_MS; waited += 200) {
        int packets = 0, frames = 0;
        decode_all(first, &packets, &frames);
        whole_fragment = frames >= 30;
        if (!whole_fragment)
            usleep(200 * 1000);
    }
    ASSERT_TRUE(whole_fragment);
    ASSERT_EQ(rec_test_card_fill_to(0), 0);
    const std::string full = "[rec_main][ERROR] muxer auto-stopped: SD card full, write failed\n";
    ASSERT_TRUE(wait_log(full, 0, 2 * TK_WAIT_MS)) << tk_read_file(REC_LOG);
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);
    std::string log = tk_read_file(REC_LOG);
    EXPECT_NE(log.find("[rec_mux][ERROR] rkmuxer_write_video_frame failed: -1, aborting\n"), std::string::npos);
    EXPECT_EQ(log.find("hot-unplug"), std::string::npos) << log;
    EXPECT_EQ(log.find("auto-restart"), std::string::npos) << log;
    EXPECT_EQ(rec_test_list(VIDEO_DIR).size(), 1u);
    // The fragment being written when the card filled up is cut short, and the next
    // start's clean-up cuts the file back to its whole fragments: at most the cut
    // fragment's frames (one GOP of 30) are lost. Its whole fragments, read as the
    // clean-up leaves them, all decode.
    EXPECT_GE(file_size(first), MP4_MIN_BYTES);
    EXPECT_TRUE(mp4_walk_path(first.c_str(), MP4_BOX_FTYP | MP4_BOX_MOOV) & MP4_BOX_MOOV);
    int fd = open(first.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int64_t kept = mp4_kept_length_fd(fd);
    close(fd);
    ASSERT_GT(kept, 0);
    ASSERT_EQ(tk_write_file("/tmp/full_card_kept.mp4", tk_read_file(first).substr(0, (size_t)kept)), 0);
    int packets = 0, frames = 0;
    decode_all("/tmp/full_card_kept.mp4", &packets, &frames);
    EXPECT_GE(frames, 30);
    EXPECT_EQ(frames, packets);

    // auto_record keeps trying every 2 s; the full card's refusal is logged once,
    // the missing card's once when the card comes out, and a card with room records.
    const size_t stopped = log.find(full) + full.size();
    const std::string refused = "[rec_main][ERROR] auto_retry: no SD card to record on; trying every 2 s, "
                                "logged again when the cause changes\n";
    const std::string refused_full = "[rec_main][ERROR] auto_retry: the SD card is full; trying every 2 s, "
                                     "logged again when the cause changes\n";
    ASSERT_TRUE(wait_log("[rec_main] auto_retry: signal=1 link=1 auto_record=1 state=IDLE\n", stopped, 2 * TK_WAIT_MS));
    sleep(5); // two more retries at least
    log = tk_read_file(REC_LOG).substr(stopped);
    EXPECT_EQ(count_of(log, "[rec_mux][ERROR] SD card free space 0 MB < 100 MB\n"), 1u) << log;
    EXPECT_EQ(count_of(log, refused_full), 1u) << log;
    EXPECT_EQ(count_of(log, refused), 0u) << log;
    EXPECT_EQ(count_of(log, "auto_retry: signal=1 link=1 auto_record=1 state=IDLE\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "=== START RECORDING"), 0u) << log;

    size_t mark = log_mark();
    ASSERT_EQ(tk_sh("umount /mnt/sdcard"), 0);
    ASSERT_TRUE(ok_reply(tk_board("sd remove")));
    ASSERT_TRUE(wait_log("[rec_mux][ERROR] SD card not mounted at /mnt/sdcard\n", mark, 2 * TK_WAIT_MS));
    ASSERT_TRUE(wait_log(refused, mark));
    sleep(5);
    log = tk_read_file(REC_LOG).substr(mark);
    EXPECT_EQ(count_of(log, "SD card not mounted"), 1u) << log;
    EXPECT_EQ(count_of(log, refused), 1u) << log;

    mark = log_mark();
    ASSERT_TRUE(ok_reply(tk_board("sd insert 300")));
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
    ASSERT_TRUE(wait_log("[rec_main] auto_retry: starting recording (late link)\n", mark, 2 * TK_WAIT_MS));
    ASSERT_FALSE(wait_file(mark).empty());
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
}

// A write that fails on a card that is low on space but not full is a failed write,
// not a full card: only a write refused for lack of space names the card full.
TEST_F(RecDaemon, AWriteThatFailsOnALowCardIsNoFullCard)
{
    struct Room {
        ~Room() { unlink("/mnt/sdcard/filler.bin"); }
    } room;
    write_settings(0, 0, true);
    // The 401st write fails, long before the muxer's space check at the 600th.
    start("rkmuxer_write_video_frame@400*1");
    const std::string first = wait_file(0);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(rec_test_card_fill_to(60), 0);
    ASSERT_TRUE(wait_log("[rec_mux][ERROR] rkmuxer_write_video_frame failed: -1, aborting\n", 0, 2 * TK_WAIT_MS));
    const std::string failed = "[rec_main][ERROR] muxer auto-stopped: write to the recording file failed\n";
    ASSERT_TRUE(wait_log(failed)) << tk_read_file(REC_LOG);
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\n"));
    const std::string log = tk_read_file(REC_LOG);
    EXPECT_EQ(log.find("SD card full"), std::string::npos) << log;
    EXPECT_EQ(log.find("hot-unplug"), std::string::npos) << log;
    EXPECT_TRUE(wait_log("[rec_main][ERROR] auto_retry: the SD card is low on space; trying every 2 s, "
                         "logged again when the cause changes\n",
                         log.find(failed)));
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    expect_valid_recording(first);
}

TEST_F(RecDaemon, LowSpaceRestartsAndALostCardDoesNot)
{
    // A card of 128 MB: enough to start, little enough to fill.
    ASSERT_EQ(tk_sh("umount /mnt/sdcard"), 0);
    ASSERT_TRUE(ok_reply(tk_board("sd remove")));
    ASSERT_TRUE(ok_reply(tk_board("sd insert 128")));
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
    write_settings(0, 0, true);
    start();
    ASSERT_TRUE(wait_log("[rec_main] auto_record: starting on MIPI signal\n", 0, 2 * TK_WAIT_MS));
    std::string first = wait_file(0);
    ASSERT_FALSE(first.empty());

    // Under 100 MB free: the muxer ends the segment at its next space check, the
    // restart is refused, and the retries start again once space is back.
    ASSERT_EQ(rec_test_card_fill(40), 0);
    size_t mark = log_mark();
    ASSERT_TRUE(wait_log("[rec_main] muxer auto-stopped (duration/space limit)\n", mark, 4 * TK_WAIT_MS));
    ASSERT_TRUE(wait_log("[rec_main] auto-restart: new recording segment\n", mark));
    ASSERT_TRUE(wait_log("[rec_main][ERROR] failed to start recording (ret=-1)\n", mark));
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);
    expect_valid_recording(first);
    // The retry's refusal is logged once, from the first retry after the stop on, and
    // names the low card.
    ASSERT_TRUE(wait_log("[rec_main] auto_retry: signal=1 link=1 auto_record=1 state=IDLE\n", mark));
    ASSERT_TRUE(wait_log("[rec_main][ERROR] auto_retry: the SD card is low on space; trying every 2 s, "
                         "logged again when the cause changes\n",
                         mark));
    unlink("/mnt/sdcard/filler.bin");
    mark = log_mark();
    ASSERT_TRUE(wait_log("[rec_main] auto_retry: starting recording (late link)\n", mark));
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\n"));
    ASSERT_FALSE(wait_file(mark).empty());

    // The card is pulled, its mount stays behind: the recording ends as the card's
    // failure, without a restart, and with auto_record still on the retries that
    // follow are refused for the missing card instead of writing to the dead mount;
    // the refusal is logged once, not at every retry.
    mark = log_mark();
    ASSERT_TRUE(ok_reply(tk_board("sd remove")));
    ASSERT_TRUE(wait_log("[rec_main][ERROR] muxer auto-stopped: SD card lost (hot-unplug)\n", mark, 2 * TK_WAIT_MS));
    ASSERT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\nrec_off\n"));
    const size_t lost = log_mark();
    const std::string refused = "[rec_main][ERROR] auto_retry: no SD card to record on; trying every 2 s, "
                                "logged again when the cause changes\n";
    ASSERT_TRUE(wait_log("[rec_main] auto_retry: signal=1 link=1 auto_record=1 state=IDLE\n", lost, 2 * TK_WAIT_MS));
    sleep(5); // two more retries at least
    std::string after = tk_read_file(REC_LOG).substr(mark);
    EXPECT_EQ(after.find("auto-restart"), std::string::npos);
    EXPECT_EQ(after.find("file created"), std::string::npos);
    EXPECT_EQ(after.find("=== START RECORDING"), std::string::npos) << after;
    EXPECT_EQ(count_of(after, "[rec_mux][ERROR] SD card not mounted at /mnt/sdcard\n"), 1u) << after;
    EXPECT_EQ(count_of(after, refused), 1u) << after;
    EXPECT_EQ(count_of(after, "auto_retry: signal=1"), 1u) << after;
    EXPECT_TRUE(wait_osd("rec_on\nrec_off\nrec_on\nrec_off\n"));
    EXPECT_NE(access(MARKER, F_OK), 0);

    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
    tk_sh("umount /mnt/sdcard");
    ASSERT_TRUE(ok_reply(tk_board("sd insert 300")));
    ASSERT_EQ(tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard"), 0);
}

// A FIFO or a folder where the settings file belongs is no settings file: the recorder
// does not wait on it, says what it is, records with the defaults and reads it so again
// at every decision.
TEST_F(RecDaemon, ASettingsFileOfAnotherKindGivesTheDefaults)
{
    const std::string odd = "[rec_main] dump_settings (boot): not a regular file (" SETTINGS ")\n";
    struct {
        const char *kind;
        int (*make)(void);
    } kinds[] = {
        {"FIFO", [] { return mkfifo(SETTINGS, 0644); }},
        {"folder", [] { return mkdir(SETTINGS, 0755); }},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        unlink(SETTINGS);
        rmdir(SETTINGS);
        ASSERT_EQ(k.make(), 0);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(wait_log("[rec_cfg][ERROR] settings file size 0 unexpected\n"));
        ASSERT_TRUE(wait_log(odd));
        ASSERT_TRUE(wait_log("[rec_main] entering main loop (codec=H.264, auto_record=false, duration=1800s, signal="));
        EXPECT_EQ(tk_read_file(REC_LOG).find("file not found"), std::string::npos);

        size_t mark = log_mark();
        press_rec();
        ASSERT_TRUE(wait_log("[rec_main] dump_settings (REC handler): not a regular file (" SETTINGS ")\n", mark));
        ASSERT_TRUE(wait_log("[rec_main] REC: IDLE -> RECORDING (manual start)\n", mark));
        ASSERT_TRUE(wait_osd("rec_on\n"));
        outlast_debounce();
        press_rec();
        ASSERT_TRUE(wait_osd("rec_on\nrec_off\n"));

        EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
        daemon = -1;
        osd_lines.clear();
    }
    unlink(SETTINGS);
    rmdir(SETTINGS);
    // Without the file at all, it is not found.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_log("[rec_cfg] settings file not found, using defaults\n"));
    EXPECT_TRUE(wait_log("[rec_main] dump_settings (boot): file not found (" SETTINGS ")\n"));
}

// Where the pid file cannot be opened (a link planted at its path, a folder), a
// recorder cannot tell whether another one runs: it refuses to start, before it
// touches the log, the OSD or the card, so no two record side by side. Only a
// board without /var/run at all runs it without the check.
TEST_F(RecDaemon, APidFileThatCannotBeOpenedRefusesTheStart)
{
    const std::string pid_file = "/var/run/vq_rec_daemon.pid", out = "/var/log/vq_rec_daemon.refused.out";
    struct Restore {
        ~Restore()
        {
            unlink("/var/run/vq_rec_daemon.pid");
            rmdir("/var/run/vq_rec_daemon.pid");
            rename("/var/run.away", "/var/run");
        }
    } restore;
    write_settings(0, 0, true);
    struct {
        const char *what;
        int (*make)(void);
        const char *reason;
    } cases[] = {
        {"symlink", [] { return symlink("/tmp/elsewhere.pid", "/var/run/vq_rec_daemon.pid"); },
         "Too many levels of symbolic links"},
        {"folder", [] { return mkdir("/var/run/vq_rec_daemon.pid", 0755); }, "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.make(), 0);
        unlink(REC_LOG);
        osd_take();
        osd_lines.clear();
        // Two starts, as a second start beside the first would be: neither runs.
        for (int i = 0; i < 2; i++) {
            unlink(out.c_str());
            pid_t p = tk_start({"vq_rec_daemon"}, out);
            ASSERT_GT(p, 0);
            int status = tk_wait_exit(p);
            if (status == -1)
                tk_stop(p, SIGKILL);
            EXPECT_EQ(tk_exit_code(status), 1);
            EXPECT_TRUE(tk_wait_text(out, "[rec_main][ERROR] cannot open " + pid_file + ": " + c.reason +
                                              ", exiting\n"))
                << tk_read_file(out);
        }
        EXPECT_NE(access(REC_LOG, F_OK), 0);
        EXPECT_NE(access(MARKER, F_OK), 0);
        osd_take();
        EXPECT_EQ(osd_lines, "");
        EXPECT_EQ(rec_test_list(VIDEO_DIR).size(), 0u);
        unlink(pid_file.c_str());
        rmdir(pid_file.c_str());
    }

    // No /var/run: the recorder runs, and says it runs without the check.
    ASSERT_EQ(rename("/var/run", "/var/run.away"), 0);
    unlink("/var/log/vq_rec_daemon.out");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(wait_log("[rec_main] auto_record: starting on MIPI signal\n", 0, 2 * TK_WAIT_MS));
    EXPECT_NE(tk_read_file("/var/log/vq_rec_daemon.out")
                  .find("[rec_main][ERROR] cannot open " + pid_file +
                        ": No such file or directory, running without the single-instance check\n"),
              std::string::npos);
    EXPECT_TRUE(wait_osd("rec_on\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
}

// A card low on space with auto_record on: each retry reads the settings again, but
// their line is logged only when they changed, and the refusal names the cause its
// first line gave.
TEST_F(RecDaemon, ALowCardIsNamedAndUnchangedSettingsAreNotLoggedAgain)
{
    struct Room {
        ~Room() { unlink("/mnt/sdcard/filler.bin"); }
    } room;
    ASSERT_EQ(rec_test_card_fill_to(60), 0);
    write_settings(0, 0, true);
    start();
    ASSERT_TRUE(wait_log("[rec_cfg] loaded: codec_idx=0 (H.264), duration_idx=0 (600s), auto_record=true\n"));
    ASSERT_TRUE(wait_log("[rec_main][ERROR] failed to start recording (ret=-1)\n", 0, 2 * TK_WAIT_MS));
    const std::string retry = "[rec_main] auto_retry: signal=1 link=1 auto_record=1 state=IDLE\n";
    ASSERT_TRUE(wait_log(retry));
    const std::string low = "[rec_main][ERROR] auto_retry: the SD card is low on space; trying every 2 s, "
                            "logged again when the cause changes\n";
    ASSERT_TRUE(wait_log(low));
    size_t mark = log_mark();
    sleep(5); // two more retries at least
    std::string log = tk_read_file(REC_LOG);
    EXPECT_EQ(count_of(log, "[rec_cfg] loaded:"), 1u) << log;
    EXPECT_EQ(count_of(log, low), 1u) << log;
    EXPECT_EQ(log.find("no SD card"), std::string::npos) << log;
    const size_t at = log.find(low);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.rfind("[rec_mux][ERROR] SD card free space ", at), std::string::npos);
    EXPECT_EQ(count_of(log.substr(mark), "[rec_mux][ERROR] SD card free space "), 0u);

    // The menu changes the duration: the next retry logs the new settings, once.
    mark = log_mark();
    write_settings(0, 1, true);
    const std::string changed = "[rec_cfg] loaded: codec_idx=0 (H.264), duration_idx=1 (900s), auto_record=true\n";
    ASSERT_TRUE(wait_log(changed, mark));
    sleep(5);
    log = tk_read_file(REC_LOG).substr(mark);
    EXPECT_EQ(count_of(log, "[rec_cfg] loaded:"), 1u) << log;
    EXPECT_EQ(count_of(log, "=== START RECORDING"), 0u) << log;
    EXPECT_EQ(tk_exit_code(tk_stop(daemon)), 0);
    daemon = -1;
}
