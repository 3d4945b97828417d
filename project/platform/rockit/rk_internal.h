// What the stand-in's modules share inside the library: media blocks and their
// pools, the binding table's frame delivery, and each module's push and teardown.
#pragma once
#include "rk_mpi.h"
#include "rk_stub.h"
#include "stub_fail.h"

#include <memory>
#include <stddef.h>

// Microseconds on CLOCK_MONOTONIC.
long long rk_now_us();

// Media blocks: a plain block owns its memory; a pooled one returns to its pool.
struct mb_pool;
MB_BLK mb_alloc(size_t size);
void mb_ref(MB_BLK blk);
// The block's memory and size, for the stand-in itself (never failed on purpose).
RK_U8 *mb_vir(MB_BLK blk);
RK_U64 mb_size(MB_BLK blk);
void mb_unref(MB_BLK blk);
std::shared_ptr<mb_pool> mb_pool_create(size_t size, int count);
// A free block of the pool with one reference, or null when all are in use.
MB_BLK mb_pool_get(const std::shared_ptr<mb_pool> &pool);
// Frees the idle blocks; blocks still in use are freed when they come back.
void mb_pool_close(const std::shared_ptr<mb_pool> &pool);

// 0 when RK_MPI_SYS_Init has run.
int sys_ready();
// Hands a frame produced on src to the channel bound to it, if any; blank: its
// pixels were not made (the encoder it goes to rests).
void sys_deliver(const MPP_CHN_S &src, const VIDEO_FRAME_S &frame, bool blank = false);
int sys_is_bound(const MPP_CHN_S &src);
// Whether src is bound to an encoder that rests (no muxer stream open).
bool sys_bound_to_resting_venc(const MPP_CHN_S &src);
int sys_bind_count();
int sys_has_bind(MOD_ID_E src_mod, MOD_ID_E dst_mod);

// Module entry points for bound frames (each takes its own reference).
void vpss_push(VPSS_GRP grp, const VIDEO_FRAME_S &frame);
void venc_push(VENC_CHN chn, const VIDEO_FRAME_S &frame, bool blank);
// Whether frames bound to the channel are not encoded now (no stream open, not woken).
bool venc_rests(VENC_CHN chn);
bool vi_chn_exists(VI_PIPE pipe, VI_CHN chn);
bool vpss_grp_exists(VPSS_GRP grp);
bool venc_chn_exists(VENC_CHN chn);

// RK_MPI_SYS_Exit: every object of the module goes.
void vi_teardown();
void vpss_teardown();
void venc_teardown();

void vi_stub_state(rk_stub_state_t *st);
void vpss_stub_state(rk_stub_state_t *st);
void venc_stub_state(rk_stub_state_t *st);
void vi_stub_stats(rk_stub_stats_t *st);
void venc_stub_stats(rk_stub_stats_t *st);

// The synthetic picture: colour bars moving with frame_no, the centre square, the counter.
void vi_source_render(RK_U8 *rgb, int width, int height, int stride, RK_U32 frame_no);

// Returns the injected failure code for a call (its name as given) or 0.
#define RK_STUB_FAIL(name) stub_fail_take(name)
