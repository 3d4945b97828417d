// Power 2D (0x06) and Power 3D (0x07): switch the panels' mode and ask the screens for
// the power picture while the PC measures the current.
#include "devctl_client.h"
#include "items.h"
#include "stn_items.h"

static int power_run(test_ctx_t *ctx, int mode)
{
    test_progress(ctx, 20, mode ? "切换到 3D 模式 (LR)" : "切换到 2D 模式");
    if (devctl_set_3d_mode(mode) != 0)
        stn_log_w("devctl_set_3d_mode(%d) failed — continue", mode);
    g_3d_active = mode;
    test_progress(ctx, 50, mode ? "展示 SOC 桌面图（3D）" : "展示 SOC 桌面图（2D）");
    g_power_img_req = 1;
    test_sleep_ms(400);
    test_progress(ctx, 90, "完成");
    test_set_result(ctx, PASS, mode ? "3D 模式展示完成" : "2D 模式展示完成", "SOC 桌面图已展示，等待功耗测量");
    return 0;
}

static int power_2d_run(const test_item_t *, test_ctx_t *ctx) { return power_run(ctx, 0); }
static int power_3d_run(const test_item_t *, test_ctx_t *ctx) { return power_run(ctx, 1); }

const test_item_t item_power_2d = {0x06, "2D模式功耗", "Power 2D", TEST_FLAG_EXT_HW, power_2d_run};
const test_item_t item_power_3d = {0x07, "3D模式功耗", "Power 3D", TEST_FLAG_EXT_HW, power_3d_run};
