// Decoder channels of the stand-in: each packet is decoded as it is sent (libavcodec,
// one thread, low delay) into NV12 frames of the channel's frame buffer pool, which
// wait in a queue until fetched. A frame is queued when SendStream returns or not at all.
#include "rk_internal.h"
#include "rk_mpi_vdec.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string.h>
#include <thread>

enum { VDEC_CHNS = 16, VDEC_MAX_SIDE = 8192 };

namespace {
struct vdec_chn {
    VDEC_CHN_ATTR_S attr{};
    MB_PIC_CAL_S cal{};
    std::mutex lock; // held through a whole decode
    std::deque<VIDEO_FRAME_S> out;
    std::shared_ptr<mb_pool> pool;
    bool receiving = false;
    AVCodecContext *ctx = nullptr;
    AVPacket *pkt = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *sws = nullptr;
    RK_U32 seq = 0;
};
}

static struct {
    std::mutex lock;
    std::map<int, std::shared_ptr<vdec_chn>> chns;
} rk_vdec;

static RK_U32 vdec_align16(RK_U32 v)
{
    return (v + 15u) & ~15u;
}

// An injected stall waits out ms (for ever when negative); a hang never returns.
static void vdec_stub_wait(RK_S32 code, RK_S32 ms)
{
    if (code == VDEC_STUB_HANG || ms < 0)
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static std::shared_ptr<vdec_chn> vdec_find(VDEC_CHN chn)
{
    std::lock_guard<std::mutex> g(rk_vdec.lock);
    auto it = rk_vdec.chns.find(chn);
    return it == rk_vdec.chns.end() ? nullptr : it->second;
}

RK_S32 RK_MPI_CAL_VDEC_GetPicBufferSize(const VDEC_PIC_BUF_ATTR_S *attr, MB_PIC_CAL_S *cal)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_CAL_VDEC_GetPicBufferSize"))
        return code;
    if (!attr || !cal)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NULL_PTR);
    if ((attr->enCodecType != RK_VIDEO_ID_AVC && attr->enCodecType != RK_VIDEO_ID_HEVC) ||
        attr->enPixelFormat != RK_FMT_YUV420SP || !attr->u32Width || !attr->u32Height ||
        attr->u32Width > VDEC_MAX_SIDE || attr->u32Height > VDEC_MAX_SIDE)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_ILLEGAL_PARAM);
    cal->u32VirWidth = vdec_align16(attr->u32Width);
    cal->u32VirHeight = vdec_align16(attr->u32Height);
    cal->u32MBSize = cal->u32VirWidth * cal->u32VirHeight * 3 / 2;
    return RK_SUCCESS;
}

static void vdec_free(vdec_chn &c)
{
    avcodec_free_context(&c.ctx);
    av_packet_free(&c.pkt);
    av_frame_free(&c.frame);
    sws_freeContext(c.sws);
    c.sws = nullptr;
    for (VIDEO_FRAME_S &f : c.out)
        mb_unref(f.pMbBlk);
    c.out.clear();
    if (c.pool)
        mb_pool_close(c.pool);
    c.pool = nullptr;
}

RK_S32 RK_MPI_VDEC_CreateChn(VDEC_CHN chn, const VDEC_CHN_ATTR_S *attr)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VDEC_CreateChn"))
        return code;
    if (!attr)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NULL_PTR);
    if (chn < 0 || chn >= VDEC_CHNS)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_INVALID_CHNID);
    if (sys_ready())
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NOTREADY);
    VDEC_PIC_BUF_ATTR_S pic = {attr->enType, attr->u32PicWidth, attr->u32PicHeight, RK_FMT_YUV420SP};
    auto c = std::make_shared<vdec_chn>();
    if (RK_MPI_CAL_VDEC_GetPicBufferSize(&pic, &c->cal) != RK_SUCCESS || !attr->u32FrameBufCnt ||
        !attr->u32StreamBufSize || attr->u32FrameBufSize < c->cal.u32MBSize)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_ILLEGAL_PARAM);
    c->attr = *attr;
    const AVCodec *dec = avcodec_find_decoder(attr->enType == RK_VIDEO_ID_HEVC ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    c->ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
    c->pkt = av_packet_alloc();
    c->frame = av_frame_alloc();
    if (c->ctx) {
        c->ctx->thread_count = 1;
        c->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    c->pool = mb_pool_create(attr->u32FrameBufSize, (int)attr->u32FrameBufCnt);
    if (!c->ctx || !c->pkt || !c->frame || !c->pool || avcodec_open2(c->ctx, dec, nullptr) < 0) {
        vdec_free(*c);
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NOMEM);
    }
    std::lock_guard<std::mutex> g(rk_vdec.lock);
    if (rk_vdec.chns.count(chn)) {
        vdec_free(*c);
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_EXIST);
    }
    rk_vdec.chns[chn] = c;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VDEC_DestroyChn(VDEC_CHN chn)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VDEC_DestroyChn"))
        return code;
    std::shared_ptr<vdec_chn> c;
    {
        std::lock_guard<std::mutex> g(rk_vdec.lock);
        auto it = rk_vdec.chns.find(chn);
        if (it == rk_vdec.chns.end())
            return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_UNEXIST);
        c = it->second;
        rk_vdec.chns.erase(it);
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->receiving = false;
    vdec_free(*c);
    return RK_SUCCESS;
}

static RK_S32 vdec_set_receiving(const char *call, VDEC_CHN chn, bool on)
{
    if (RK_S32 code = RK_STUB_FAIL(call))
        return code;
    std::shared_ptr<vdec_chn> c = vdec_find(chn);
    if (!c)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_UNEXIST);
    std::lock_guard<std::mutex> g(c->lock);
    c->receiving = on;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VDEC_StartRecvStream(VDEC_CHN chn)
{
    return vdec_set_receiving("RK_MPI_VDEC_StartRecvStream", chn, true);
}

RK_S32 RK_MPI_VDEC_StopRecvStream(VDEC_CHN chn)
{
    return vdec_set_receiving("RK_MPI_VDEC_StopRecvStream", chn, false);
}

// Copies a decoded picture into a frame buffer as NV12 at the channel's stride.
static int vdec_to_nv12(vdec_chn &c, const AVFrame *in, RK_U8 *dst)
{
    const int w = in->width, h = in->height, stride = (int)c.cal.u32VirWidth;
    if (w <= 0 || h <= 0 || (RK_U32)w > c.cal.u32VirWidth || (RK_U32)h > c.cal.u32VirHeight)
        return -1;
    RK_U8 *uv = dst + (size_t)stride * c.cal.u32VirHeight;
    AVPixelFormat fmt = (AVPixelFormat)in->format;
    if (fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) {
        for (int y = 0; y < h; y++)
            memcpy(dst + (size_t)y * stride, in->data[0] + (size_t)y * in->linesize[0], (size_t)w);
        for (int y = 0; y < (h + 1) / 2; y++) {
            const RK_U8 *u = in->data[1] + (size_t)y * in->linesize[1];
            const RK_U8 *v = in->data[2] + (size_t)y * in->linesize[2];
            RK_U8 *row = uv + (size_t)y * stride;
            for (int x = 0; x < (w + 1) / 2; x++) {
                row[2 * x] = u[x];
                row[2 * x + 1] = v[x];
            }
        }
        return 0;
    }
    c.sws = sws_getCachedContext(c.sws, w, h, fmt, w, h, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    if (!c.sws)
        return -1;
    uint8_t *planes[2] = {dst, uv};
    int strides[2] = {stride, stride};
    return sws_scale(c.sws, in->data, in->linesize, 0, h, planes, strides) == h ? 0 : -1;
}

// Takes every picture the decoder has ready; one without a free buffer is dropped.
static void vdec_drain(vdec_chn &c)
{
    while (avcodec_receive_frame(c.ctx, c.frame) == 0) {
        MB_BLK blk = mb_pool_get(c.pool);
        if (blk && vdec_to_nv12(c, c.frame, mb_vir(blk)) == 0) {
            VIDEO_FRAME_S f{};
            f.pMbBlk = blk;
            f.u32Width = (RK_U32)c.frame->width;
            f.u32Height = (RK_U32)c.frame->height;
            f.u32VirWidth = c.cal.u32VirWidth;
            f.u32VirHeight = c.cal.u32VirHeight;
            f.enPixelFormat = RK_FMT_YUV420SP;
            f.u64PTS = c.frame->pts == AV_NOPTS_VALUE ? 0 : (RK_U64)c.frame->pts;
            f.u32TimeRef = c.seq++;
            c.out.push_back(f);
        } else if (blk) {
            mb_unref(blk);
        }
        av_frame_unref(c.frame);
    }
}

RK_S32 RK_MPI_VDEC_SendStream(VDEC_CHN chn, const VDEC_STREAM_S *st, RK_S32 ms)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VDEC_SendStream")) {
        if (code != VDEC_STUB_STALL && code != VDEC_STUB_HANG)
            return code;
        vdec_stub_wait(code, ms);
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_BUF_FULL);
    }
    std::shared_ptr<vdec_chn> c = vdec_find(chn);
    if (!c)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_UNEXIST);
    if (!st)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NULL_PTR);
    std::lock_guard<std::mutex> g(c->lock);
    if (!c->receiving)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NOT_PERM);
    if (st->u32Len && st->pMbBlk) {
        if (st->u32Len > c->attr.u32StreamBufSize || st->u32Len > mb_size(st->pMbBlk))
            return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_ILLEGAL_PARAM);
        if (av_new_packet(c->pkt, (int)st->u32Len) < 0)
            return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NOMEM);
        memcpy(c->pkt->data, mb_vir(st->pMbBlk), st->u32Len);
        c->pkt->pts = (int64_t)st->u64PTS;
        // Data the decoder cannot use is skipped, as a hardware decoder skips it.
        avcodec_send_packet(c->ctx, c->pkt);
        av_packet_unref(c->pkt);
        vdec_drain(*c);
    }
    if (st->bEndOfStream) {
        avcodec_send_packet(c->ctx, nullptr);
        vdec_drain(*c);
    }
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VDEC_GetFrame(VDEC_CHN chn, VIDEO_FRAME_INFO_S *info, RK_S32 ms)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VDEC_GetFrame")) {
        if (code != VDEC_STUB_STALL && code != VDEC_STUB_HANG)
            return code;
        vdec_stub_wait(code, ms);
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_BUF_EMPTY);
    }
    std::shared_ptr<vdec_chn> c = vdec_find(chn);
    if (!c)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_UNEXIST);
    if (!info)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NULL_PTR);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->out.empty())
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_BUF_EMPTY);
    memset(info, 0, sizeof *info);
    info->stVFrame = c->out.front();
    c->out.pop_front();
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VDEC_ReleaseFrame(VDEC_CHN chn, const VIDEO_FRAME_INFO_S *info)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VDEC_ReleaseFrame"))
        return code;
    if (!vdec_find(chn))
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_UNEXIST);
    if (!info || !info->stVFrame.pMbBlk)
        return RK_ERR_DEF(RK_ID_VDEC_CODE, RK_EC_NULL_PTR);
    mb_unref(info->stVFrame.pMbBlk);
    return RK_SUCCESS;
}
