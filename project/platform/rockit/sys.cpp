// Framework init and exit and the binding table: a frame produced on a source
// channel is handed to the channel bound to it.
#include "rk_internal.h"

extern "C" {
#include <libavutil/log.h>
}
#include <mutex>
#include <time.h>
#include <vector>

namespace {
struct sys_bind {
    MPP_CHN_S src;
    MPP_CHN_S dst;
};
}

static struct {
    std::mutex lock;
    bool ready = false;
    std::vector<sys_bind> binds;
} rk_sys;

long long rk_now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

static bool sys_same(const MPP_CHN_S &a, const MPP_CHN_S &b)
{
    return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

static bool sys_chn_exists(const MPP_CHN_S &c)
{
    switch (c.enModId) {
    case RK_ID_VI: return vi_chn_exists(c.s32DevId, c.s32ChnId);
    case RK_ID_VPSS: return vpss_grp_exists(c.s32DevId);
    case RK_ID_VENC: return venc_chn_exists(c.s32ChnId);
    default: return false;
    }
}

int sys_ready()
{
    std::lock_guard<std::mutex> g(rk_sys.lock);
    return rk_sys.ready ? 0 : -1;
}

RK_S32 RK_MPI_SYS_Init(void)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_Init"))
        return code;
    av_log_set_level(AV_LOG_ERROR);
    std::lock_guard<std::mutex> g(rk_sys.lock);
    rk_sys.ready = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_SYS_Exit(void)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_Exit"))
        return code;
    {
        std::lock_guard<std::mutex> g(rk_sys.lock);
        rk_sys.binds.clear();
    }
    vi_teardown();
    vpss_teardown();
    venc_teardown();
    std::lock_guard<std::mutex> g(rk_sys.lock);
    rk_sys.ready = false;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_SYS_Bind(const MPP_CHN_S *src, const MPP_CHN_S *dst)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_Bind"))
        return code;
    if (!src || !dst)
        return RK_ERR_DEF(RK_ID_SYS, RK_EC_NULL_PTR);
    if (sys_ready())
        return RK_ERR_DEF(RK_ID_SYS, RK_EC_NOTREADY);
    if (!sys_chn_exists(*src) || !sys_chn_exists(*dst))
        return RK_ERR_DEF(RK_ID_SYS, RK_EC_UNEXIST);
    std::lock_guard<std::mutex> g(rk_sys.lock);
    for (const sys_bind &b : rk_sys.binds)
        if (sys_same(b.src, *src))
            return RK_ERR_DEF(RK_ID_SYS, RK_EC_EXIST);
    rk_sys.binds.push_back({*src, *dst});
    return RK_SUCCESS;
}

RK_S32 RK_MPI_SYS_UnBind(const MPP_CHN_S *src, const MPP_CHN_S *dst)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_SYS_UnBind"))
        return code;
    if (!src || !dst)
        return RK_ERR_DEF(RK_ID_SYS, RK_EC_NULL_PTR);
    std::lock_guard<std::mutex> g(rk_sys.lock);
    for (size_t i = 0; i < rk_sys.binds.size(); i++) {
        if (sys_same(rk_sys.binds[i].src, *src) && sys_same(rk_sys.binds[i].dst, *dst)) {
            rk_sys.binds.erase(rk_sys.binds.begin() + (long)i);
            return RK_SUCCESS;
        }
    }
    return RK_ERR_DEF(RK_ID_SYS, RK_EC_UNEXIST);
}

int sys_is_bound(const MPP_CHN_S &src)
{
    std::lock_guard<std::mutex> g(rk_sys.lock);
    for (const sys_bind &b : rk_sys.binds)
        if (sys_same(b.src, src))
            return 1;
    return 0;
}

int sys_bind_count()
{
    std::lock_guard<std::mutex> g(rk_sys.lock);
    return (int)rk_sys.binds.size();
}

int sys_has_bind(MOD_ID_E src_mod, MOD_ID_E dst_mod)
{
    std::lock_guard<std::mutex> g(rk_sys.lock);
    for (const sys_bind &b : rk_sys.binds)
        if (b.src.enModId == src_mod && b.dst.enModId == dst_mod)
            return 1;
    return 0;
}

// The channel bound to src (the last binding made); false when there is none.
static bool sys_bound_dst(const MPP_CHN_S &src, MPP_CHN_S *dst)
{
    std::lock_guard<std::mutex> g(rk_sys.lock);
    const sys_bind *found = nullptr;
    for (const sys_bind &b : rk_sys.binds)
        if (sys_same(b.src, src))
            found = &b;
    if (found)
        *dst = found->dst;
    return found != nullptr;
}

bool sys_bound_to_resting_venc(const MPP_CHN_S &src)
{
    MPP_CHN_S dst;
    return sys_bound_dst(src, &dst) && dst.enModId == RK_ID_VENC && venc_rests(dst.s32ChnId);
}

void sys_deliver(const MPP_CHN_S &src, const VIDEO_FRAME_S &frame, bool blank)
{
    MPP_CHN_S dst;
    if (!sys_bound_dst(src, &dst))
        return;
    if (dst.enModId == RK_ID_VPSS)
        vpss_push(dst.s32DevId, frame);
    else if (dst.enModId == RK_ID_VENC)
        venc_push(dst.s32ChnId, frame, blank);
}

void rk_stub_state(rk_stub_state_t *st)
{
    *st = rk_stub_state_t{};
    st->sys_ready = sys_ready() == 0;
    vi_stub_state(st);
    vpss_stub_state(st);
    venc_stub_state(st);
    st->binds = sys_bind_count();
    st->bind_vi_vpss = sys_has_bind(RK_ID_VI, RK_ID_VPSS);
    st->bind_vpss_venc = sys_has_bind(RK_ID_VPSS, RK_ID_VENC);
}

void rk_stub_stats(rk_stub_stats_t *st)
{
    *st = rk_stub_stats_t{};
    vi_stub_stats(st);
    venc_stub_stats(st);
}

// libx265 keeps a few of its parameter strings and pool buffers until the process
// ends; the leak checker of sanitizer builds is told so.
extern "C" const char *__lsan_default_suppressions(void);
extern "C" const char *__lsan_default_suppressions(void)
{
    return "leak:libx265.so\n";
}
