// ESP82 item (0x0C): triggers the radio bridge's pairing and waits up to 300 s for its
// link state to read "connected".
#include <cstdio>
#include <unistd.h>

#include "item_util.h"
#include "items.h"
#include "sysfs_attr.h"

// Writing 1 to the bind node starts pairing, then led_mode is polled at a fixed interval until it
// reads 3 or the polls are used up. Both nodes are checked first, so a missing driver is reported
// as ERROR and not as a failed pairing. The interval and the number of polls come from
// item_timing, and their product is the timeout. Success and timeout both answer with two bytes, a
// status and the last state.
#define ESP82_BIND "/sys/class/misc/esp8285_ctrl/bind"
#define ESP82_LED_MODE "/sys/class/misc/esp8285_ctrl/led_mode"
#define ESP82_CONNECTED 3

static const char *esp82_state_name(int state)
{
    switch (state) {
    case 0: return "off";
    case 1: return "disconnected";
    case 2: return "bind";
    case 3: return "connected";
    default: return "unknown";
    }
}

static int esp82_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    if (access(ESP82_BIND, F_OK) != 0 || access(ESP82_LED_MODE, F_OK) != 0) {
        test_set_result(ctx, ERROR, "esp8285_ctrl sysfs 不存在", "检查内核驱动 /sys/class/misc/esp8285_ctrl/");
        return -1;
    }
    test_progress(ctx, 5, "触发 ESP82 对频模式");
    if (sysfs_write_text(ESP82_BIND, "1", nullptr) != 0) {
        test_set_result(ctx, FAIL, "触发对频失败", "写入 bind 节点失败，检查驱动权限");
        return -1;
    }
    int interval = item_timing.esp82_poll_ms, polls = item_timing.esp82_polls;
    int timeout_ms = interval * polls;
    stn_log_i("esp82: bind triggered, polling led_mode (timeout %dms)", timeout_ms);
    // Stays -1 until a read succeeds; the timeout text then shows it as "unknown".
    int last = -1;
    for (int i = 1; i <= polls; i++) {
        test_sleep_ms(interval);
        // Counts the sleeps only, so time spent on reading the node is not included.
        int elapsed = i * interval;
        int state;
        if (item_read_int(ESP82_LED_MODE, &state) != 0) {
            stn_log_w("esp82: read led_mode failed at %dms", elapsed);
            // A failed read uses up its poll but keeps the last good state for the timeout report.
            continue;
        }
        last = state;
        // Maps the wait onto 10..95 percent: 150000 of 300000 ms gives 10 + 42 = 52.
        test_progress(ctx, 10 + (int)((long)elapsed * 85 / timeout_ms), "等待配对... led_mode=%d (%s)", state,
                      esp82_state_name(state));
        stn_log_i("esp82: elapsed=%dms led_mode=%d (%s)", elapsed, state, esp82_state_name(state));
        if (state == ESP82_CONNECTED) {
            snprintf(detail, sizeof detail, "led_mode=3 (connected), elapsed=%dms", elapsed);
            ctx->resp[0] = 0x00;
            ctx->resp[1] = ESP82_CONNECTED;
            ctx->resp_len = 2;
            test_set_result(ctx, PASS, "ESP82 配对成功", detail);
            return 0;
        }
    }
    snprintf(detail, sizeof detail, "超时 %dms, 最后 led_mode=%d (%s)", timeout_ms, last, esp82_state_name(last));
    ctx->resp[0] = 0x01;
    // No successful read is sent as 0, the same byte as "off"; only the detail text, with its -1,
    // tells the two apart.
    ctx->resp[1] = (uint8_t)(last < 0 ? 0 : last);
    ctx->resp_len = 2;
    test_set_result(ctx, FAIL, "ESP82 配对超时", detail);
    return -1;
}

const test_item_t item_esp82 = {0x0C, "ESP82测试", "ESP82", TEST_FLAG_LONG, esp82_run};
