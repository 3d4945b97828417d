// Test clips for the thumbnail maker and the player: NV12 pictures encoded by the
// media stand-in's encoder and written by the MP4 muxer stand-in, as the recorder does.
#include "thumb_clip.h"

#include "rk_mpi.h"
#include "rkmuxer.h"

#include <string.h>
#include <vector>

static void thumb_clip_picture(const thumb_clip_t &c, bool dark, int frame, std::vector<uint8_t> &nv12)
{
    const int w = c.width, h = c.height, side = (w < h ? w : h) / 3;
    const int x0 = (w - side) / 2 & ~1, y0 = (h - side) / 2 & ~1;
    memset(nv12.data(), dark ? c.dark_y : 60, (size_t)w * h);
    memset(nv12.data() + (size_t)w * h, 128, (size_t)w * h / 2);
    if (dark)
        return;
    if (c.noise)
        for (int i = 0; i < w * h; i++)
            nv12[(size_t)i] = (uint8_t)(40 + ((unsigned)(i * 7919 + frame * 104729) * 2654435761u >> 27));
    for (int y = y0; y < y0 + side; y++) {
        memset(nv12.data() + (size_t)y * w + x0, c.y, (size_t)side);
        uint8_t *uv = nv12.data() + (size_t)w * h + (size_t)(y / 2) * w;
        for (int x = x0; x < x0 + side; x += 2) {
            uv[x] = c.u;
            uv[x + 1] = c.v;
        }
    }
}

int thumb_clip_write(const std::string &path, const thumb_clip_t &c)
{
    const VENC_CHN chn = 1;
    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.stVencAttr.enType = c.h265 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC;
    attr.stVencAttr.u32MaxPicWidth = attr.stVencAttr.u32PicWidth = attr.stVencAttr.u32VirWidth = (RK_U32)c.width;
    attr.stVencAttr.u32MaxPicHeight = attr.stVencAttr.u32PicHeight = attr.stVencAttr.u32VirHeight = (RK_U32)c.height;
    attr.stVencAttr.enPixelFormat = RK_FMT_YUV420SP;
    attr.stVencAttr.u32BufSize = (RK_U32)(c.width * c.height);
    attr.stVencAttr.u32StreamBufCnt = 4;
    attr.stRcAttr.enRcMode = c.h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
    VENC_VBR_S &r = attr.stRcAttr.stH264Vbr;
    r.u32Gop = 30;
    r.u32SrcFrameRateNum = r.fr32DstFrameRateNum = 30;
    r.u32SrcFrameRateDen = r.fr32DstFrameRateDen = 1;
    r.u32BitRate = 2000;
    r.u32MaxBitRate = 4000;
    VENC_RECV_PIC_PARAM_S recv = {-1};
    if (RK_MPI_SYS_Init() || RK_MPI_VENC_CreateChn(chn, &attr))
        return -1;
    rkmuxer_video_param_t vp;
    memset(&vp, 0, sizeof vp);
    strcpy(vp.format, "NV12");
    strcpy(vp.codec, c.h265 ? "H.265" : "H.264");
    vp.width = c.width;
    vp.height = c.height;
    vp.bit_rate = 2000000;
    vp.frame_rate_num = 30;
    vp.frame_rate_den = 1;
    vp.annexb = 1;
    int result = RK_MPI_VENC_StartRecvFrame(chn, &recv) || rkmuxer_init(0, nullptr, path.c_str(), &vp, nullptr) ? -1 : 0;
    std::vector<uint8_t> nv12((size_t)c.width * c.height * 3 / 2);
    VENC_PACK_S pack;
    for (int i = 0; i < c.frames && result == 0; i++) {
        thumb_clip_picture(c, i < c.dark_frames, i, nv12);
        MB_EXT_CONFIG_S ext = {nv12.data(), nv12.size(), nullptr, nullptr};
        VIDEO_FRAME_INFO_S f;
        memset(&f, 0, sizeof f);
        RK_MPI_SYS_CreateMB(&f.stVFrame.pMbBlk, &ext);
        f.stVFrame.u32Width = f.stVFrame.u32VirWidth = (RK_U32)c.width;
        f.stVFrame.u32Height = f.stVFrame.u32VirHeight = (RK_U32)c.height;
        f.stVFrame.enPixelFormat = RK_FMT_YUV420SP;
        f.stVFrame.u64PTS = (RK_U64)i * 33333;
        RK_S32 sent = RK_MPI_VENC_SendFrame(chn, &f, -1);
        RK_MPI_SYS_Free(f.stVFrame.pMbBlk);
        VENC_STREAM_S st = {&pack, 1, 0};
        // This frame's pack comes before the picture buffer is reused.
        if (sent != RK_SUCCESS || RK_MPI_VENC_GetStream(chn, &st, 10000) != RK_SUCCESS) {
            result = -1;
            break;
        }
        const uint8_t *d = (const uint8_t *)RK_MPI_MB_Handle2VirAddr(pack.pMbBlk);
        int type = c.h265 ? (int)pack.DataType.enH265EType : (int)pack.DataType.enH264EType;
        int key = type == 2 || type == (c.h265 ? 19 : 5);
        result = rkmuxer_write_video_frame(0, d + pack.u32Offset, pack.u32Len, (int64_t)i * 33333, key);
        RK_MPI_VENC_ReleaseStream(chn, &st);
    }
    if (rkmuxer_deinit(0))
        result = -1;
    RK_MPI_VENC_StopRecvFrame(chn);
    RK_MPI_VENC_DestroyChn(chn);
    return result;
}
