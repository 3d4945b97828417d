// Player library stand-in: the player's thread reads packets (rkdemuxer), decodes
// them (VDEC channel), waits for each frame's time stamp and shows it as BGRA on the
// configured video-output channel; commands from other threads only change its
// state, and the thread reports each change through the caller's event callback.
#include "rkadk_player.h"

#include "rk_mpi.h"
#include "rk_mpi_vdec.h"
#include "rk_mpi_vo.h"
#include "rkdemuxer.h"
#include "stub_fail.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

enum { RKADK_VDEC_CHN = 0, RKADK_SEND_MS = 100 };

namespace {
enum rkadk_state { RKADK_IDLE, RKADK_PREPARED, RKADK_PLAYING, RKADK_PAUSED, RKADK_ENDED };

struct rkadk_player {
    RKADK_PLAYER_CFG_S cfg{};
    std::string path;
    std::mutex lock;
    std::condition_variable cv;
    rkadk_state state = RKADK_IDLE;
    bool quit = false;
    bool working = false; // the thread is using the source outside the lock
    bool stalled = false;
    bool vo_up = false;
    std::deque<RKADK_PLAYER_EVENT_E> events;
    int64_t seek_to = -1;
    // The source, owned by the thread while it works and by commands otherwise.
    rkdemuxer_handle_t dmx = nullptr;
    bool vdec_open = false;
    RKADK_U32 duration_ms = 0;
    int64_t position_ms = 0;
    int64_t skip_until_us = -1; // frames before this time stamp are decoded, not shown
    bool base_valid = false;
    std::chrono::steady_clock::time_point base_time;
    int64_t base_pts_us = 0;
    SwsContext *sws = nullptr;
    std::vector<uint8_t> bgra;
    std::thread thread;
};
}

// The common start of every call: an injected failure or hang, then the handle.
static RKADK_S32 rkadk_enter(const char *call, RKADK_MW_PTR p)
{
    if (int code = stub_fail_take(call)) {
        if (code == RKADK_STUB_HANG)
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(60));
        return code;
    }
    return p ? 0 : -1;
}

RKADK_S32 RKADK_MPI_SYS_Init(void)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_MPI_SYS_Init", (void *)1))
        return code;
    return RK_MPI_SYS_Init();
}

RKADK_S32 RKADK_MPI_SYS_Exit(void)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_MPI_SYS_Exit", (void *)1))
        return code;
    return RK_MPI_SYS_Exit();
}

// Closes the source and the decoder; called with the thread not working.
static void rkadk_close_source(rkadk_player *p)
{
    if (p->vdec_open) {
        RK_MPI_VDEC_StopRecvStream(RKADK_VDEC_CHN);
        RK_MPI_VDEC_DestroyChn(RKADK_VDEC_CHN);
        p->vdec_open = false;
    }
    rkdemuxer_deinit(&p->dmx);
}

static void rkadk_show(rkadk_player *p, const VIDEO_FRAME_S &f)
{
    const RK_U8 *nv12 = (const RK_U8 *)RK_MPI_MB_Handle2VirAddr(f.pMbBlk);
    if (!nv12)
        return;
    const int w = (int)f.u32Width, h = (int)f.u32Height;
    p->sws = sws_getCachedContext(p->sws, w, h, AV_PIX_FMT_NV12, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                  nullptr, nullptr);
    if (!p->sws)
        return;
    p->bgra.resize((size_t)w * h * 4);
    const uint8_t *src[2] = {nv12, nv12 + (size_t)f.u32VirWidth * f.u32VirHeight};
    const int src_stride[2] = {(int)f.u32VirWidth, (int)f.u32VirWidth};
    uint8_t *dst[1] = {p->bgra.data()};
    const int dst_stride[1] = {w * 4};
    sws_scale(p->sws, src, src_stride, 0, h, dst, dst_stride);
    VIDEO_FRAME_INFO_S out;
    memset(&out, 0, sizeof out);
    MB_EXT_CONFIG_S ext = {p->bgra.data(), p->bgra.size(), nullptr, nullptr};
    if (RK_MPI_SYS_CreateMB(&out.stVFrame.pMbBlk, &ext) != RK_SUCCESS)
        return;
    out.stVFrame.u32Width = out.stVFrame.u32VirWidth = (RK_U32)w;
    out.stVFrame.u32Height = out.stVFrame.u32VirHeight = (RK_U32)h;
    out.stVFrame.enPixelFormat = RK_FMT_BGRA8888;
    out.stVFrame.u64PTS = f.u64PTS;
    const RKADK_PLAYER_VO_CFG_S &vo = p->cfg.stVoCfg;
    if (RK_MPI_VO_SendFrame((VO_LAYER)vo.u32VoLayer, (VO_CHN)vo.u32VoChn, &out, -1) == RK_SUCCESS)
        RK_MPI_VO_SetLayerFlush((VO_LAYER)vo.u32VoLayer);
    RK_MPI_SYS_Free(out.stVFrame.pMbBlk);
}

// One packet through the decoder: 1 with a frame in *f, 0 without, -1 at the end.
static int rkadk_decode_one(rkadk_player *p, VIDEO_FRAME_INFO_S *f)
{
    rkdemuxer_packet_t pkt;
    if (rkdemuxer_read_one_video_packet(p->dmx, &pkt) != 0 || pkt.size <= 0)
        return -1;
    MB_EXT_CONFIG_S ext = {(RK_U8 *)pkt.data, (RK_U64)pkt.size, nullptr, nullptr};
    VDEC_STREAM_S st;
    memset(&st, 0, sizeof st);
    st.u32Len = (RK_U32)pkt.size;
    st.u64PTS = (RK_U64)pkt.pts_us;
    st.bEndOfFrame = RK_TRUE;
    if (RK_MPI_SYS_CreateMB(&st.pMbBlk, &ext) != RK_SUCCESS)
        return 0;
    RK_MPI_VDEC_SendStream(RKADK_VDEC_CHN, &st, RKADK_SEND_MS);
    RK_MPI_SYS_Free(st.pMbBlk);
    return RK_MPI_VDEC_GetFrame(RKADK_VDEC_CHN, f, 0) == RK_SUCCESS ? 1 : 0;
}

// Plays one frame's worth with the lock held on entry and exit.
static void rkadk_step(rkadk_player *p, std::unique_lock<std::mutex> &g)
{
    p->working = true;
    g.unlock();
    VIDEO_FRAME_INFO_S f;
    int r = rkadk_decode_one(p, &f);
    g.lock();
    if (r < 0) {
        p->state = RKADK_ENDED;
        p->events.push_back(RKADK_PLAYER_EVENT_EOF);
    } else if (r > 0) {
        const int64_t pts = (int64_t)f.stVFrame.u64PTS;
        bool show = p->skip_until_us < 0 || pts >= p->skip_until_us;
        if (show) {
            p->skip_until_us = -1;
            if (int code = stub_fail_take("RKADK_PLAYER_frame")) {
                show = false;
                if (code == RKADK_STUB_STALL) {
                    p->stalled = true;
                } else {
                    p->state = RKADK_ENDED;
                    p->events.push_back(RKADK_PLAYER_EVENT_ERROR);
                }
            }
        }
        if (show) {
            if (!p->base_valid) {
                p->base_valid = true;
                p->base_time = std::chrono::steady_clock::now();
                p->base_pts_us = pts;
            }
            auto due = p->base_time + std::chrono::microseconds(pts - p->base_pts_us);
            p->cv.wait_until(g, due, [p] { return p->quit || p->state != RKADK_PLAYING || p->seek_to >= 0; });
            if (!p->quit && p->state == RKADK_PLAYING && p->seek_to < 0) {
                g.unlock();
                rkadk_show(p, f.stVFrame);
                g.lock();
                p->position_ms = pts / 1000;
            }
        }
        RK_MPI_VDEC_ReleaseFrame(RKADK_VDEC_CHN, &f);
    }
    p->working = false;
    p->cv.notify_all();
}

static void rkadk_seek_now(rkadk_player *p, std::unique_lock<std::mutex> &g)
{
    const int64_t target = p->seek_to;
    p->seek_to = -1;
    p->working = true;
    g.unlock();
    int r = rkdemuxer_seek(p->dmx, target);
    g.lock();
    p->working = false;
    if (r == 0) {
        p->skip_until_us = target * 1000;
        p->base_valid = false;
        p->position_ms = target;
        if (p->state == RKADK_ENDED)
            p->state = RKADK_PLAYING;
    }
    p->events.push_back(r == 0 ? RKADK_PLAYER_EVENT_SEEK_END : RKADK_PLAYER_EVENT_ERROR);
    p->cv.notify_all();
}

static void rkadk_thread(rkadk_player *p)
{
    std::unique_lock<std::mutex> g(p->lock);
    while (!p->quit) {
        if (!p->events.empty()) {
            RKADK_PLAYER_EVENT_E ev = p->events.front();
            p->events.pop_front();
            RKADK_PLAYER_EVENT_FN cb = p->cfg.pfnPlayerCallback;
            g.unlock();
            if (cb)
                cb(p, ev, nullptr);
            g.lock();
        } else if (p->seek_to >= 0 && p->dmx && p->state != RKADK_IDLE) {
            rkadk_seek_now(p, g);
        } else if (p->state == RKADK_PLAYING && p->dmx && !p->stalled) {
            rkadk_step(p, g);
        } else {
            p->cv.wait(g);
        }
    }
}

RKADK_S32 RKADK_PLAYER_Create(RKADK_MW_PTR *pp, const RKADK_PLAYER_CFG_S *cfg)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_Create", pp))
        return code;
    if (!cfg || !cfg->bEnableVideo || cfg->bEnableAudio)
        return -1;
    rkadk_player *p = new rkadk_player;
    p->cfg = *cfg;
    if (p->cfg.stVdecCfg.u32FrameBufCnt < 3)
        p->cfg.stVdecCfg.u32FrameBufCnt = 3;
    p->thread = std::thread(rkadk_thread, p);
    *pp = p;
    return 0;
}

RKADK_S32 RKADK_PLAYER_SetDataSource(RKADK_MW_PTR pp, const char *path)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_SetDataSource", pp))
        return code;
    rkadk_player *p = (rkadk_player *)pp;
    if (!path)
        return -1;
    std::lock_guard<std::mutex> g(p->lock);
    if (p->state != RKADK_IDLE)
        return -1;
    p->path = path;
    return 0;
}

static int rkadk_vo_up(rkadk_player *p)
{
    const RKADK_PLAYER_VO_CFG_S &c = p->cfg.stVoCfg;
    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof pub);
    pub.enIntfSync = c.enIntfSync;
    VO_VIDEO_LAYER_ATTR_S layer;
    memset(&layer, 0, sizeof layer);
    layer.stDispRect = {(RK_S32)c.u32DispX, (RK_S32)c.u32DispY, c.u32DispWidth, c.u32DispHeight};
    layer.stImageSize = {c.u32ImgWidth, c.u32ImgHeight};
    layer.enPixFormat = RK_FMT_BGRA8888;
    VO_CHN_ATTR_S chn;
    memset(&chn, 0, sizeof chn);
    chn.stRect = layer.stDispRect;
    chn.u32FgAlpha = 255;
    chn.enRotation = (ROTATION_E)(c.u32Rotation & 3);
    chn.enMirror = (MIRROR_E)((c.bMirror ? MIRROR_HORIZONTAL : 0) | (c.bFlip ? MIRROR_VERTICAL : 0));
    const VO_LAYER l = (VO_LAYER)c.u32VoLayer;
    if (RK_MPI_VO_SetPubAttr((VO_DEV)c.u32VoDev, &pub) || RK_MPI_VO_Enable((VO_DEV)c.u32VoDev) ||
        RK_MPI_VO_BindLayer(l, (VO_DEV)c.u32VoDev, (VO_LAYER_MODE_E)c.enVoLayerMode) ||
        RK_MPI_VO_SetLayerAttr(l, &layer) || RK_MPI_VO_SetLayerDispBufLen(l, c.u32DispBufLen) ||
        RK_MPI_VO_EnableLayer(l) || RK_MPI_VO_SetChnAttr(l, (VO_CHN)c.u32VoChn, &chn) ||
        RK_MPI_VO_EnableChn(l, (VO_CHN)c.u32VoChn))
        return -1;
    return 0;
}

RKADK_S32 RKADK_PLAYER_Prepare(RKADK_MW_PTR pp)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_Prepare", pp))
        return code;
    rkadk_player *p = (rkadk_player *)pp;
    std::lock_guard<std::mutex> g(p->lock);
    if (p->state != RKADK_IDLE || p->path.empty())
        return -1;
    rkdemuxer_param_t par;
    if (rkdemuxer_init(&p->dmx, p->path.c_str(), 1, 0) || rkdemuxer_get_param(p->dmx, &par) ||
        rkdemuxer_read_packet_start(p->dmx)) {
        rkadk_close_source(p);
        return -1;
    }
    VDEC_PIC_BUF_ATTR_S pic = {strcmp(par.video_codec, "H.265") == 0 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC,
                               (RK_U32)par.video_width, (RK_U32)par.video_height, RK_FMT_YUV420SP};
    MB_PIC_CAL_S cal;
    VDEC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.enType = pic.enCodecType;
    attr.enMode = VIDEO_MODE_FRAME;
    attr.u32PicWidth = pic.u32Width;
    attr.u32PicHeight = pic.u32Height;
    attr.u32StreamBufSize = pic.u32Width * pic.u32Height;
    attr.u32FrameBufCnt = p->cfg.stVdecCfg.u32FrameBufCnt;
    attr.u32StreamBufCnt = p->cfg.stVdecCfg.u32StreamBufCnt;
    if (RK_MPI_CAL_VDEC_GetPicBufferSize(&pic, &cal) == RK_SUCCESS) {
        attr.u32FrameBufSize = cal.u32MBSize;
        p->vdec_open = RK_MPI_VDEC_CreateChn(RKADK_VDEC_CHN, &attr) == RK_SUCCESS;
        if (p->vdec_open && RK_MPI_VDEC_StartRecvStream(RKADK_VDEC_CHN) != RK_SUCCESS) {
            RK_MPI_VDEC_DestroyChn(RKADK_VDEC_CHN);
            p->vdec_open = false;
        }
    }
    if (!p->vdec_open || (p->cfg.stVoCfg.bSetUpVo && !p->vo_up && rkadk_vo_up(p))) {
        rkadk_close_source(p);
        return -1;
    }
    p->vo_up = p->vo_up || p->cfg.stVoCfg.bSetUpVo;
    p->duration_ms = par.duration_ms > 0 ? (RKADK_U32)par.duration_ms : 0;
    p->position_ms = 0;
    p->skip_until_us = -1;
    p->base_valid = false;
    p->stalled = false;
    p->state = RKADK_PREPARED;
    p->cv.notify_all();
    return 0;
}

static RKADK_S32 rkadk_set_playing(const char *call, RKADK_MW_PTR pp, bool play)
{
    if (RKADK_S32 code = rkadk_enter(call, pp))
        return code;
    rkadk_player *p = (rkadk_player *)pp;
    std::lock_guard<std::mutex> g(p->lock);
    if (play ? (p->state != RKADK_PREPARED && p->state != RKADK_PAUSED) : p->state != RKADK_PLAYING)
        return -1;
    p->state = play ? RKADK_PLAYING : RKADK_PAUSED;
    p->base_valid = false;
    p->events.push_back(play ? RKADK_PLAYER_EVENT_STARTED : RKADK_PLAYER_EVENT_PAUSED);
    p->cv.notify_all();
    return 0;
}

RKADK_S32 RKADK_PLAYER_Play(RKADK_MW_PTR pp)
{
    return rkadk_set_playing("RKADK_PLAYER_Play", pp, true);
}

RKADK_S32 RKADK_PLAYER_Pause(RKADK_MW_PTR pp)
{
    return rkadk_set_playing("RKADK_PLAYER_Pause", pp, false);
}

// Back to no source, with the thread out of the way.
static void rkadk_stop_locked(rkadk_player *p, std::unique_lock<std::mutex> &g)
{
    p->state = RKADK_IDLE;
    p->seek_to = -1;
    p->cv.notify_all();
    p->cv.wait(g, [p] { return !p->working; });
    rkadk_close_source(p);
}

RKADK_S32 RKADK_PLAYER_Stop(RKADK_MW_PTR pp)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_Stop", pp))
        return code;
    rkadk_player *p = (rkadk_player *)pp;
    std::unique_lock<std::mutex> g(p->lock);
    rkadk_stop_locked(p, g);
    return 0;
}

RKADK_S32 RKADK_PLAYER_Seek(RKADK_MW_PTR pp, RKADK_S64 ms)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_Seek", pp))
        return code;
    rkadk_player *p = (rkadk_player *)pp;
    std::lock_guard<std::mutex> g(p->lock);
    if (p->state == RKADK_IDLE || ms < 0)
        return -1;
    p->seek_to = ms;
    p->cv.notify_all();
    return 0;
}

RKADK_S32 RKADK_PLAYER_GetDuration(RKADK_MW_PTR pp, RKADK_U32 *duration)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_GetDuration", pp))
        return code;
    if (!duration)
        return -1;
    rkadk_player *p = (rkadk_player *)pp;
    std::lock_guard<std::mutex> g(p->lock);
    *duration = p->duration_ms;
    return 0;
}

RKADK_S32 RKADK_PLAYER_GetCurrentPosition(RKADK_MW_PTR pp, RKADK_S64 *ms)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_GetCurrentPosition", pp))
        return code;
    if (!ms)
        return -1;
    rkadk_player *p = (rkadk_player *)pp;
    std::lock_guard<std::mutex> g(p->lock);
    *ms = p->position_ms;
    return 0;
}

RKADK_S32 RKADK_PLAYER_Destroy(RKADK_MW_PTR pp)
{
    if (RKADK_S32 code = rkadk_enter("RKADK_PLAYER_Destroy", pp))
        return code;
    rkadk_player *p = (rkadk_player *)pp;
    {
        std::unique_lock<std::mutex> g(p->lock);
        rkadk_stop_locked(p, g);
        p->quit = true;
        p->cv.notify_all();
    }
    p->thread.join();
    if (p->vo_up) {
        const RKADK_PLAYER_VO_CFG_S &c = p->cfg.stVoCfg;
        RK_MPI_VO_DisableChn((VO_LAYER)c.u32VoLayer, (VO_CHN)c.u32VoChn);
        RK_MPI_VO_DisableLayer((VO_LAYER)c.u32VoLayer);
        RK_MPI_VO_UnBindLayer((VO_LAYER)c.u32VoLayer, (VO_DEV)c.u32VoDev);
        RK_MPI_VO_Disable((VO_DEV)c.u32VoDev);
    }
    sws_freeContext(p->sws);
    delete p;
    return 0;
}
