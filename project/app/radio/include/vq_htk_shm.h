// The head tracker's shared memory /vq_htk_shm (vq_htk_shm_t, 108 bytes on the
// shared-memory template) and its command socket /tmp/vq_htk.sock: one command
// byte in (1 acce, 2 gyro, 3 magn, 4 zero, 5 quit), one reply byte out.
#pragma once
#include "shm_rwlock.h"

#include <cstddef>
#include <cstdint>

#define VQ_HTK_SHM_NAME "/vq_htk_shm"
#define VQ_HTK_SOCK_PATH "/tmp/vq_htk.sock"
#define VQ_HTK_SHM_MAGIC 0x48544B30u // "HTK0" read as a big-endian word

// Groups of the template's validity flags and time stamps.
#define VQ_HTK_GROUP_ATTITUDE 0
#define VQ_HTK_GROUP_STATUS 1
#define VQ_HTK_GROUP_GBC 2

#define VQ_HTK_REPLY_TAKEN 0
#define VQ_HTK_REPLY_BUSY 1

typedef struct {
    uint32_t magic;
    shm_rwlock_t lock; // own 32-byte lock, not pthread_rwlock_t (see shm_rwlock.h)
    int32_t attitude_valid;
    int32_t status_valid;
    int32_t gbc_valid;
    int32_t attitude_time;
    int32_t status_time;
    int32_t gbc_time;
    float roll;
    float pitch;
    float yaw;
    uint8_t module_status[4]; // command echo, calibration type, progress %, error %
    uint8_t calib_state;      // htk_calib_state_t
    uint8_t calib_cmd;        // calibration command being run, 0 none
    uint8_t pad0[2];
    uint8_t gbc_mod;
    int8_t gbc_sen;
    uint8_t pad1[2];
    float gbc_roll;
    float gbc_pitch;
    float gbc_yaw;
    uint8_t gbc_raw[10];
    uint8_t pad2[2];
} vq_htk_shm_t;

static_assert(sizeof(vq_htk_shm_t) == SHM_TEMPLATE_SIZE, "vq_htk_shm_t is 108 bytes");
static_assert(offsetof(vq_htk_shm_t, lock) == offsetof(shm_template_t, lock), "lock");
static_assert(offsetof(vq_htk_shm_t, attitude_valid) == offsetof(shm_template_t, valid) + 4 * VQ_HTK_GROUP_ATTITUDE, "");
static_assert(offsetof(vq_htk_shm_t, status_valid) == offsetof(shm_template_t, valid) + 4 * VQ_HTK_GROUP_STATUS, "");
static_assert(offsetof(vq_htk_shm_t, gbc_valid) == offsetof(shm_template_t, valid) + 4 * VQ_HTK_GROUP_GBC, "");
static_assert(offsetof(vq_htk_shm_t, attitude_time) == offsetof(shm_template_t, time) + 4 * VQ_HTK_GROUP_ATTITUDE, "");
static_assert(offsetof(vq_htk_shm_t, status_time) == offsetof(shm_template_t, time) + 4 * VQ_HTK_GROUP_STATUS, "");
static_assert(offsetof(vq_htk_shm_t, gbc_time) == offsetof(shm_template_t, time) + 4 * VQ_HTK_GROUP_GBC, "");
static_assert(offsetof(vq_htk_shm_t, roll) == 60, "roll at 60");
static_assert(offsetof(vq_htk_shm_t, module_status) == 72, "module_status at 72");
static_assert(offsetof(vq_htk_shm_t, calib_state) == 76, "calib_state at 76");
static_assert(offsetof(vq_htk_shm_t, calib_cmd) == 77, "calib_cmd at 77");
static_assert(offsetof(vq_htk_shm_t, gbc_mod) == 80, "gbc_mod at 80");
static_assert(offsetof(vq_htk_shm_t, gbc_sen) == 81, "gbc_sen at 81");
static_assert(offsetof(vq_htk_shm_t, gbc_roll) == 84, "gbc_roll at 84");
static_assert(offsetof(vq_htk_shm_t, gbc_raw) == 96, "gbc_raw at 96");
