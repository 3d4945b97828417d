// Video output of the stand-in: device 0, its layers and channels, and the frames
// sent to layer 0, which are handed to the simulated panel through its shared file.
#include "rk_internal.h"
#include "rk_mpi_vo.h"
#include "vo_panel.h"
#include "vo_stub.h"

#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
struct vo_chn {
    bool attr_set = false;
    bool enabled = false;
    VO_CHN_ATTR_S attr{};
    bool has_frame = false;
    VIDEO_FRAME_S frame{};
    std::vector<RK_U8> pixels; // the last frame's copy, for the test view
    RK_U32 frames = 0;
};

struct vo_layer {
    bool bound = false;
    bool enabled = false;
    bool attr_set = false;
    VO_VIDEO_LAYER_ATTR_S attr{};
    RK_U32 buf_len = 0;
    vo_chn chn[VO_MAX_CHN_NUM];
};
}

static struct {
    std::mutex lock;
    bool panel_known = false;
    RK_U32 panel_w = 1920, panel_h = 1080;
    VO_PUB_ATTR_S pub{};
    bool enabled = false;
    RK_U32 flushes = 0;
    vo_layer layers[VO_MAX_LAYER_NUM];
    std::vector<std::string> calls;
    int panel_fd = -2; // -2: not opened yet, -1: no panel on this machine
} vo;

#define VO_ERR(cause) RK_ERR_DEF(RK_ID_VO, cause)

static void vo_log(const char *fmt, int a, int b = -1, int c = -1)
{
    char line[96];
    int n = snprintf(line, sizeof line, fmt, a, b, c);
    if (n > 0)
        vo.calls.emplace_back(line);
}

static void vo_panel_known(void)
{
    if (vo.panel_known)
        return;
    uint32_t w, h;
    vo_panel_size(&w, &h);
    vo.panel_w = w;
    vo.panel_h = h;
    vo.panel_known = true;
}

// The panel's shared file, inside the simulated board only.
static int vo_panel_fd(void)
{
    if (vo.panel_fd != -2)
        return vo.panel_fd;
    vo.panel_fd = -1;
    if (access("/board/.frame", W_OK) != 0)
        return -1;
    int fd = open(VO_PANEL_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        vo.panel_fd = fd;
    return vo.panel_fd;
}

// Rewrites the panel file's head from the state; pixels of chn (when >= 0) first.
static void vo_publish(int chn, const RK_U8 *pixels, size_t bytes)
{
    int fd = vo_panel_fd();
    if (fd < 0)
        return;
    vo_panel_head_t head{};
    head.magic = VO_PANEL_MAGIC;
    head.version = 1;
    head.panel_w = vo.panel_w;
    head.panel_h = vo.panel_h;
    head.enabled = vo.enabled;
    head.flushes = vo.flushes;
    const vo_layer &l = vo.layers[0];
    for (int i = 0; i < VO_PANEL_CHNS; i++) {
        const vo_chn &c = l.chn[i];
        vo_panel_chn_t &p = head.chn[i];
        p.shown = vo.enabled && l.enabled && c.enabled && c.has_frame;
        p.frames = c.frames;
        p.x = c.attr.stRect.s32X;
        p.y = c.attr.stRect.s32Y;
        p.w = c.attr.stRect.u32Width;
        p.h = c.attr.stRect.u32Height;
        p.rotation = (uint32_t)c.attr.enRotation & 3;
        p.fg_alpha = c.attr.u32FgAlpha > 255 ? 255 : c.attr.u32FgAlpha;
        p.width = c.frame.u32Width;
        p.height = c.frame.u32Height;
        p.stride = c.frame.u32VirWidth;
        p.format = (uint32_t)c.frame.enPixelFormat;
    }
    flock(fd, LOCK_EX);
    bool ok = true;
    if (chn >= 0 && pixels)
        ok = pwrite(fd, pixels, bytes, (off_t)vo_panel_chn_offset(vo.panel_w, vo.panel_h, chn)) == (ssize_t)bytes;
    if (ok)
        ok = pwrite(fd, &head, sizeof head, 0) == (ssize_t)sizeof head;
    flock(fd, LOCK_UN);
    (void)ok; // a board without room shows an old picture; the program goes on
}

void vo_stub_reset(RK_U32 panel_w, RK_U32 panel_h)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo.pub = VO_PUB_ATTR_S{};
    vo.enabled = false;
    vo.flushes = 0;
    for (vo_layer &l : vo.layers)
        l = vo_layer{};
    vo.calls.clear();
    vo.panel_known = panel_w && panel_h;
    vo.panel_w = panel_w ? panel_w : 1920;
    vo.panel_h = panel_h ? panel_h : 1080;
}

std::vector<std::string> vo_stub_calls(void)
{
    std::lock_guard<std::mutex> g(vo.lock);
    return vo.calls;
}

void vo_stub_clear_calls(void)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo.calls.clear();
}

static bool vo_chn_ok(VO_LAYER layer, VO_CHN chn)
{
    return layer >= 0 && layer < VO_MAX_LAYER_NUM && chn >= 0 && chn < VO_MAX_CHN_NUM;
}

int vo_stub_last_frame(VO_LAYER layer, VO_CHN chn, VIDEO_FRAME_S *frame, std::vector<RK_U8> *pixels)
{
    std::lock_guard<std::mutex> g(vo.lock);
    if (!vo_chn_ok(layer, chn) || !vo.layers[layer].chn[chn].has_frame)
        return -1;
    const vo_chn &c = vo.layers[layer].chn[chn];
    if (frame)
        *frame = c.frame;
    if (pixels)
        *pixels = c.pixels;
    return 0;
}

int vo_stub_layer_attr(VO_LAYER layer, VO_VIDEO_LAYER_ATTR_S *attr, RK_U32 *disp_buf_len)
{
    std::lock_guard<std::mutex> g(vo.lock);
    if (layer < 0 || layer >= VO_MAX_LAYER_NUM || !vo.layers[layer].attr_set)
        return -1;
    if (attr)
        *attr = vo.layers[layer].attr;
    if (disp_buf_len)
        *disp_buf_len = vo.layers[layer].buf_len;
    return 0;
}

// ---- device --------------------------------------------------------------------

RK_S32 RK_MPI_VO_SetPubAttr(VO_DEV dev, const VO_PUB_ATTR_S *pstPubAttr)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SetPubAttr %d", dev);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SetPubAttr"))
        return code;
    if (dev != 0)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    if (!pstPubAttr)
        return VO_ERR(RK_EC_NULL_PTR);
    vo.pub = *pstPubAttr;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_GetPubAttr(VO_DEV dev, VO_PUB_ATTR_S *pstPubAttr)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("GetPubAttr %d", dev);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_GetPubAttr"))
        return code;
    if (dev != 0)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    if (!pstPubAttr)
        return VO_ERR(RK_EC_NULL_PTR);
    vo_panel_known();
    *pstPubAttr = vo.pub;
    pstPubAttr->stSyncInfo.u16Hact = (RK_U16)vo.panel_w;
    pstPubAttr->stSyncInfo.u16Vact = (RK_U16)vo.panel_h;
    pstPubAttr->stSyncInfo.u16FrameRate = 60;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_Enable(VO_DEV dev)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("Enable %d", dev);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_Enable"))
        return code;
    if (dev != 0)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    vo_panel_known();
    vo.enabled = true;
    vo_publish(-1, nullptr, 0);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_Disable(VO_DEV dev)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("Disable %d", dev);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_Disable"))
        return code;
    if (dev != 0)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    vo.enabled = false;
    vo_publish(-1, nullptr, 0);
    return RK_SUCCESS;
}

// ---- layers --------------------------------------------------------------------

static bool vo_layer_ok(VO_LAYER layer) { return layer >= 0 && layer < VO_MAX_LAYER_NUM; }

RK_S32 RK_MPI_VO_BindLayer(VO_LAYER layer, VO_DEV dev, VO_LAYER_MODE_E mode)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("BindLayer %d %d %d", layer, dev, (int)mode);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_BindLayer"))
        return code;
    if (!vo_layer_ok(layer) || dev != 0)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    vo.layers[layer].bound = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_UnBindLayer(VO_LAYER layer, VO_DEV dev)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("UnBindLayer %d %d", layer, dev);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_UnBindLayer"))
        return code;
    if (!vo_layer_ok(layer) || dev != 0)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    vo.layers[layer].bound = false;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_SetLayerAttr(VO_LAYER layer, const VO_VIDEO_LAYER_ATTR_S *pstLayerAttr)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SetLayerAttr %d", layer);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SetLayerAttr"))
        return code;
    if (!vo_layer_ok(layer))
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    if (!pstLayerAttr)
        return VO_ERR(RK_EC_NULL_PTR);
    vo.layers[layer].attr = *pstLayerAttr;
    vo.layers[layer].attr_set = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_SetLayerDispBufLen(VO_LAYER layer, RK_U32 u32BufLen)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SetLayerDispBufLen %d %d", layer, (int)u32BufLen);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SetLayerDispBufLen"))
        return code;
    if (!vo_layer_ok(layer))
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    vo.layers[layer].buf_len = u32BufLen;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_SetLayerSpliceMode(VO_LAYER layer, VO_SPLICE_MODE_E mode)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SetLayerSpliceMode %d %d", layer, (int)mode);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SetLayerSpliceMode"))
        return code;
    return vo_layer_ok(layer) ? RK_SUCCESS : VO_ERR(RK_EC_ILLEGAL_PARAM);
}

RK_S32 RK_MPI_VO_EnableLayer(VO_LAYER layer)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("EnableLayer %d", layer);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_EnableLayer"))
        return code;
    if (!vo_layer_ok(layer))
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    if (!vo.layers[layer].bound || !vo.layers[layer].attr_set)
        return VO_ERR(RK_EC_NOT_CONFIG);
    vo.layers[layer].enabled = true;
    if (layer == 0)
        vo_publish(-1, nullptr, 0);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_DisableLayer(VO_LAYER layer)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("DisableLayer %d", layer);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_DisableLayer"))
        return code;
    if (!vo_layer_ok(layer))
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    vo.layers[layer].enabled = false;
    if (layer == 0)
        vo_publish(-1, nullptr, 0);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_SetLayerFlush(VO_LAYER layer)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SetLayerFlush %d", layer);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SetLayerFlush"))
        return code;
    if (!vo_layer_ok(layer))
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    if (layer == 0) {
        vo.flushes++;
        vo_publish(-1, nullptr, 0);
    }
    return RK_SUCCESS;
}

// ---- channels ------------------------------------------------------------------

RK_S32 RK_MPI_VO_SetChnAttr(VO_LAYER layer, VO_CHN chn, const VO_CHN_ATTR_S *pstChnAttr)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SetChnAttr %d %d", layer, chn);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SetChnAttr"))
        return code;
    if (!vo_chn_ok(layer, chn))
        return VO_ERR(RK_EC_INVALID_CHNID);
    if (!pstChnAttr)
        return VO_ERR(RK_EC_NULL_PTR);
    vo.layers[layer].chn[chn].attr = *pstChnAttr;
    vo.layers[layer].chn[chn].attr_set = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_GetChnAttr(VO_LAYER layer, VO_CHN chn, VO_CHN_ATTR_S *pstChnAttr)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("GetChnAttr %d %d", layer, chn);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_GetChnAttr"))
        return code;
    if (!vo_chn_ok(layer, chn))
        return VO_ERR(RK_EC_INVALID_CHNID);
    if (!pstChnAttr)
        return VO_ERR(RK_EC_NULL_PTR);
    if (!vo.layers[layer].chn[chn].attr_set)
        return VO_ERR(RK_EC_NOT_CONFIG);
    *pstChnAttr = vo.layers[layer].chn[chn].attr;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_EnableChn(VO_LAYER layer, VO_CHN chn)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("EnableChn %d %d", layer, chn);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_EnableChn"))
        return code;
    if (!vo_chn_ok(layer, chn))
        return VO_ERR(RK_EC_INVALID_CHNID);
    vo_chn &c = vo.layers[layer].chn[chn];
    if (!c.attr_set)
        return VO_ERR(RK_EC_NOT_CONFIG);
    c.enabled = true;
    c.frames = 0;
    if (layer == 0)
        vo_publish(-1, nullptr, 0);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_DisableChn(VO_LAYER layer, VO_CHN chn)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("DisableChn %d %d", layer, chn);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_DisableChn"))
        return code;
    if (!vo_chn_ok(layer, chn))
        return VO_ERR(RK_EC_INVALID_CHNID);
    vo_chn &c = vo.layers[layer].chn[chn];
    c.enabled = false;
    c.has_frame = false;
    c.pixels.clear();
    c.pixels.shrink_to_fit();
    if (layer == 0)
        vo_publish(-1, nullptr, 0);
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VO_SendFrame(VO_LAYER layer, VO_CHN chn, const VIDEO_FRAME_INFO_S *pstFrame, RK_S32 s32MilliSec)
{
    std::lock_guard<std::mutex> g(vo.lock);
    vo_log("SendFrame %d %d %d", layer, chn, s32MilliSec);
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VO_SendFrame"))
        return code;
    if (!vo_chn_ok(layer, chn))
        return VO_ERR(RK_EC_INVALID_CHNID);
    if (!pstFrame || !pstFrame->stVFrame.pMbBlk)
        return VO_ERR(RK_EC_NULL_PTR);
    vo_chn &c = vo.layers[layer].chn[chn];
    if (!vo.enabled || !vo.layers[layer].enabled || !c.enabled)
        return VO_ERR(RK_EC_NOT_PERM);
    const VIDEO_FRAME_S &f = pstFrame->stVFrame;
    size_t bpp = f.enPixelFormat == RK_FMT_RGB565 ? 2 : f.enPixelFormat == RK_FMT_BGRA8888 ? 4 : 0;
    if (!bpp)
        return VO_ERR(RK_EC_NOT_SUPPORT);
    // In 64 bits: on a 32-bit target a size_t product of two 32-bit sides can wrap.
    uint64_t area = (uint64_t)f.u32VirWidth * f.u32Height;
    if (f.u32Width == 0 || f.u32Height == 0 || f.u32VirWidth < f.u32Width ||
        area > (uint64_t)vo.panel_w * vo.panel_h || RK_MPI_MB_GetSize(f.pMbBlk) < area * bpp)
        return VO_ERR(RK_EC_ILLEGAL_PARAM);
    size_t bytes = (size_t)(area * bpp);
    const RK_U8 *px = (const RK_U8 *)RK_MPI_MB_Handle2VirAddr(f.pMbBlk);
    c.frame = f;
    c.has_frame = true;
    c.frames++;
    c.pixels.assign(px, px + bytes);
    if (layer == 0)
        vo_publish(chn, px, bytes);
    return RK_SUCCESS;
}
