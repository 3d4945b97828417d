// Clock item (0x03): reads the system clock (op 1), sets it from the PC's epoch (op 2)
// or compares it with the PC's epoch within 5 s (op 3 and any other op).
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "items.h"
#include "sysclock_port.h"

// The op picks the path. Op 1 needs no payload, so it is served before the payload check; the
// other paths share one decoded 32-bit epoch. Every path sets a test result before it returns. A
// comparison that was carried out returns 0 even when it fails, and -1 is kept for a short payload
// or a clock that could not be set.
#define CLOCK_TOLERANCE_S 5

static int clock_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    if (ctx->op == 1) {
        uint32_t now = (uint32_t)time(nullptr);
        // Low byte first, the order in which the payload is decoded: 0x01020304 goes out as 04 03
        // 02 01.
        for (int i = 0; i < 4; i++)
            ctx->resp[i] = (uint8_t)(now >> (8 * i));
        ctx->resp_len = 4;
        snprintf(detail, sizeof detail, "epoch=%u", now);
        test_set_result(ctx, PASS, "时钟读取 OK", detail);
        return 0;
    }
    if (!ctx->payload || ctx->payload_len < 4) {
        test_set_result(ctx, FAIL, "时钟 payload < 4B", "需要 4B LE epoch");
        return -1;
    }
    const uint8_t *p = ctx->payload;
    uint32_t pc = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    if (ctx->op == 2) {
        if (sysclock_set((time_t)pc) != 0) {
            test_set_result(ctx, FAIL, "settimeofday 失败", "需要 CAP_SYS_TIME / root 运行");
            return -1;
        }
        snprintf(detail, sizeof detail, "epoch <- %u", pc);
        ctx->resp[0] = 0x00;
        ctx->resp_len = 1;
        test_set_result(ctx, PASS, "时钟写入 OK", detail);
        return 0;
    }
    test_progress(ctx, 40, "比对 PC epoch=%u", pc);
    uint32_t local = (uint32_t)time(nullptr);
    // Both values are converted before the subtraction, so a clock behind the PC gives a small
    // negative delta instead of a huge unsigned one: 1000 against 1004 gives -4 and passes,
    // against 1006 it gives -6 and fails.
    long delta = (long)local - (long)pc;
    snprintf(detail, sizeof detail, "local=%u pc=%u delta=%lds tol=%ds", local, pc, delta, CLOCK_TOLERANCE_S);
    bool ok = labs(delta) <= CLOCK_TOLERANCE_S;
    ctx->resp[0] = ok ? 0x00 : 0x01;
    ctx->resp_len = 1;
    test_set_result(ctx, ok ? PASS : FAIL, ok ? "时钟比对通过" : "时钟偏差过大", detail);
    return 0;
}

const test_item_t item_clock = {0x03, "时钟测试", "Clock", 0, clock_run};
