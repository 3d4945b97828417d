// Station item (0x11): reads, writes or checks the pass bit of one station (0..31) in
// the local station record.
#include <cstdio>

#include "items.h"

// Local station record (owned by the control commands' records).
int station_bit_get(int station, int *bit);
int station_bit_set(int station, int on);

// The op selects the action: 2 writes the bit, 3 judges it, and any other value just reads it. Bad
// parameters and record errors return -1 without filling resp.
static int station_run(const test_item_t *, test_ctx_t *ctx)
{
    if (!ctx->payload || ctx->payload_len == 0) {
        test_set_result(ctx, FAIL, "缺少 station 参数", "payload[0] 必须为工位编号 0..31");
        return -1;
    }
    int station = ctx->payload[0];
    // Checked before the record is touched: 31 is accepted, 32 is not.
    if (station > 31) {
        test_set_result(ctx, FAIL, "station 越界", "0..31");
        return -1;
    }
    char detail[TEST_DETAIL_MAX];
    if (ctx->op == 2) {
        // A lone station byte means set. Payload {5} sets station 5, {5, 0} clears it, and {5, 7}
        // sets it.
        int on = ctx->payload_len == 1 ? 1 : ctx->payload[1] != 0;
        if (station_bit_set(station, on) != 0) {
            test_set_result(ctx, FAIL, "写入过站位失败", nullptr);
            return -1;
        }
        snprintf(detail, sizeof detail, "station[%d] <- %d", station, on);
        ctx->resp[0] = 0x00;
        ctx->resp_len = 1;
        test_set_result(ctx, PASS, "过站位已写入", detail);
        return 0;
    }
    int bit = 0;
    if (station_bit_get(station, &bit) != 0) {
        test_set_result(ctx, FAIL, "读取过站位失败", nullptr);
        return -1;
    }
    snprintf(detail, sizeof detail, "station[%d] = %d", station, bit);
    uint8_t status = 0x00;
    if (ctx->op == 3) {
        // The status byte is the inverse of the bit: bit 1 gives 0x00 and PASS, bit 0 gives 0x01
        // and FAIL. The run still returns 0, since the check itself worked.
        status = bit ? 0x00 : 0x01;
        test_set_result(ctx, bit ? PASS : FAIL, bit ? "上一站已通过" : "上一站未通过", detail);
    } else {
        test_set_result(ctx, PASS, "过站位读取 OK", detail);
    }
    ctx->resp[0] = status;
    ctx->resp[1] = (uint8_t)bit;
    ctx->resp_len = 2;
    return 0;
}

const test_item_t item_station = {0x11, "过站信息", "Station", 0, station_run};
