// The "RK_UI" back-end on the simulated board: sizing, the first frame's set-up and
// the frames after it, double buffering, pixels arriving as RGB565, slivers, the
// single-buffer fallback, release and take-back, and input discovery.
#include "disp_port.h"
#include "port_test_screen.h"
#include "rga_stub.h"
#include "rk_mpi_vo.h"
#include "stub_fail.h"
#include "testkit.h"
#include "vo_stub.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }


// RGB565 pixel (x, y) of the last frame sent to layer 0, channel 0.
uint16_t sent_px(int x, int y, VIDEO_FRAME_S *frame = nullptr)
{
    VIDEO_FRAME_S f{};
    std::vector<RK_U8> px;
    if (vo_stub_last_frame(0, 0, &f, &px) != 0)
        return 0xDEAD;
    if (frame)
        *frame = f;
    size_t at = ((size_t)y * f.u32VirWidth + (size_t)x) * 2;
    return at + 1 < px.size() ? (uint16_t)(px[at] | px[at + 1] << 8) : 0xDEAD;
}

class RkDisp : public ::testing::Test {
  protected:
    lv_disp_t *disp = nullptr;
    void SetUp() override
    {
        lv_init();
        stub_fail_set(nullptr);
        rga_stub_reset();
        tk_write_file("/sys/class/graphics/fb0/blank", "0\n");
    }
    void TearDown() override
    {
        stub_fail_set(nullptr);
        if (disp) {
            lv_port_disp_deinit();
            lv_disp_draw_buf_t *db = lv_disp_get_draw_buf(disp);
            void *b1 = db->buf1, *b2 = db->buf2;
            lv_disp_remove(disp);
            free(b1);
            free(b2);
        }
        lv_deinit();
    }
    // Panel pw x ph, the port up with the rotation, a black screen.
    std::string start(RK_U32 pw, RK_U32 ph, int rotation = 0)
    {
        vo_stub_reset(pw, ph);
        testing::internal::CaptureStdout();
        int ret = lv_port_disp_init(rotation);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ret, 0) << out;
        disp = ret == 0 ? lv_disp_get_default() : nullptr;
        if (disp) {
            lv_obj_set_style_bg_color(lv_scr_act(), lv_color_hex(0x000000), 0);
            lv_obj_set_style_bg_opa(lv_scr_act(), LV_OPA_COVER, 0);
        }
        return out;
    }
    std::string refresh()
    {
        testing::internal::CaptureStdout();
        lv_refr_now(disp);
        return testing::internal::GetCapturedStdout();
    }
};
}

TEST_F(RkDisp, SizingFollowsThePanel)
{
    struct {
        RK_U32 pw, ph;
        int rotation;
        const char *fail;
        int32_t w, h, rows;
        size_t bytes;
        lv_coord_t hor, ver;
        ROTATION_E chn_rotation;
    } cases[] = {
        {480, 800, 0, nullptr, 800, 480, 64, 204800, 800, 480, ROTATION_270},
        {1920, 1080, 0, nullptr, 1920, 1080, 135, 1920 * 135 * 4, 1920, 1080, ROTATION_0},
        {1080, 1920, 1, nullptr, 1920, 1080, 135, 1920 * 135 * 4, 1080, 1920, ROTATION_270},
        {1920, 1080, 3, "RK_MPI_VO_GetPubAttr", 800, 480, 64, 204800, 480, 800, ROTATION_270},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " rotation " + std::to_string(c.rotation));
        stub_fail_set(c.fail);
        std::string out = start(c.pw, c.ph, c.rotation);
        ASSERT_NE(disp, nullptr);
        char line[160];
        snprintf(line, sizeof line, "lv_port_disp_init: draw_buf %dx%d (%zu bytes/each, screen %dx%d)\n", c.w, c.rows,
                 c.bytes, c.w, c.h);
        EXPECT_TRUE(has(out, line)) << out;
        EXPECT_TRUE(has(out, c.fail ? "rk_disp: detected panel 480x800\n" : "rk_disp: detected panel ")) << out;
        int32_t w = 0, h = 0;
        disp_get_info(&w, &h, nullptr);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(disp->driver->hor_res, c.hor);
        EXPECT_EQ(disp->driver->ver_res, c.ver);
        EXPECT_EQ(disp->driver->rotated, (uint32_t)c.rotation);
        EXPECT_EQ(disp->driver->sw_rotate, 0u);
        EXPECT_EQ(disp->driver->full_refresh, 0u);
        EXPECT_EQ(disp->driver->draw_buf->size, (uint32_t)(c.w * c.rows));
        EXPECT_NE(disp->driver->draw_buf->buf2, nullptr);
        EXPECT_EQ(_lv_disp_get_refr_timer(disp)->period, 33u);
        stub_fail_set(nullptr);
        refresh();
        VO_CHN_ATTR_S chn{};
        ASSERT_EQ(RK_MPI_VO_GetChnAttr(0, 0, &chn), RK_SUCCESS);
        EXPECT_EQ(chn.enRotation, c.chn_rotation);
        EXPECT_EQ(chn.u32Priority, 1u);
        TearDown();
        disp = nullptr;
        SetUp();
    }
}

TEST_F(RkDisp, FirstFrameSetsTheLayerUpAndLaterFramesOnlySend)
{
    start(1920, 1080);
    ASSERT_NE(disp, nullptr);
    vo_stub_clear_calls();
    lv_obj_invalidate(lv_scr_act());
    std::string out = refresh();
    EXPECT_EQ(vo_stub_calls(), (std::vector<std::string>{"SetLayerDispBufLen 0 3", "BindLayer 0 0 1", "SetLayerAttr 0",
                                                          "SetChnAttr 0 0", "EnableLayer 0", "EnableChn 0 0",
                                                          "SendFrame 0 0 1000", "DisableLayer 1", "DisableLayer 2"}));
    EXPECT_TRUE(has(out, "Frame 1 sent successfully [0,0]\n")) << out;
    EXPECT_TRUE(has(out, "Blanking /dev/fb0 to clear boot logo...\n")) << out;
    EXPECT_TRUE(has(out, "rk_disp: layer enabled on first frame, boot logo retired.\n")) << out;
    EXPECT_EQ(tk_read_file("/sys/class/graphics/fb0/blank"), "1\n");
    VO_VIDEO_LAYER_ATTR_S la{};
    RK_U32 buf_len = 0;
    ASSERT_EQ(vo_stub_layer_attr(0, &la, &buf_len), 0);
    EXPECT_EQ(la.stDispRect.u32Width, 1920u);
    EXPECT_EQ(la.stDispRect.u32Height, 1080u);
    EXPECT_EQ(la.stImageSize.u32Width, 1920u);
    EXPECT_EQ(la.u32DispFrmRt, 30u);
    EXPECT_EQ(la.enPixFormat, RK_FMT_RGB565);
    EXPECT_EQ(buf_len, 3u);

    vo_stub_clear_calls();
    port_test_box(10, 10, 50, 50, 0xFFFFFF);
    out = refresh();
    EXPECT_EQ(vo_stub_calls(), (std::vector<std::string>{"SendFrame 0 0 1000"}));
    EXPECT_TRUE(has(out, "Frame 2 sent successfully [0,0]\n")) << out;
    EXPECT_FALSE(has(out, "Blanking")) << out;
}

TEST_F(RkDisp, DoubleBuffersWithOneCopyPerFrameAndKnownColours)
{
    start(480, 800); // logical 800 x 480: 64-row bands
    ASSERT_NE(disp, nullptr);
    port_test_box(100, 50, 20, 300, 0x123456); // spans several bands
    refresh();
    VIDEO_FRAME_S f1{}, f2{};
    EXPECT_EQ(sent_px(100, 50, &f1), 0x11AA); // (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | 0x56 >> 3
    EXPECT_EQ(sent_px(119, 349), 0x11AA);
    EXPECT_EQ(sent_px(99, 50), 0x0000);
    EXPECT_EQ(sent_px(120, 50), 0x0000);
    EXPECT_EQ(sent_px(100, 350), 0x0000);
    rga_stub_stats_t st;
    rga_stub_stats(&st);
    EXPECT_EQ(st.copied, 1u);
    EXPECT_GE(st.processed, 5u); // one conversion per band
    EXPECT_EQ(st.imported, 0);

    port_test_box(600, 400, 10, 10, 0xFF0000);
    refresh();
    EXPECT_EQ(sent_px(600, 400, &f2), 0xF800);
    EXPECT_EQ(sent_px(110, 200), 0x11AA); // brought over by the copy of the front
    EXPECT_NE(f1.pMbBlk, f2.pMbBlk);
    rga_stub_stats(&st);
    EXPECT_EQ(st.copied, 2u);
}

TEST_F(RkDisp, SliversAtTheEdgesAreCopiedExactly)
{
    start(480, 800);
    ASSERT_NE(disp, nullptr);
    refresh();
    port_test_box(799, 100, 1, 30, 0xFFFFFF);
    port_test_box(10, 479, 30, 1, 0x00FF00);
    std::string out = refresh();
    EXPECT_FALSE(has(out, "failed")) << out;
    EXPECT_EQ(sent_px(799, 100), 0xFFFF);
    EXPECT_EQ(sent_px(799, 129), 0xFFFF);
    EXPECT_EQ(sent_px(799, 130), 0x0000);
    EXPECT_EQ(sent_px(798, 100), 0x0000);
    EXPECT_EQ(sent_px(10, 479), 0x07E0);
    EXPECT_EQ(sent_px(39, 479), 0x07E0);
    EXPECT_EQ(sent_px(40, 479), 0x0000);
    EXPECT_EQ(sent_px(10, 478), 0x0000);
}

TEST_F(RkDisp, LayerFlushOnlyWhenTheLastAreaIsTheWholeScreen)
{
    start(200, 60); // one band holds the whole screen
    ASSERT_NE(disp, nullptr);
    lv_obj_invalidate(lv_scr_act());
    refresh();
    std::vector<std::string> calls = vo_stub_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetLayerFlush 0"), 1);
    vo_stub_clear_calls();
    port_test_box(5, 5, 10, 10, 0xFFFFFF);
    refresh();
    EXPECT_EQ(vo_stub_calls(), (std::vector<std::string>{"SendFrame 0 0 1000"}));
}

TEST_F(RkDisp, SingleBufferFallbackDrawsIntoTheShownBuffer)
{
    stub_fail_set("RK_MPI_MMZ_Alloc@1*1");
    std::string out = start(480, 800);
    ASSERT_NE(disp, nullptr);
    EXPECT_TRUE(has(out, "alloc second display buf size 768000 failed 0XFFFFFFFF, fallback to single buffer\n")) << out;
    port_test_box(0, 0, 4, 4, 0x0000FF);
    refresh();
    VIDEO_FRAME_S f1{}, f2{};
    EXPECT_EQ(sent_px(0, 0, &f1), 0x001F);
    port_test_box(10, 0, 4, 4, 0x0000FF);
    refresh();
    EXPECT_EQ(sent_px(0, 0, &f2), 0x001F);
    EXPECT_EQ(f1.pMbBlk, f2.pMbBlk);
    rga_stub_stats_t st;
    rga_stub_stats(&st);
    EXPECT_EQ(st.copied, 0u);
}

TEST_F(RkDisp, FailedFirstBufferFailsTheInit)
{
    stub_fail_set("RK_MPI_MMZ_Alloc*1");
    vo_stub_reset(1920, 1080);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lv_port_disp_init(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "alloc first display buf size 4147200 failed 0XFFFFFFFF!\nAllocating display buffer failed\n")) << out;
    EXPECT_TRUE(has(out, "rk_disp: ui destroyed successfully.\n")) << out;
    EXPECT_TRUE(has(out, "lv_port_disp_init: disp_init failed -1\n")) << out;
    EXPECT_EQ(lv_disp_get_default(), nullptr);
}

TEST_F(RkDisp, AQuietSetUpFailsAlikeWithoutItsLinesAndTheNextOneSpeaks)
{
    vo_stub_reset(1920, 1080);
    for (bool quiet : {true, false}) {
        stub_fail_set("RK_MPI_MMZ_Alloc*1");
        rk_disp_set_quiet(quiet);
        testing::internal::CaptureStdout();
        EXPECT_EQ(disp_init(nullptr, 0), -1);
        std::string out = testing::internal::GetCapturedStdout();
        rk_disp_set_quiet(false);
        EXPECT_EQ(has(out, "Allocating display buffer failed\n"), !quiet) << out;
        EXPECT_EQ(has(out, "rk_disp: ui destroyed successfully.\n"), !quiet) << out;
        if (quiet) {
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(RkDisp, ReleasedDisplayAcknowledgesFlushesAndIsTakenBack)
{
    start(480, 800);
    ASSERT_NE(disp, nullptr);
    refresh();
    vo_stub_clear_calls();
    testing::internal::CaptureStdout();
    disp_exit();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "free mb blk ")) << out;
    EXPECT_TRUE(has(out, "rk_disp: ui destroyed successfully.\n")) << out;
    EXPECT_EQ(vo_stub_calls(), (std::vector<std::string>{"DisableChn 0 0", "DisableLayer 0", "UnBindLayer 0 0",
                                                          "Disable 0"}));

    port_test_box(0, 0, 10, 10, 0xFFFFFF);
    out = refresh(); // must return: every flush is acknowledged
    EXPECT_TRUE(has(out, "rk_disp_flush skipped: display buffers not ready\n")) << out;
    EXPECT_EQ(disp->driver->draw_buf->flushing, 0);
    EXPECT_EQ(vo_stub_last_frame(0, 0, nullptr, nullptr), -1);

    tk_write_file("/sys/class/graphics/fb0/blank", "0\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(disp_init(NULL, 0), 0);
    testing::internal::GetCapturedStdout();
    vo_stub_clear_calls();
    lv_obj_invalidate(lv_scr_act());
    out = refresh();
    std::vector<std::string> calls = vo_stub_calls();
    EXPECT_EQ(calls.front(), "SetLayerDispBufLen 0 3");
    EXPECT_TRUE(has(out, "Frame 1 sent successfully [0,0]\n")) << out;
    EXPECT_EQ(tk_read_file("/sys/class/graphics/fb0/blank"), "1\n");
    EXPECT_EQ(sent_px(5, 5), 0xFFFF);
}

TEST_F(RkDisp, FailuresOfTheVideoOutputArePrintedAndTheFrameGoesOn)
{
    start(480, 800);
    ASSERT_NE(disp, nullptr);
    stub_fail_set("RK_MPI_VO_SetLayerDispBufLen=0xA00F6003,RK_MPI_VO_SendFrame=0xA00F600E*1,improcess=-3*1");
    std::string out = refresh();
    EXPECT_TRUE(has(out, "RK_MPI_VO_SetLayerDispBufLen failed 0XA00F6003\n")) << out;
    EXPECT_TRUE(has(out, "RK_MPI_VO_SendFrame [0,0] failed 0XA00F600E\n")) << out;
    EXPECT_TRUE(has(out, "improcess failed! Invalid parameters\n")) << out;
    EXPECT_TRUE(has(out, "rk_disp: layer enabled on first frame, boot logo retired.\n")) << out;
    port_test_box(0, 0, 10, 10, 0xFFFFFF);
    out = refresh();
    EXPECT_TRUE(has(out, "Frame 1 sent successfully [0,0]\n")) << out;
}

TEST(InputDiscovery, RegistersKeypadsAndTouchByName)
{
    lv_init();
    tiny_display_register();
    struct {
        const char *node, *name;
    } nodes[] = {{"event0", "adc-keys"}, {"event1", "goodix-ts"}, {"event2", "gpio-other"}, {"event", "adc-keys"}};
    for (const auto &n : nodes) {
        ASSERT_EQ(mkfifo((std::string("/dev/input/") + n.node).c_str(), 0666), 0);
        ASSERT_EQ(tk_sh(std::string("mkdir -p /sys/class/input/") + n.node + "/device && echo " + n.name +
                        " > /sys/class/input/" + n.node + "/device/name"),
                  0);
    }
    testing::internal::CaptureStdout();
    lv_port_indev_init(0);
    lv_indev_t *keypad = lv_port_indev_get_keypad();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "device path: /dev/input/event0\nname: adc-keys\n")) << out;
    EXPECT_TRUE(has(out, "name: goodix-ts\n")) << out;
    EXPECT_TRUE(has(out, "name: gpio-other\n")) << out;
    EXPECT_FALSE(has(out, "device path: /dev/input/event\n")) << out;
    EXPECT_TRUE(has(out, "[INDEV] found keypad indev\n")) << out;
    ASSERT_NE(keypad, nullptr);
    int types[3] = {0, 0, 0};
    for (lv_indev_t *i = lv_indev_get_next(NULL); i; i = lv_indev_get_next(i))
        types[lv_indev_get_type(i) == LV_INDEV_TYPE_KEYPAD ? 1 : 2]++;
    EXPECT_EQ(types[1], 1);
    EXPECT_EQ(types[2], 1);

    // A key written into the keypad's node reaches LVGL's read.
    int fd = lv_port_indev_get_keypad_fd();
    ASSERT_GE(fd, 0);
    struct input_event in = {};
    in.type = EV_KEY;
    in.code = KEY_ENTER;
    in.value = 1;
    ASSERT_EQ(write(fd, &in, sizeof in), (ssize_t)sizeof in);
    lv_indev_data_t data{};
    testing::internal::CaptureStdout();
    keypad->driver->read_cb(keypad->driver, &data);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(data.key, (uint32_t)LV_KEY_ENTER);
    EXPECT_EQ(data.state, LV_INDEV_STATE_PRESSED);
    EXPECT_TRUE(has(out, "evdev: type=1, code=28, value=1\n")) << out;
    lv_deinit();
}
