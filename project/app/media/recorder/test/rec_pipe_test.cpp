// The recorder's pipeline inside the board: each build failure with its clean-up,
// a real encode in both codecs at a rate the test sets, every pack of it read back
// with libavformat, the codec switch, the video signal lost and found again, and the
// raw frame dump.
#include "rec_card.h"
#include "rec_mux.h"
#include "rec_pipe.h"
#include "rec_test_util.h"
#include "rk_mpi.h"
#include "rk_stub.h"
#include "stub_fail.h"
#include "testkit.h"

extern "C" {
#include <libavcodec/codec_id.h>
}
#include <chrono>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>

namespace {
class RecPipe : public ::testing::Test {
  protected:
    void SetUp() override
    {
        rec_test_log_begin();
        tk_write_file("/dev/video1", "1\n");
    }
    void TearDown() override
    {
        venc_thread_stop();
        mux_stop();
        pipeline_deinit();
        stub_fail_set(nullptr);
        unsetenv("REC_DUMP_RAW");
        tk_write_file("/dev/video1", "1\n");
    }
    // Waits for the signal flag to be want (it outlives a pipeline) and for its
    // change, when one is pending, to be taken.
    static bool wait_signal(int want)
    {
        for (int waited = 0; waited < 3 * TK_WAIT_MS; waited += 20) {
            int v = -1;
            while (signal_take_change(&v)) {
            }
            if (signal_present() == want && (v == -1 || v == want))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static bool wait_frames(uint32_t n)
    {
        for (int waited = 0; waited < 2 * TK_WAIT_MS; waited += 20) {
            if (mux_frames() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static rk_stub_state_t state()
    {
        rk_stub_state_t st;
        rk_stub_state(&st);
        return st;
    }
};

// Records 90 frames in codec at a rate the test sets, and checks the file read back.
// The scaler's frames go to the encoder by the test's hand instead of the binding,
// each once the pack before it has reached the muxer: nothing is dropped on the way,
// so every pack the encoder gives must be in the file, and its key frames 30 apart.
void record_and_check(int codec, int expect_codec_id)
{
    const MPP_CHN_S vpss = {RK_ID_VPSS, 0, 0}, venc = {RK_ID_VENC, 0, 0};
    const int sent_total = 90;
    ASSERT_EQ(rec_test_card_insert(300), 0);
    // The binding's last packs go to the encoder thread, which drops them (nothing is
    // armed); its first fetch time-out says that none is left.
    const size_t mark = rec_test_log().size();
    ASSERT_EQ(RK_MPI_SYS_UnBind(&vpss, &venc), RK_SUCCESS);
    struct Rebind {
        MPP_CHN_S src, dst;
        ~Rebind() { RK_MPI_SYS_Bind(&src, &dst); }
    } rebind{vpss, venc};
    ASSERT_TRUE(tk_wait_text(REC_TEST_LOG, "RK_MPI_VENC_GetStream timeout 1/3", 2 * TK_WAIT_MS, mark));

    rk_stub_stats_t before;
    rk_stub_stats(&before);
    ASSERT_EQ(mux_start(codec, 0), 0);
    venc_request_idr();
    for (int sent = 1; sent <= sent_total; sent++) {
        VIDEO_FRAME_INFO_S f = {};
        ASSERT_EQ(RK_MPI_VPSS_GetChnFrame(0, 0, &f, TK_WAIT_MS), RK_SUCCESS) << sent;
        const RK_S32 ret = RK_MPI_VENC_SendFrame(0, &f, TK_WAIT_MS);
        RK_MPI_VPSS_ReleaseChnFrame(0, 0, &f);
        ASSERT_EQ(ret, RK_SUCCESS) << sent;
        for (int waited = 0; mux_frames() < (uint32_t)sent && waited < 2 * TK_WAIT_MS; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(mux_frames(), (uint32_t)sent) << "the pack of frame " << sent << " did not reach the muxer";
    }
    mux_stop();
    rk_stub_stats_t after;
    rk_stub_stats(&after);
    EXPECT_EQ(after.venc_dropped_stream - before.venc_dropped_stream, 0u);
    EXPECT_EQ(after.venc_dropped_input - before.venc_dropped_input, 0u);
    EXPECT_EQ(after.venc_encoded - before.venc_encoded, (unsigned long long)sent_total);

    std::vector<std::string> names = rec_test_list(REC_VIDEO_DIR);
    ASSERT_EQ(names.size(), 1u);
    rec_test_mp4 mp4 = rec_test_read_mp4(std::string(REC_VIDEO_DIR "/") + names[0], true);
    rec_test_card_remove();
    ASSERT_TRUE(mp4.ok);
    EXPECT_EQ(mp4.codec_id, expect_codec_id);
    EXPECT_EQ(mp4.width, 1920);
    EXPECT_EQ(mp4.height, 1080);
    EXPECT_EQ(mp4.packets, sent_total);
    EXPECT_EQ(mp4.keys, (std::vector<int>{0, 30, 60}));
    // The synthetic source's centre square survives the encode.
    EXPECT_NEAR(mp4.centre_rgb[0], RK_STUB_SQUARE_R, 16);
    EXPECT_NEAR(mp4.centre_rgb[1], RK_STUB_SQUARE_G, 16);
    EXPECT_NEAR(mp4.centre_rgb[2], RK_STUB_SQUARE_B, 16);
}
}

TEST_F(RecPipe, EachBuildFailureCleansUpAsLogged)
{
    struct row {
        const char *fail;
        const char *line;
        rk_stub_state_t left;
    };
    // sys, vi attr/enabled, vpss created/attr/enabled/started, venc created/receiving, binds, the two binds
    const row rows[] = {
        {"RK_MPI_SYS_Init", "[ERROR] RK_MPI_SYS_Init failed: 0xffffffff\n", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VI_SetChnAttr", "[ERROR] RK_MPI_VI_SetChnAttr failed: ", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VI_EnableChn", "[ERROR] RK_MPI_VI_EnableChn failed: ", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VPSS_CreateGrp", "[ERROR] RK_MPI_VPSS_CreateGrp failed: ", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VPSS_SetChnAttr", "[ERROR] RK_MPI_VPSS_SetChnAttr failed: ", {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VPSS_EnableChn", "[ERROR] RK_MPI_VPSS_EnableChn failed: ", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VPSS_StartGrp", "[ERROR] RK_MPI_VPSS_StartGrp failed: ", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"RK_MPI_VENC_CreateChn", "[ERROR] RK_MPI_VENC_CreateChn failed: ", {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {"RK_MPI_SYS_Bind", "[ERROR] Bind VI(8) -> VPSS(0:0) failed: ", {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
        {"RK_MPI_SYS_Bind@1", "[ERROR] Bind VPSS(0:0) -> VENC(0) failed: ", {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
    };
    for (const row &r : rows) {
        rec_test_log_begin();
        ASSERT_EQ(stub_fail_set(r.fail), 0);
        EXPECT_EQ(pipeline_init(REC_CODEC_H264), -1) << r.fail;
        rk_stub_state_t st = state();
        const rk_stub_state_t &e = r.left;
        EXPECT_EQ(st.sys_ready, e.sys_ready) << r.fail;
        EXPECT_EQ(st.vi_attr_set, e.vi_attr_set) << r.fail;
        EXPECT_EQ(st.vi_enabled, e.vi_enabled) << r.fail;
        EXPECT_EQ(st.vpss_created, e.vpss_created) << r.fail;
        EXPECT_EQ(st.vpss_chn_attr_set, e.vpss_chn_attr_set) << r.fail;
        EXPECT_EQ(st.vpss_chn_enabled, e.vpss_chn_enabled) << r.fail;
        EXPECT_EQ(st.vpss_started, e.vpss_started) << r.fail;
        EXPECT_EQ(st.venc_created, e.venc_created) << r.fail;
        EXPECT_EQ(st.venc_receiving, e.venc_receiving) << r.fail;
        EXPECT_EQ(st.binds, 0) << r.fail;
        EXPECT_NE(rec_test_log().find(std::string("[rec_pipe]") + r.line), std::string::npos) << r.fail;
        stub_fail_set(nullptr);
        pipeline_deinit();
        EXPECT_EQ(state().sys_ready, 0);
    }
    // The unchecked encoder calls do not stop the build.
    ASSERT_EQ(stub_fail_set("RK_MPI_VENC_SetRcParam,RK_MPI_VENC_SetChnRefBufShareAttr"), 0);
    EXPECT_EQ(pipeline_init(REC_CODEC_H264), 0);
    rk_stub_state_t st = state();
    EXPECT_TRUE(st.bind_vi_vpss && st.bind_vpss_venc && st.venc_receiving);
    EXPECT_NE(rec_test_log().find("VENC chn 0 created (H.264 VBR 6000Kbps 1920x1080@60)\n"), std::string::npos);
    EXPECT_NE(rec_test_log().find("video pipeline init done\n"), std::string::npos);
}

TEST_F(RecPipe, RecordsRealFilesInBothCodecs)
{
    ASSERT_EQ(pipeline_init(REC_CODEC_H264), 0);
    venc_thread_start();
    ASSERT_TRUE(wait_signal(1));
    EXPECT_EQ(signal_present(), 1);
    record_and_check(REC_CODEC_H264, AV_CODEC_ID_H264);

    // Codec switch: the encoder channel alone, and the key-frame test follows it.
    venc_thread_stop();
    ASSERT_EQ(venc_reinit(REC_CODEC_H265), 0);
    EXPECT_EQ(rec_pipe_codec(), REC_CODEC_H265);
    EXPECT_NE(rec_test_log().find("VENC channel re-created OK\n"), std::string::npos);
    venc_thread_start();
    record_and_check(REC_CODEC_H265, AV_CODEC_ID_HEVC);
}

TEST_F(RecPipe, FailedReinitLeavesTheChannelDestroyed)
{
    ASSERT_EQ(pipeline_init(REC_CODEC_H264), 0);
    ASSERT_EQ(stub_fail_set("RK_MPI_VENC_CreateChn*1"), 0);
    EXPECT_EQ(venc_reinit(REC_CODEC_H265), -1);
    EXPECT_EQ(state().venc_created, 0);
    EXPECT_EQ(rec_pipe_codec(), REC_CODEC_H264);
    EXPECT_NE(rec_test_log().find("[ERROR] VENC re-init failed (channel left destroyed)\n"), std::string::npos);
    // The full rebuild that follows works.
    pipeline_deinit();
    EXPECT_EQ(pipeline_init(REC_CODEC_H265), 0);
    EXPECT_EQ(rec_pipe_codec(), REC_CODEC_H265);
    EXPECT_EQ(state().venc_created, 1);
}

TEST_F(RecPipe, SignalIsLostAfterThreeTimeoutsAndFoundAgain)
{
    ASSERT_EQ(pipeline_init(REC_CODEC_H264), 0);
    venc_thread_start();
    ASSERT_TRUE(wait_signal(1));
    tk_write_file("/dev/video1", "0\n");
    // Three fetches of 2500 ms without a stream; then the first stream, due within a fetch.
    const int fetch_ms = 2500;
    int v;
    for (int waited = 0; !signal_take_change(&v) && waited < tk_time_ms(3 * fetch_ms); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(signal_present(), 0);
    std::string log = rec_test_log();
    EXPECT_NE(log.find("[ERROR] RK_MPI_VENC_GetStream timeout 1/3: "), std::string::npos);
    EXPECT_NE(log.find("[ERROR] RK_MPI_VENC_GetStream timeout 3/3: "), std::string::npos);
    EXPECT_NE(log.find("MIPI signal lost (timeout x3)\n"), std::string::npos);
    EXPECT_LT(log.find("MIPI signal lost (timeout x3)\n"), log.find("GetStream timeout 3/3"));
    tk_write_file("/dev/video1", "1\n");
    v = -1;
    for (int waited = 0; !signal_take_change(&v) && waited < tk_time_ms(fetch_ms); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(signal_present(), 1);
    EXPECT_EQ(signal_take_change(&v), 0); // each change is reported once
}

TEST_F(RecPipe, RawDumpWritesThreeFramesAtThreadStart)
{
    mkdir("/tmp/dump", 0755);
    setenv("REC_DUMP_RAW", "/tmp/dump", 1);
    ASSERT_EQ(pipeline_init(REC_CODEC_H264), 0);
    venc_thread_start();
    ASSERT_TRUE(tk_wait_text(REC_TEST_LOG, "=== RAW FRAME DUMP DONE ===\n"));
    EXPECT_EQ(rec_test_list("/tmp/dump"),
              (std::vector<std::string>{"frame_0_1920x1080_y.bin", "frame_0_960x540_uv.bin", "frame_1_1920x1080_y.bin",
                                        "frame_1_960x540_uv.bin", "frame_2_1920x1080_y.bin", "frame_2_960x540_uv.bin"}));
    struct stat st;
    ASSERT_EQ(stat("/tmp/dump/frame_2_1920x1080_y.bin", &st), 0);
    EXPECT_EQ(st.st_size, 1920 * 1080);
    ASSERT_EQ(stat("/tmp/dump/frame_2_960x540_uv.bin", &st), 0);
    EXPECT_EQ(st.st_size, 960 * 540 * 2);
    EXPECT_NE(rec_test_log().find("=== RAW FRAME DUMP ENABLED (dir=/tmp/dump) ===\n"), std::string::npos);
}
