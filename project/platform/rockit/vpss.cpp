// Scaler groups of the stand-in: a started group converts and scales each frame
// it is given (swscale) into its channels' buffers, for the bound encoder and for
// callers of GetChnFrame.
#include "rk_internal.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

enum { VPSS_CHNS = 4, VPSS_MAX_SIDE = 4096 };

namespace {
struct vpss_chn {
    VPSS_CHN_ATTR_S attr{};
    bool attr_set = false;
    bool enabled = false;
    std::shared_ptr<mb_pool> pool;
    SwsContext *sws = nullptr;
    std::deque<VIDEO_FRAME_S> ready; // frames for GetChnFrame callers
    int waiters = 0;
};
struct vpss_grp {
    VPSS_GRP id = 0;
    VPSS_GRP_ATTR_S attr{};
    bool started = false;
    std::mutex lock;
    std::condition_variable frame_cv;
    vpss_chn chn[VPSS_CHNS];
};
}

static struct {
    std::mutex lock;
    std::map<int, std::shared_ptr<vpss_grp>> grps;
} rk_vpss;

static std::shared_ptr<vpss_grp> vpss_find(VPSS_GRP grp)
{
    std::lock_guard<std::mutex> g(rk_vpss.lock);
    auto it = rk_vpss.grps.find(grp);
    return it == rk_vpss.grps.end() ? nullptr : it->second;
}

// The common start of a call on a channel of an existing group: an injected
// failure, the channel number, the group.
static RK_S32 vpss_enter(const char *call, VPSS_GRP grp, VPSS_CHN chn, std::shared_ptr<vpss_grp> &p)
{
    if (RK_S32 code = RK_STUB_FAIL(call))
        return code;
    if (chn < 0 || chn >= VPSS_CHNS)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_INVALID_CHNID);
    p = vpss_find(grp);
    return p ? RK_SUCCESS : RK_ERR_DEF(RK_ID_VPSS, RK_EC_UNEXIST);
}

static void vpss_chn_clear(vpss_chn &c)
{
    for (VIDEO_FRAME_S &f : c.ready)
        mb_unref(f.pMbBlk);
    c.ready.clear();
    if (c.pool)
        mb_pool_close(c.pool);
    c.pool.reset();
    sws_freeContext(c.sws);
    c.sws = nullptr;
    c.enabled = false;
}

RK_S32 RK_MPI_VPSS_CreateGrp(VPSS_GRP grp, const VPSS_GRP_ATTR_S *attr)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_CreateGrp"))
        return code;
    if (!attr)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NULL_PTR);
    if (sys_ready())
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOTREADY);
    if (grp < 0 || grp > 15)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_INVALID_CHNID);
    if (attr->u32MaxW == 0 || attr->u32MaxH == 0 || attr->u32MaxW > VPSS_MAX_SIDE || attr->u32MaxH > VPSS_MAX_SIDE)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_ILLEGAL_PARAM);
    if (attr->enPixelFormat != RK_FMT_RGB888 && attr->enPixelFormat != RK_FMT_YUV420SP)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOT_SUPPORT);
    std::lock_guard<std::mutex> g(rk_vpss.lock);
    if (rk_vpss.grps.count(grp))
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_EXIST);
    auto p = std::make_shared<vpss_grp>();
    p->id = grp;
    p->attr = *attr;
    rk_vpss.grps[grp] = p;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VPSS_DestroyGrp(VPSS_GRP grp)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_DestroyGrp"))
        return code;
    std::shared_ptr<vpss_grp> p;
    {
        std::lock_guard<std::mutex> g(rk_vpss.lock);
        auto it = rk_vpss.grps.find(grp);
        if (it == rk_vpss.grps.end())
            return RK_ERR_DEF(RK_ID_VPSS, RK_EC_UNEXIST);
        p = it->second;
        rk_vpss.grps.erase(it);
    }
    std::lock_guard<std::mutex> g(p->lock);
    p->started = false;
    for (vpss_chn &c : p->chn)
        vpss_chn_clear(c);
    p->frame_cv.notify_all();
    return RK_SUCCESS;
}

static RK_S32 vpss_set_started(VPSS_GRP grp, bool on)
{
    auto p = vpss_find(grp);
    if (!p)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_UNEXIST);
    std::lock_guard<std::mutex> g(p->lock);
    p->started = on;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VPSS_StartGrp(VPSS_GRP grp)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_StartGrp"))
        return code;
    return vpss_set_started(grp, true);
}

RK_S32 RK_MPI_VPSS_StopGrp(VPSS_GRP grp)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_StopGrp"))
        return code;
    return vpss_set_started(grp, false);
}

RK_S32 RK_MPI_VPSS_SetChnAttr(VPSS_GRP grp, VPSS_CHN chn, const VPSS_CHN_ATTR_S *attr)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_SetChnAttr"))
        return code;
    if (!attr)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NULL_PTR);
    if (chn < 0 || chn >= VPSS_CHNS)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_INVALID_CHNID);
    if (attr->u32Width == 0 || attr->u32Height == 0 || attr->u32Width > VPSS_MAX_SIDE ||
        attr->u32Height > VPSS_MAX_SIDE || (attr->u32Width | attr->u32Height) & 1)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_ILLEGAL_PARAM);
    if (attr->enPixelFormat != RK_FMT_YUV420SP)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOT_SUPPORT);
    auto p = vpss_find(grp);
    if (!p)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_UNEXIST);
    std::lock_guard<std::mutex> g(p->lock);
    if (p->chn[chn].enabled)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOT_PERM);
    p->chn[chn].attr = *attr;
    p->chn[chn].attr_set = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VPSS_EnableChn(VPSS_GRP grp, VPSS_CHN chn)
{
    std::shared_ptr<vpss_grp> p;
    if (RK_S32 ret = vpss_enter("RK_MPI_VPSS_EnableChn", grp, chn, p))
        return ret;
    std::lock_guard<std::mutex> g(p->lock);
    vpss_chn &c = p->chn[chn];
    if (!c.attr_set)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOT_CONFIG);
    if (c.enabled)
        return RK_SUCCESS;
    int bufs = c.attr.u32FrameBufCnt ? (int)c.attr.u32FrameBufCnt : 1;
    c.pool = mb_pool_create((size_t)c.attr.u32Width * c.attr.u32Height * 3 / 2, bufs);
    if (!c.pool)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOMEM);
    c.enabled = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VPSS_DisableChn(VPSS_GRP grp, VPSS_CHN chn)
{
    std::shared_ptr<vpss_grp> p;
    if (RK_S32 ret = vpss_enter("RK_MPI_VPSS_DisableChn", grp, chn, p))
        return ret;
    std::lock_guard<std::mutex> g(p->lock);
    vpss_chn_clear(p->chn[chn]);
    p->frame_cv.notify_all();
    return RK_SUCCESS;
}

// Converts one input frame into a buffer of the channel (blank: takes the buffer
// without making its pixels); false when none is free.
static bool vpss_convert(vpss_chn &c, const VPSS_GRP_ATTR_S &ga, const VIDEO_FRAME_S &in, VIDEO_FRAME_S &out,
                         bool blank)
{
    MB_BLK blk = mb_pool_get(c.pool);
    if (!blk)
        return false;
    const int dw = (int)c.attr.u32Width, dh = (int)c.attr.u32Height;
    out = in;
    out.pMbBlk = blk;
    out.u32Width = out.u32VirWidth = (RK_U32)dw;
    out.u32Height = out.u32VirHeight = (RK_U32)dh;
    out.enPixelFormat = RK_FMT_YUV420SP;
    if (blank)
        return true;
    const bool rgb = ga.enPixelFormat == RK_FMT_RGB888;
    c.sws = sws_getCachedContext(c.sws, (int)in.u32Width, (int)in.u32Height, rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_NV12,
                                 dw, dh, AV_PIX_FMT_NV12, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!c.sws) {
        mb_unref(blk);
        return false;
    }
    const RK_U8 *src = (const RK_U8 *)mb_vir(in.pMbBlk);
    const RK_U8 *src_planes[2] = {src, src + (size_t)in.u32VirWidth * in.u32VirHeight};
    int src_lines[2] = {(int)in.u32VirWidth * (rgb ? 3 : 1), (int)in.u32VirWidth};
    RK_U8 *dst = (RK_U8 *)mb_vir(blk);
    RK_U8 *dst_planes[2] = {dst, dst + (size_t)dw * dh};
    int dst_lines[2] = {dw, dw};
    sws_scale(c.sws, src_planes, src_lines, 0, (int)in.u32Height, dst_planes, dst_lines);
    return true;
}

void vpss_push(VPSS_GRP grp, const VIDEO_FRAME_S &frame)
{
    auto p = vpss_find(grp);
    if (!p)
        return;
    for (int i = 0; i < VPSS_CHNS; i++) {
        const MPP_CHN_S self = {RK_ID_VPSS, grp, i};
        VIDEO_FRAME_S out;
        bool bound = sys_is_bound(self);
        bool resting = bound && sys_bound_to_resting_venc(self), blank = false;
        {
            std::lock_guard<std::mutex> g(p->lock);
            vpss_chn &c = p->chn[i];
            if (!p->started || !c.enabled)
                continue;
            size_t keep = c.attr.u32Depth > 0 ? c.attr.u32Depth : (size_t)c.waiters;
            if (!bound && keep == 0)
                continue;
            // Nobody looks at the pixels of a frame for a resting encoder.
            blank = keep == 0 && resting;
            if (!vpss_convert(c, p->attr, frame, out, blank))
                continue;
            if (keep > 0) {
                mb_ref(out.pMbBlk);
                c.ready.push_back(out);
                while (c.ready.size() > keep) {
                    mb_unref(c.ready.front().pMbBlk);
                    c.ready.pop_front();
                }
                p->frame_cv.notify_all();
            }
        }
        if (bound)
            sys_deliver(self, out, blank);
        mb_unref(out.pMbBlk);
    }
}

RK_S32 RK_MPI_VPSS_GetChnFrame(VPSS_GRP grp, VPSS_CHN chn, VIDEO_FRAME_INFO_S *frame, RK_S32 ms)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_GetChnFrame"))
        return code;
    if (!frame)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NULL_PTR);
    if (chn < 0 || chn >= VPSS_CHNS)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_INVALID_CHNID);
    auto p = vpss_find(grp);
    if (!p)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_UNEXIST);
    std::unique_lock<std::mutex> l(p->lock);
    vpss_chn &c = p->chn[chn];
    if (!c.enabled)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NOT_PERM);
    c.waiters++;
    auto have = [&] { return !c.ready.empty() || !c.enabled; };
    if (ms < 0)
        p->frame_cv.wait(l, have);
    else
        p->frame_cv.wait_for(l, std::chrono::milliseconds(ms), have);
    c.waiters--;
    if (c.ready.empty())
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_BUF_EMPTY);
    frame->stVFrame = c.ready.front();
    c.ready.pop_front();
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VPSS_ReleaseChnFrame(VPSS_GRP, VPSS_CHN, const VIDEO_FRAME_INFO_S *frame)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VPSS_ReleaseChnFrame"))
        return code;
    if (!frame || !frame->stVFrame.pMbBlk)
        return RK_ERR_DEF(RK_ID_VPSS, RK_EC_NULL_PTR);
    mb_unref(frame->stVFrame.pMbBlk);
    return RK_SUCCESS;
}

bool vpss_grp_exists(VPSS_GRP grp)
{
    return vpss_find(grp) != nullptr;
}

void vpss_teardown()
{
    std::map<int, std::shared_ptr<vpss_grp>> grps;
    {
        std::lock_guard<std::mutex> g(rk_vpss.lock);
        grps.swap(rk_vpss.grps);
    }
    for (auto &it : grps) {
        std::lock_guard<std::mutex> g(it.second->lock);
        it.second->started = false;
        for (vpss_chn &c : it.second->chn)
            vpss_chn_clear(c);
        it.second->frame_cv.notify_all();
    }
}

void vpss_stub_state(rk_stub_state_t *st)
{
    auto p = vpss_find(0);
    if (!p)
        return;
    std::lock_guard<std::mutex> g(p->lock);
    st->vpss_created = 1;
    st->vpss_chn_attr_set = p->chn[0].attr_set;
    st->vpss_chn_enabled = p->chn[0].enabled;
    st->vpss_started = p->started;
}
