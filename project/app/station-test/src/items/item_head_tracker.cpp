// Head Tracker item (0x0D): reads the angles from the head-tracker daemon's shared
// memory; without the daemon the item stays untested.
#include <cstdio>

#include "items.h"
#include "vq_htk_shm.h"

// The item maps the segment, polls its valid flag for up to 20 x 50 ms = 1 s, copies the angles
// under the read lock and unmaps before it judges. No segment, no valid angles and no lock all end
// the same way, as UNTEST with return 0.
#define HTK_VALID_WAITS 20
#define HTK_VALID_WAIT_MS 50

static int htk_run(const test_item_t *, test_ctx_t *ctx)
{
    test_progress(ctx, 20, "尝试通过 vq_htk shm 读角度");
    vq_htk_shm_t *shm = (vq_htk_shm_t *)shm_template_open(VQ_HTK_SHM_NAME, VQ_HTK_SHM_MAGIC, "StationTest");
    bool valid = false;
    float roll = 0, pitch = 0, yaw = 0;
    if (shm) {
        for (int i = 0; i < HTK_VALID_WAITS && !valid; i++) {
            // The flag is polled without the lock; acquire order keeps the reads that follow from
            // moving ahead of it.
            valid = __atomic_load_n(&shm->attitude_valid, __ATOMIC_ACQUIRE) != 0;
            if (!valid)
                test_sleep_ms(HTK_VALID_WAIT_MS);
        }
        // The timed lock gives up on a holder that does not let go, instead of hanging the item.
        if (valid && shm_rwlock_timedrdlock(&shm->lock, 1000) == 0) {
            roll = shm->roll;
            pitch = shm->pitch;
            yaw = shm->yaw;
            shm_rwlock_unlock(&shm->lock);
        } else {
            valid = false;
        }
        // The mapping is gone after this call, so the code below may use only the copied angles.
        shm_template_unmap(shm);
    }
    if (!valid) {
        test_set_result(ctx, UNTEST, "vq_htk daemon 未运行 或 shm 不可用", "启动 vq_htk_daemon 后重试；或独立执行 htk 串口测试");
        return 0;
    }
    char detail[TEST_DETAIL_MAX];
    snprintf(detail, sizeof detail, "shm OK, angles valid=%d roll=%.1f pitch=%.1f yaw=%.1f", 1, roll, pitch, yaw);
    ctx->resp[0] = 0x00;
    ctx->resp_len = 1;
    test_set_result(ctx, PASS, "头追通信 OK (via shm)", detail);
    return 0;
}

const test_item_t item_head_tracker = {0x0D, "头追测试", "Head Tracker", 0, htk_run};
