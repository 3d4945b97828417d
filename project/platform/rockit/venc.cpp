// Encoder channels of the stand-in: each receiving channel encodes its NV12 frames
// on its own thread (libx264 or libx265 through libavcodec) into packs of one
// access unit each, held in a stream buffer of limited count and size. The bound
// chain runs all the time, as on the device, but its frames are encoded only while
// a muxer has a stream open, or after the start or an IDR request until one opens
// (at most two GOPs): otherwise each becomes a small filler-data P pack, so that the
// chain costs little at rest. The first real frame after a rest is an IDR frame.
#include "rk_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string.h>
#include <thread>

// libx265 runs a frame's rows in parallel but stays far below 60 frames a second on
// one frame at a time: the bound chain's encoder works on two frames at once on a pool
// of twelve threads. That holds the latest frame back until the next arrives, so frames
// sent one by one go through a second encoder that answers each at once.
enum { VENC_CHNS = 16, VENC_INPUT_DEPTH = 2, VENC_THREADS = 4, VENC_H265_POOL = 12, VENC_H265_FRAME_THREADS = 2,
       VENC_MAX_SIDE = 4096 };

namespace {
struct venc_in {
    VIDEO_FRAME_S frame;
    bool bound; // came through a binding (else RK_MPI_VENC_SendFrame)
    bool blank; // its pixels were not made
};

struct venc_chn {
    VENC_CHN id = 0;
    VENC_CHN_ATTR_S attr{};
    VENC_RC_PARAM_S rc{};
    bool ref_share = false;
    std::mutex lock;
    std::condition_variable in_cv, out_cv;
    std::deque<venc_in> in;
    std::deque<VENC_PACK_S> out;
    RK_U32 held = 0;       // packs fetched and not yet released
    RK_U64 buffered = 0;   // bytes of queued and held packs
    bool receiving = false;
    bool destroyed = false;
    bool stop = false;
    long recv_left = -1;
    bool idr = false;
    bool resting = false;  // the last pack was a placeholder
    RK_U32 awake = 0;      // bound frames still encoded while no stream is open
    RK_U32 seq = 0;
    std::thread thread;
    AVCodecContext *ctx = nullptr; // used by the channel's thread only while it runs
    AVCodecContext *ctx_bound = nullptr; // H.265 with frames in flight, opened at the first bound frame
    AVFrame *planar = nullptr;     // YUV420P copy for libx265
};
}

static struct {
    std::mutex lock;
    std::map<int, std::shared_ptr<venc_chn>> chns;
    std::atomic<unsigned long long> encoded{0}, dropped_input{0}, dropped_stream{0};
    std::atomic<int> streams{0}; // muxer streams open in this process
} rk_venc;

void rk_stub_stream_open(void)
{
    rk_venc.streams++;
}

void rk_stub_stream_close(void)
{
    if (rk_venc.streams > 0)
        rk_venc.streams--;
}

static std::shared_ptr<venc_chn> venc_find(VENC_CHN chn)
{
    std::lock_guard<std::mutex> g(rk_venc.lock);
    auto it = rk_venc.chns.find(chn);
    return it == rk_venc.chns.end() ? nullptr : it->second;
}

// The common start of a call on an existing channel: an injected failure, the
// channel itself, then the argument (arg null: a missing argument).
static RK_S32 venc_enter(const char *call, VENC_CHN chn, const void *arg, std::shared_ptr<venc_chn> &c)
{
    if (RK_S32 code = RK_STUB_FAIL(call))
        return code;
    c = venc_find(chn);
    if (!c)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_UNEXIST);
    return arg ? RK_SUCCESS : RK_ERR_DEF(RK_ID_VENC, RK_EC_NULL_PTR);
}

static bool venc_is_h265(const venc_chn &c)
{
    return c.attr.stVencAttr.enType == RK_VIDEO_ID_HEVC;
}

static const VENC_VBR_S &venc_vbr(const venc_chn &c)
{
    return venc_is_h265(c) ? c.attr.stRcAttr.stH265Vbr : c.attr.stRcAttr.stH264Vbr;
}

static const VENC_QP_RANGE_S &venc_qp(const venc_chn &c)
{
    return venc_is_h265(c) ? c.rc.stParamH265 : c.rc.stParamH264;
}

// Sets the frames encoded for real after the start or an IDR request (channel locked).
static void venc_wake(venc_chn &c)
{
    c.awake = 2 * venc_vbr(c).u32Gop;
}

bool venc_rests(VENC_CHN chn)
{
    auto c = venc_find(chn);
    if (!c)
        return false;
    std::lock_guard<std::mutex> g(c->lock);
    return rk_venc.streams == 0 && c->awake == 0 && !c->idr;
}

static RK_S32 venc_check_attr(const VENC_CHN_ATTR_S *a)
{
    const VENC_ATTR_S &v = a->stVencAttr;
    bool h264 = v.enType == RK_VIDEO_ID_AVC, h265 = v.enType == RK_VIDEO_ID_HEVC;
    if (!h264 && !h265)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_SUPPORT);
    if ((h264 && a->stRcAttr.enRcMode != VENC_RC_MODE_H264VBR) || (h265 && a->stRcAttr.enRcMode != VENC_RC_MODE_H265VBR))
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_SUPPORT);
    if (v.enPixelFormat != RK_FMT_YUV420SP)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_SUPPORT);
    const VENC_VBR_S &r = h265 ? a->stRcAttr.stH265Vbr : a->stRcAttr.stH264Vbr;
    if (v.u32PicWidth == 0 || v.u32PicHeight == 0 || (v.u32PicWidth | v.u32PicHeight) & 1 ||
        v.u32PicWidth > v.u32MaxPicWidth || v.u32PicHeight > v.u32MaxPicHeight || v.u32MaxPicWidth > VENC_MAX_SIDE ||
        v.u32MaxPicHeight > VENC_MAX_SIDE || v.u32VirWidth < v.u32PicWidth || v.u32VirHeight < v.u32PicHeight ||
        v.u32BufSize == 0 || v.u32StreamBufCnt == 0 || r.u32Gop == 0 || r.fr32DstFrameRateNum == 0 ||
        r.fr32DstFrameRateDen == 0 || r.u32BitRate == 0 || r.u32MaxBitRate < r.u32BitRate)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_ILLEGAL_PARAM);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_CreateChn(VENC_CHN chn, const VENC_CHN_ATTR_S *attr)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VENC_CreateChn"))
        return code;
    if (!attr)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NULL_PTR);
    if (sys_ready())
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOTREADY);
    if (chn < 0 || chn >= VENC_CHNS)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_INVALID_CHNID);
    if (RK_S32 bad = venc_check_attr(attr))
        return bad;
    auto c = std::make_shared<venc_chn>();
    c->id = chn;
    c->attr = *attr;
    c->rc.s32FirstFrameStartQp = -1;
    c->rc.stParamH264 = {8, 51, 8, 51};
    std::lock_guard<std::mutex> g(rk_venc.lock);
    if (rk_venc.chns.count(chn))
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_EXIST);
    rk_venc.chns[chn] = c;
    return RK_SUCCESS;
}

// Opens an encoder with the channel's attributes and rate-control parameters into
// *out; pipelined: H.265 with several frames in flight.
static int venc_open(venc_chn &c, bool pipelined, AVCodecContext **out)
{
    const bool h265 = venc_is_h265(c);
    const AVCodec *codec = avcodec_find_encoder_by_name(h265 ? "libx265" : "libx264");
    if (!codec)
        return -1;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return -1;
    const VENC_ATTR_S &v = c.attr.stVencAttr;
    const VENC_VBR_S &r = venc_vbr(c);
    const VENC_QP_RANGE_S &qp = venc_qp(c);
    ctx->width = (int)v.u32PicWidth;
    ctx->height = (int)v.u32PicHeight;
    ctx->pix_fmt = h265 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    ctx->time_base = AVRational{1, 1000000};
    ctx->framerate = AVRational{(int)r.fr32DstFrameRateNum, (int)r.fr32DstFrameRateDen};
    ctx->gop_size = (int)r.u32Gop;
    ctx->max_b_frames = 0;
    ctx->bit_rate = (int64_t)r.u32BitRate * 1000;
    ctx->rc_max_rate = (int64_t)r.u32MaxBitRate * 1000;
    ctx->rc_buffer_size = (int)(r.u32MaxBitRate * 1000);
    ctx->qmin = (int)qp.u32MinQp;
    ctx->qmax = (int)qp.u32MaxQp;
    ctx->thread_count = VENC_THREADS;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "preset", "ultrafast", 0);
    av_dict_set(&opts, "tune", "zerolatency", 0);
    av_dict_set(&opts, "forced-idr", "1", 0);
    char params[160];
    if (h265) {
        snprintf(params, sizeof params,
                 "scenecut=0:open-gop=0:repeat-headers=1:info=0:log-level=error:pools=%d:frame-threads=%d:qpmin=%u:qpmax=%u",
                 VENC_H265_POOL, pipelined ? VENC_H265_FRAME_THREADS : 1, qp.u32MinQp, qp.u32MaxQp);
        av_dict_set(&opts, "x265-params", params, 0);
    } else {
        av_dict_set(&opts, "x264-params", "scenecut=0", 0);
    }
    int ret = avcodec_open2(ctx, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        avcodec_free_context(&ctx);
        return -1;
    }
    if (h265 && !c.planar) {
        c.planar = av_frame_alloc();
        c.planar->format = AV_PIX_FMT_YUV420P;
        c.planar->width = ctx->width;
        c.planar->height = ctx->height;
        if (av_frame_get_buffer(c.planar, 0) < 0) {
            av_frame_free(&c.planar);
            avcodec_free_context(&ctx);
            return -1;
        }
    }
    *out = ctx;
    return 0;
}

static void venc_close(venc_chn &c)
{
    avcodec_free_context(&c.ctx);
    avcodec_free_context(&c.ctx_bound);
    av_frame_free(&c.planar);
}

static void venc_free_mb(void *opaque, uint8_t *)
{
    mb_unref((MB_BLK)opaque);
}

// The encoder's input for one NV12 frame: the block itself (libx264 takes NV12) or
// a planar copy (libx265).
static AVFrame *venc_input(venc_chn &c, const VIDEO_FRAME_S &f)
{
    const RK_U8 *y = (const RK_U8 *)mb_vir(f.pMbBlk);
    const RK_U8 *uv = y + (size_t)f.u32VirWidth * f.u32VirHeight;
    const int w = c.ctx->width, h = c.ctx->height, stride = (int)f.u32VirWidth;
    AVFrame *fr = nullptr;
    if (c.planar) {
        if (av_frame_make_writable(c.planar) < 0)
            return nullptr;
        for (int row = 0; row < h; row++)
            memcpy(c.planar->data[0] + (size_t)row * c.planar->linesize[0], y + (size_t)row * stride, (size_t)w);
        for (int row = 0; row < h / 2; row++) {
            const RK_U8 *s = uv + (size_t)row * stride;
            RK_U8 *u = c.planar->data[1] + (size_t)row * c.planar->linesize[1];
            RK_U8 *v = c.planar->data[2] + (size_t)row * c.planar->linesize[2];
            for (int x = 0; x < w / 2; x++) {
                u[x] = s[2 * x];
                v[x] = s[2 * x + 1];
            }
        }
        fr = av_frame_clone(c.planar);
    } else {
        fr = av_frame_alloc();
        if (!fr)
            return nullptr;
        mb_ref(f.pMbBlk);
        fr->buf[0] = av_buffer_create((uint8_t *)y, (int)mb_size(f.pMbBlk), venc_free_mb, f.pMbBlk, 0);
        if (!fr->buf[0]) {
            mb_unref(f.pMbBlk);
            av_frame_free(&fr);
            return nullptr;
        }
        fr->format = AV_PIX_FMT_NV12;
        fr->width = w;
        fr->height = h;
        fr->data[0] = (uint8_t *)y;
        fr->data[1] = (uint8_t *)uv;
        fr->linesize[0] = fr->linesize[1] = stride;
    }
    return fr;
}

// Queues one access unit as a pack, unless the stream buffer is full.
static void venc_store(venc_chn &c, const uint8_t *data, size_t size, RK_U64 pts, bool key)
{
    MB_BLK blk = mb_alloc(size);
    if (!blk) {
        rk_venc.dropped_stream++;
        return;
    }
    memcpy(mb_vir(blk), data, size);
    VENC_PACK_S p{};
    p.pMbBlk = blk;
    p.u32Len = (RK_U32)size;
    p.u64PTS = pts;
    p.bFrameEnd = RK_TRUE;
    if (venc_is_h265(c))
        p.DataType.enH265EType = key ? H265E_NALU_IDRSLICE : H265E_NALU_PSLICE;
    else
        p.DataType.enH264EType = key ? H264E_NALU_IDRSLICE : H264E_NALU_PSLICE;
    std::lock_guard<std::mutex> g(c.lock);
    const VENC_ATTR_S &v = c.attr.stVencAttr;
    if (c.out.size() + c.held >= v.u32StreamBufCnt || c.buffered + p.u32Len > v.u32BufSize) {
        rk_venc.dropped_stream++;
        mb_unref(blk);
        return;
    }
    c.buffered += p.u32Len;
    c.out.push_back(p);
    c.out_cv.notify_all();
}

static void venc_encode(venc_chn &c, const VIDEO_FRAME_S &f, bool idr, bool bound)
{
    AVCodecContext *ctx = c.ctx;
    if (bound && venc_is_h265(c)) {
        if (!c.ctx_bound && venc_open(c, true, &c.ctx_bound)) {
            rk_venc.dropped_input++;
            return;
        }
        ctx = c.ctx_bound;
    }
    AVFrame *fr = venc_input(c, f);
    if (!fr) {
        rk_venc.dropped_input++;
        return;
    }
    fr->pts = (int64_t)f.u64PTS;
    fr->pict_type = idr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    int ret = avcodec_send_frame(ctx, fr);
    av_frame_free(&fr);
    if (ret < 0) {
        rk_venc.dropped_input++;
        return;
    }
    rk_venc.encoded++;
    AVPacket *pkt = av_packet_alloc();
    while (pkt && avcodec_receive_packet(ctx, pkt) == 0) {
        venc_store(c, pkt->data, (size_t)pkt->size, (RK_U64)pkt->pts, pkt->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

// A placeholder access unit: one filler-data NAL unit (H.264 type 12, H.265 type
// 38) that decoders skip, handed out as a P frame.
static void venc_placeholder(venc_chn &c, const VIDEO_FRAME_S &f)
{
    static const uint8_t h264[] = {0, 0, 0, 1, 0x0C, 0xFF, 0xFF, 0xFF, 0x80};
    static const uint8_t h265[] = {0, 0, 0, 1, 0x4C, 0x01, 0xFF, 0xFF, 0xFF, 0x80};
    if (venc_is_h265(c))
        venc_store(c, h265, sizeof h265, f.u64PTS, false);
    else
        venc_store(c, h264, sizeof h264, f.u64PTS, false);
}

static void venc_run(std::shared_ptr<venc_chn> c)
{
    for (;;) {
        venc_in in;
        bool idr, rest;
        {
            std::unique_lock<std::mutex> l(c->lock);
            c->in_cv.wait(l, [&] { return c->stop || !c->in.empty(); });
            if (c->stop)
                break;
            in = c->in.front();
            c->in.pop_front();
            const bool unseen = in.bound && rk_venc.streams == 0;
            rest = in.blank || (unseen && c->awake == 0 && !c->idr);
            if (!rest && unseen && c->awake > 0)
                c->awake--;
            idr = !rest && (c->idr || c->resting); // a stream begins with an IDR frame
            if (idr)
                c->idr = false;
            c->resting = rest;
            c->in_cv.notify_all();
        }
        if (rest)
            venc_placeholder(*c, in.frame);
        else
            venc_encode(*c, in.frame, idr, in.bound);
        mb_unref(in.frame.pMbBlk);
    }
}

// Stops the channel's thread; frames waiting for it are dropped.
static void venc_stop_thread(venc_chn &c)
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.receiving = false;
        c.stop = true;
        t = std::move(c.thread);
        for (venc_in &in : c.in)
            mb_unref(in.frame.pMbBlk);
        c.in.clear();
    }
    c.in_cv.notify_all();
    if (t.joinable())
        t.join();
}

static void venc_release(const std::shared_ptr<venc_chn> &c)
{
    venc_stop_thread(*c);
    std::lock_guard<std::mutex> g(c->lock);
    c->destroyed = true;
    for (VENC_PACK_S &p : c->out)
        mb_unref(p.pMbBlk);
    c->out.clear();
    venc_close(*c);
    c->out_cv.notify_all();
}

RK_S32 RK_MPI_VENC_DestroyChn(VENC_CHN chn)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VENC_DestroyChn"))
        return code;
    std::shared_ptr<venc_chn> c;
    {
        std::lock_guard<std::mutex> g(rk_venc.lock);
        auto it = rk_venc.chns.find(chn);
        if (it == rk_venc.chns.end())
            return RK_ERR_DEF(RK_ID_VENC, RK_EC_UNEXIST);
        c = it->second;
        rk_venc.chns.erase(it);
    }
    venc_release(c);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_GetRcParam(VENC_CHN chn, VENC_RC_PARAM_S *param)
{
    std::shared_ptr<venc_chn> c;
    if (RK_S32 ret = venc_enter("RK_MPI_VENC_GetRcParam", chn, param, c))
        return ret;
    std::lock_guard<std::mutex> g(c->lock);
    *param = c->rc;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_SetRcParam(VENC_CHN chn, const VENC_RC_PARAM_S *param)
{
    std::shared_ptr<venc_chn> c;
    if (RK_S32 ret = venc_enter("RK_MPI_VENC_SetRcParam", chn, param, c))
        return ret;
    const VENC_QP_RANGE_S &q = param->stParamH264;
    if (q.u32MinQp > q.u32MaxQp || q.u32MaxQp > 51)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_ILLEGAL_PARAM);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->ctx)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_PERM); // applies when encoding begins
    c->rc = *param;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_SetChnRefBufShareAttr(VENC_CHN chn, const VENC_CHN_REF_BUF_SHARE_S *attr)
{
    std::shared_ptr<venc_chn> c;
    if (RK_S32 ret = venc_enter("RK_MPI_VENC_SetChnRefBufShareAttr", chn, attr, c))
        return ret;
    std::lock_guard<std::mutex> g(c->lock);
    c->ref_share = attr->bEnable;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_StartRecvFrame(VENC_CHN chn, const VENC_RECV_PIC_PARAM_S *param)
{
    std::shared_ptr<venc_chn> c;
    if (RK_S32 ret = venc_enter("RK_MPI_VENC_StartRecvFrame", chn, param, c))
        return ret;
    std::lock_guard<std::mutex> g(c->lock);
    c->recv_left = param->s32RecvPicNum;
    if (c->thread.joinable()) { // still running after its picture count ran out
        c->receiving = c->recv_left != 0;
        return RK_SUCCESS;
    }
    if (!c->ctx && venc_open(*c, false, &c->ctx))
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_SUPPORT);
    c->stop = false;
    c->receiving = true;
    venc_wake(*c);
    c->thread = std::thread(venc_run, c);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_StopRecvFrame(VENC_CHN chn)
{
    std::shared_ptr<venc_chn> c;
    if (RK_S32 ret = venc_enter("RK_MPI_VENC_StopRecvFrame", chn, &chn, c))
        return ret;
    venc_stop_thread(*c);
    return RK_SUCCESS;
}

// Takes one frame into the channel's input; false when it is not receiving or full.
static bool venc_accept(venc_chn &c, const VIDEO_FRAME_S &f, bool bound, bool blank)
{
    if (!c.receiving || c.recv_left == 0 || c.in.size() >= VENC_INPUT_DEPTH)
        return false;
    if (c.recv_left > 0 && --c.recv_left == 0)
        c.receiving = false;
    mb_ref(f.pMbBlk);
    c.in.push_back(venc_in{f, bound, blank});
    c.in_cv.notify_all();
    return true;
}

void venc_push(VENC_CHN chn, const VIDEO_FRAME_S &frame, bool blank)
{
    auto c = venc_find(chn);
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    if (c->receiving && !venc_accept(*c, frame, true, blank))
        rk_venc.dropped_input++;
}

RK_S32 RK_MPI_VENC_SendFrame(VENC_CHN chn, const VIDEO_FRAME_INFO_S *frame, RK_S32 ms)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VENC_SendFrame"))
        return code;
    if (!frame || !frame->stVFrame.pMbBlk)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NULL_PTR);
    auto c = venc_find(chn);
    if (!c)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_UNEXIST);
    if (frame->stVFrame.enPixelFormat != RK_FMT_YUV420SP)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_SUPPORT);
    std::unique_lock<std::mutex> l(c->lock);
    if (!c->receiving)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NOT_PERM);
    auto room = [&] { return !c->receiving || c->in.size() < VENC_INPUT_DEPTH; };
    if (ms < 0)
        c->in_cv.wait(l, room);
    else
        c->in_cv.wait_for(l, std::chrono::milliseconds(ms), room);
    return venc_accept(*c, frame->stVFrame, false, false) ? RK_SUCCESS : RK_ERR_DEF(RK_ID_VENC, RK_EC_BUF_FULL);
}

RK_S32 RK_MPI_VENC_GetStream(VENC_CHN chn, VENC_STREAM_S *stream, RK_S32 ms)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VENC_GetStream"))
        return code;
    if (!stream || !stream->pstPack)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NULL_PTR);
    if (stream->u32PackCount == 0)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_ILLEGAL_PARAM);
    auto c = venc_find(chn);
    if (!c)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_UNEXIST);
    std::unique_lock<std::mutex> l(c->lock);
    auto have = [&] { return !c->out.empty() || c->destroyed; };
    if (ms < 0)
        c->out_cv.wait(l, have);
    else
        c->out_cv.wait_for(l, std::chrono::milliseconds(ms), have);
    if (c->destroyed)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_UNEXIST);
    if (c->out.empty())
        return RK_ERR_VENC_BUF_EMPTY;
    stream->pstPack[0] = c->out.front();
    c->out.pop_front();
    c->held++;
    stream->u32PackCount = 1;
    stream->u32Seq = c->seq++;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_ReleaseStream(VENC_CHN chn, VENC_STREAM_S *stream)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VENC_ReleaseStream"))
        return code;
    if (!stream || !stream->pstPack)
        return RK_ERR_DEF(RK_ID_VENC, RK_EC_NULL_PTR);
    auto c = venc_find(chn);
    for (RK_U32 i = 0; i < stream->u32PackCount; i++) {
        VENC_PACK_S &p = stream->pstPack[i];
        if (c) {
            std::lock_guard<std::mutex> g(c->lock);
            if (c->held > 0)
                c->held--;
            c->buffered = c->buffered > p.u32Len ? c->buffered - p.u32Len : 0;
        }
        mb_unref(p.pMbBlk);
        p.pMbBlk = MB_INVALID_HANDLE;
    }
    stream->u32PackCount = 0;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VENC_RequestIDR(VENC_CHN chn, RK_BOOL)
{
    std::shared_ptr<venc_chn> c;
    if (RK_S32 ret = venc_enter("RK_MPI_VENC_RequestIDR", chn, &chn, c))
        return ret;
    std::lock_guard<std::mutex> g(c->lock);
    c->idr = true;
    venc_wake(*c);
    return RK_SUCCESS;
}

bool venc_chn_exists(VENC_CHN chn)
{
    return venc_find(chn) != nullptr;
}

void venc_teardown()
{
    std::map<int, std::shared_ptr<venc_chn>> chns;
    {
        std::lock_guard<std::mutex> g(rk_venc.lock);
        chns.swap(rk_venc.chns);
    }
    for (auto &it : chns)
        venc_release(it.second);
}

void venc_stub_state(rk_stub_state_t *st)
{
    auto c = venc_find(0);
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    st->venc_created = 1;
    st->venc_receiving = c->receiving;
}

void venc_stub_stats(rk_stub_stats_t *st)
{
    st->venc_encoded = rk_venc.encoded;
    st->venc_dropped_input = rk_venc.dropped_input;
    st->venc_dropped_stream = rk_venc.dropped_stream;
}
