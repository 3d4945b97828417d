// Keys item (0x09): subscribes to the key daemon's TCP port and waits up to 30 s for a
// press of each of the eight keys.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>

#include "items.h"
#include "keyboard_subscriber.h"

// Each new press sets one bit in a mask, and the verdict depends on that mask alone. Events are
// read first, and the loop sleeps in poll only when none is waiting. It ends when all the bits are
// set, the time window is over, or the connection or poll fails. Each of these exits leads to the
// same close and the same verdict, so a lost connection is reported with the keys caught so far.
#define KEYS_ALL 0xFF
#define KEYS_WAIT_MS 200

static int keys_run(const test_item_t *, test_ctx_t *ctx)
{
    keyboard_subscriber_t sub;
    keyboard_subscriber_init(&sub);
    int rc = keyboard_subscriber_connect(&sub, VQ_KEYBOARD_INJECT_PORT);
    if (rc != KEYBOARD_SUB_OK) {
        test_set_result(ctx, FAIL, "无法连接 vq_keyboard (127.0.0.1:22345)", "daemon 是否运行？检查 vq_keyboard 进程");
        return -1;
    }
    test_progress(ctx, 5, "请依次按: L+ L- OK R+ R- 3D/2D BACK REC");
    uint8_t mask = 0;
    int count = 0;
    time_t start = time(nullptr);
    bool open = true;
    while (open && mask != KEYS_ALL && time(nullptr) - start < item_timing.keys_window_s) {
        keyboard_event_t ev;
        int got = keyboard_subscriber_read(&sub, &ev);
        if (got == 0) {
            // The wait is limited to 200 ms so that the end of the window is noticed even when no
            // key is pressed. A wait interrupted by a signal is simply repeated.
            struct pollfd pfd = {sub.fd, POLLIN, 0};
            int p = poll(&pfd, 1, KEYS_WAIT_MS);
            if (p < 0 && errno != EINTR)
                break;
            continue;
        }
        if (got < 0) {
            open = false;
            continue;
        }
        // Ids outside 1..8 have no bit in the mask; this test keeps the shift below within 0..7.
        if (ev.state != KEY_STATE_PRESSED || ev.key_id < 1 || ev.key_id > 8)
            continue;
        uint8_t bit = (uint8_t)(1u << (ev.key_id - 1));
        // A repeated press is skipped, so count stays equal to the number of set bits.
        if (mask & bit)
            continue;
        mask |= bit;
        // The name arrived over the socket, so its terminator is forced before it is printed with
        // %s.
        ev.key_name[VQ_KEYBOARD_KEY_NAME_LEN - 1] = '\0';
        test_progress(ctx, 17 + 12 * count, "已捕获 %s (%d/8)", ev.key_name, count + 1);
        count++;
    }
    keyboard_subscriber_close(&sub);
    char detail[TEST_DETAIL_MAX];
    snprintf(detail, sizeof detail, "captured_mask=0x%02X want=0x%02X (%d/8)", mask, KEYS_ALL, count);
    if (mask == KEYS_ALL) {
        ctx->resp[0] = 0x00;
        ctx->resp_len = 1;
        test_set_result(ctx, PASS, "8 键全部捕获", detail);
    } else {
        ctx->resp[0] = 0x01;
        // The mask tells which keys are missing: 0x7F means only key 8 was not pressed.
        ctx->resp[1] = mask;
        ctx->resp_len = 2;
        test_set_result(ctx, FAIL, "按键超时/未收满 8 键", detail);
    }
    return 0;
}

const test_item_t item_keys = {0x09, "按键测试", "Keys", TEST_FLAG_MANUAL | TEST_FLAG_LONG, keys_run};
