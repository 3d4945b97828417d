// Video path items: FPV Link (0x16) shows the video link's feed, DP Cast (0x0B) enables
// the DP output for a second pair of goggles, MIPI Src Link (0x1A) switches the FPGA's
// video input between the FPGA/MIPI source and the SoC's own picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "devctl_client.h"
#include "items.h"
#include "sysfs_attr.h"

// Each run switches the video path, sleeps for a fixed time so the picture can settle, and leaves
// its verdict in ctx through test_set_result. PASS means only that the required switching calls
// succeeded: no code here reads the picture back, so the result text asks for a look at the
// screen. The FPV and DP items work through devctl calls alone, while the MIPI item writes the
// FPGA and I2C sysfs nodes itself and uses devctl just for OUT1. A run returns 0 with PASS and -1
// with FAIL.
#define VIDEO_INPUT_LINK 0 // the FPGA/MIPI feed of the video link
#define VIDEO_INPUT_SOC 1
#define FPGA_NODE(name) "/sys/bus/spi/devices/spi0.0/" name
#define MIPI_VIDEO_INPUT FPGA_NODE("video_input")
#define MIPI_HW_RESET "/sys/bus/i2c/devices/i2c-3/3-0030/hw_reset"
#define MIPI_LOCK_MS 3000

static int fpv_link_run(const test_item_t *, test_ctx_t *ctx)
{
    test_progress(ctx, 10, "切换视频输入到图传 (input=%d)", VIDEO_INPUT_LINK);
    bool ok = devctl_set_video_input(VIDEO_INPUT_LINK) == 0;
    if (ok) {
        test_progress(ctx, 30, "使能 OUT1");
        // OUT1 is enabled only once the input switch has succeeded; either failure ends in the
        // same FAIL below.
        ok = devctl_set_out_enable(1, 1) == 0;
    }
    if (!ok) {
        test_set_result(ctx, FAIL, "devctl 调用失败", "检查 vq_devctl daemon 是否运行");
        return -1;
    }
    test_progress(ctx, 60, "等待图传模块锁频 (3s)");
    // Nothing queries the lock state, so this wait is what keeps PASS from calling for a look at
    // the picture too early.
    test_sleep_ms(3000);
    test_set_result(ctx, PASS, "视频输入已切至图传，请人工目视待机画面", "固定待机画面 = PASS；黑屏/花屏 = FAIL");
    return 0;
}

static int dp_cast_run(const test_item_t *, test_ctx_t *ctx)
{
    test_progress(ctx, 20, "使能 OUT2 (DP)");
    bool ok = devctl_set_out_enable(2, 1) == 0;
    if (ok) {
        test_progress(ctx, 40, "使能 OSD OUT2");
        // The OSD of OUT2 is a separate switch from the output itself, and it is tried only after
        // the output call returned 0.
        ok = devctl_set_osd_out_enable(2, 1) == 0;
    }
    if (!ok) {
        test_set_result(ctx, FAIL, "devctl OUT2 使能失败", "检查 vq_devctl daemon；devctl_set_out_enable rc != 0");
        return -1;
    }
    test_progress(ctx, 70, "等待 Orindo 接收端锁相 (2s)");
    test_sleep_ms(2000);
    test_set_result(ctx, PASS, "DP 输出已使能，请在 Orindo 端目视回放画面", "另一副眼镜正常显示 = PASS");
    return 0;
}

// Writes "1" to an FPGA OSD output; failures are only logged.
static void mipi_osd_on(const char *path)
{
    // The null third argument gives up the open/write detail that mipi_src_run asks for; errno
    // alone has to explain the failure.
    if (sysfs_write_text(path, "1", nullptr) != 0)
        stn_log_w("[MIPI] write %s failed: %s", path, strerror(errno));
}

static int mipi_src_run(const test_item_t *, test_ctx_t *ctx)
{
    // Only the first payload byte counts, and a missing or empty payload means mode 0, the
    // FPGA/MIPI source.
    int mode = ctx->payload && ctx->payload_len > 0 ? ctx->payload[0] : 0;
    stn_log_i("[MIPI] mode=0x%02X (%s)", mode, mode == 0 ? "FPGA/MIPI" : mode == 1 ? "SoC" : "unknown");
    if (mode > 1) {
        test_set_result(ctx, FAIL, "无效的 mode 参数", "mode 必须为 0x00(FPGA) 或 0x01(SoC)");
        return -1;
    }
    test_progress(ctx, 10, mode ? "切换视频输入源到 SoC (input=%d)" : "切换视频输入源到 FPGA/MIPI (input=%d)", mode);
    // The node takes the mode as one ASCII digit. This holds only because modes above 1 were
    // rejected before: 1 gives "1", but 10 would give ":".
    const char text[2] = {(char)('0' + mode), '\0'};
    sysfs_io_t io;
    if (sysfs_write_text(MIPI_VIDEO_INPUT, text, &io) != 0) {
        if (!io.opened)
            stn_log_e("[MIPI] open %s failed: %s", MIPI_VIDEO_INPUT, strerror(errno));
        else
            stn_log_e("[MIPI] write %s failed: n=%zd len=%d errno=%d", MIPI_VIDEO_INPUT, io.done, 1, errno);
        test_set_result(ctx, FAIL, "video_input 写入失败", "检查 FPGA sysfs 节点是否存在");
        return -1;
    }
    stn_log_i(mode ? "[MIPI] video_input -> 1 (SoC)" : "[MIPI] video_input -> 0 (FPGA/MIPI)");

    // Both modes pulse the reset, and only after the new input is written. A failure here ends the
    // run with the input already switched.
    if (sysfs_write_text(MIPI_HW_RESET, "1", &io) != 0) {
        if (!io.opened)
            stn_log_e("[MIPI] open hw_reset failed: %s", strerror(errno));
        else
            stn_log_e("[MIPI] write hw_reset failed: n=%zd errno=%d", io.done, errno);
        test_set_result(ctx, FAIL, "FPGA hw_reset 失败", "检查 I2C hw_reset sysfs 节点是否存在");
        return -1;
    }
    stn_log_i("[MIPI] hw_reset pulsed");
    test_sleep_ms(50);

    // SoC mode ends in this branch without the lock wait, and a failed OSD write does not change
    // its PASS.
    if (mode == 1) {
        test_progress(ctx, 30, "恢复 OSD 叠加层 (OUT1/OUT2/OUT3)");
        mipi_osd_on(FPGA_NODE("osd_out1_enable"));
        mipi_osd_on(FPGA_NODE("osd_out2_enable"));
        mipi_osd_on(FPGA_NODE("osd_out3_enable"));
        stn_log_i("[MIPI] OSD OUT1/OUT2/OUT3 -> 1");
        test_set_result(ctx, PASS, "视频输入已切回 SoC 画面", "应显示 LVGL 菜单 / 壁纸画面");
        return 0;
    }
    test_progress(ctx, 30, "使能 OUT1");
    // Unlike in fpv_link_run, a devctl failure is not fatal here: the verdict rests on the two
    // sysfs writes above.
    if (devctl_set_out_enable(1, 1) != 0) {
        stn_log_w("[MIPI] devctl_set_out_enable failed, try sysfs fallback");
        mipi_osd_on(FPGA_NODE("osd_out1_enable"));
    }
    test_progress(ctx, 60, "等待 MIPI 发射源锁频 (%dms)", MIPI_LOCK_MS);
    test_sleep_ms(MIPI_LOCK_MS);
    test_set_result(ctx, PASS, "视频输入已切至 FPGA/MIPI 发射源", "请人工目视待机画面确认");
    return 0;
}

const test_item_t item_fpv_link = {0x16, "图传测试", "FPV Link", TEST_FLAG_MANUAL | TEST_FLAG_EXT_HW, fpv_link_run};
const test_item_t item_dp_cast = {0x0B, "投屏测试", "DP Cast", TEST_FLAG_MANUAL | TEST_FLAG_EXT_HW, dp_cast_run};
const test_item_t item_mipi_src = {0x1A, "MIPI画面切换", "MIPI Src Link", TEST_FLAG_MANUAL | TEST_FLAG_EXT_HW,
                                   mipi_src_run};
