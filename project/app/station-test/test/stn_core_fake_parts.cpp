// Stand-ins for the commands and the items of the station test, linked with its real
// start-up, link and test manager into a test build of the program: each handler
// answers with a fixed info reply naming itself, three items with known outcomes, and a
// screen loop that only waits for its stop.
#include "stn_parts.h"
#include "test_mgr.h"

#include <atomic>
#include <unistd.h>

static void fake_answer(int fd, const info_frame_t *f, uint8_t who)
{
    uint8_t out[INFO_REPLY_BUF];
    int n = proto_frame_build(f->cmd, f->subcmd, &who, 1, out, sizeof out);
    if (n > 0)
        serial_write_all(fd, out, (size_t)n);
}

void info_cmd(int fd, const info_frame_t *f) { fake_answer(fd, f, 0x20); }
void ctrl_cmd_dispatch(int fd, const info_frame_t *f) { fake_answer(fd, f, 0x21); }
void optical_cmd_dispatch(int fd, const info_frame_t *f) { fake_answer(fd, f, 0x23); }
void test_cmd_dispatch(int fd, const info_frame_t *f) { fake_answer(fd, f, 0x24); }
void test_cmd_stop_all() { stn_log_i("fake: test_cmd_stop_all"); }
void test_cmd_finish_run(volatile sig_atomic_t *) { stn_log_i("fake: test_cmd_finish_run"); }

int storage_init()
{
    stn_log_i("fake: storage_init");
    return -1;
}

void calib_dump() { stn_log_i("fake: calib_dump"); }
void stn_items_restore() { stn_log_w("fake: stn_items_restore"); }

static int fake_pass(const test_item_t *, test_ctx_t *ctx)
{
    test_set_result(ctx, PASS, "ok", "op=3");
    ctx->resp[0] = 'K';
    ctx->resp_len = 1;
    return 0;
}

static int fake_fail(const test_item_t *, test_ctx_t *ctx)
{
    test_set_result(ctx, FAIL, "bad", nullptr);
    return 0;
}

static const test_item_t fake_items[] = {
    {0x03, "时钟测试", "Clock", 0, fake_fail},
    {0x09, "按键测试", "Keys", TEST_FLAG_MANUAL | TEST_FLAG_LONG, fake_pass},
    {0x16, "图传测试", "FPV Link", TEST_FLAG_MANUAL | TEST_FLAG_EXT_HW, fake_pass},
};

void stn_items_register_all()
{
    for (const auto &it : fake_items)
        test_mgr_register(&it);
}

static std::atomic<int> fake_hal_running;

int stn_hal_init()
{
    fake_hal_running = 1;
    stn_log_w("fake: stn_hal_init");
    return 0;
}

void stn_ui_build_main() { stn_log_w("fake: stn_ui_build_main"); }

void stn_hal_loop()
{
    while (fake_hal_running)
        usleep(5000);
}

void stn_hal_stop() { fake_hal_running = 0; }

void stn_hal_deinit()
{
    fake_hal_running = 0;
    stn_log_w("fake: stn_hal_deinit");
}
