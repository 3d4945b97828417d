// The player's on-screen bar on video-output layer 0 channel 1: set-up and
// teardown of the channel and its two buffers, icon files, the 3D check once a
// second, and a frame sent only when the shown second, duration, mode or layout changed.
#include "fpv_osd.h"

#include "osd_draw.h"
#include "rk_mpi.h"
#include "rk_mpi_mb.h"
#include "rk_mpi_vo.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

enum { OSD_LAYER = 0, OSD_CHN = 1, OSD_ICON_MAX = 4096, OSD_3D_CHECK_MS = 1000 };

static struct {
    bool ready;
    MB_POOL pool;
    MB_BLK blk[2];
    uint32_t *px[2];
    VIDEO_FRAME_INFO_S frame[2];
    int back;
    int width, height;
    osd_icon_t icons[3];
    int is_3d;
    long long last_3d_check;
    int logged_mode;
    bool drawn;
    long long last_sec, last_dur;
    int last_mode, last_3d;
} fpv_osd = {false, MB_INVALID_POOLID, {}, {}, {}, 0, 0, 0, {}, 0, 0, -1, false, 0, 0, 0, 0};

static long long fpv_osd_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int fpv_osd_read_3d(void)
{
    FILE *f = fopen(FPV_OSD_SPLIT, "re");
    int v = 0;
    if (f) {
        if (fscanf(f, "%d", &v) != 1)
            v = 0;
        fclose(f);
    }
    return v != 0;
}

// Reads one icon file; a bad one stays empty and is never drawn.
static void fpv_osd_load_icon(const char *path, osd_icon_t *icon)
{
    *icon = osd_icon_t{};
    FILE *f = fopen(path, "rbe");
    if (!f) {
        printf("fpv_osd: load_bgra open %s failed: %s\n", path, strerror(errno));
        return;
    }
    struct stat st;
    long size = fstat(fileno(f), &st) == 0 ? (long)st.st_size : -1;
    uint8_t hdr[8];
    if (fread(hdr, 1, 8, f) != 8) {
        printf("fpv_osd: load_bgra read hdr %s failed (size=%ld)\n", path, size);
        fclose(f);
        return;
    }
    uint32_t w = hdr[0] | hdr[1] << 8 | hdr[2] << 16 | (uint32_t)hdr[3] << 24;
    uint32_t h = hdr[4] | hdr[5] << 8 | hdr[6] << 16 | (uint32_t)hdr[7] << 24;
    // Taller than the icon band, an icon would leave rows behind that no clearing reaches.
    if (w < 1 || w > OSD_ICON_MAX || h < 1 || h > OSD_ICON_BAND_ROWS) {
        printf("fpv_osd: load_bgra bogus dims %ux%u in %s (size=%ld)\n", w, h, path, size);
        fclose(f);
        return;
    }
    std::vector<uint8_t> bytes;
    const size_t want = (size_t)w * h * 4;
    try {
        bytes.resize(want);
    } catch (const std::bad_alloc &) {
        printf("fpv_osd: load_bgra malloc %zu failed for %s\n", want, path);
        fclose(f);
        return;
    }
    size_t got = fread(bytes.data(), 1, want, f);
    fclose(f);
    if (got != want) {
        printf("fpv_osd: load_bgra short read %zu/%zu for %s (size=%ld)\n", got, want, path, size);
        return;
    }
    icon->width = w;
    icon->height = h;
    icon->px.resize((size_t)w * h);
    for (size_t i = 0; i < icon->px.size(); i++)
        icon->px[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | (uint32_t)bytes[4 * i + 3] << 24;
    printf("fpv_osd: loaded %s (%ux%u, %ld bytes)\n", path, w, h, size);
}

int fpv_osd_init(void)
{
    VO_PUB_ATTR_S pub;
    memset(&pub, 0, sizeof pub);
    RK_S32 r = RK_MPI_VO_GetPubAttr(0, &pub);
    if (r != RK_SUCCESS) {
        printf("fpv_osd: GetPubAttr failed 0x%x\n", (unsigned)r);
        return -1;
    }
    const uint32_t pw = pub.stSyncInfo.u16Hact ? pub.stSyncInfo.u16Hact : 1920;
    const uint32_t ph = pub.stSyncInfo.u16Vact ? pub.stSyncInfo.u16Vact : 1080;
    const uint32_t W = pw > ph ? pw : ph, H = pw > ph ? ph : pw;
    printf("fpv_osd: panel %ux%u, fb %ux%u\n", ph, pw, W, H);
    VO_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.u32Priority = 1;
    attr.stRect = {0, 0, ph, pw};
    attr.u32FgAlpha = 255;
    attr.u32BgAlpha = 0;
    attr.enRotation = ph < pw ? ROTATION_270 : ROTATION_0;
    if ((r = RK_MPI_VO_SetChnAttr(OSD_LAYER, OSD_CHN, &attr)) != RK_SUCCESS) {
        printf("fpv_osd: SetChnAttr failed 0x%x\n", (unsigned)r);
        return -1;
    }
    if ((r = RK_MPI_VO_EnableChn(OSD_LAYER, OSD_CHN)) != RK_SUCCESS) {
        printf("fpv_osd: EnableChn failed 0x%x\n", (unsigned)r);
        return -1;
    }
    MB_POOL_CONFIG_S cfg;
    memset(&cfg, 0, sizeof cfg);
    cfg.u64MBSize = (RK_U64)W * H * 4;
    cfg.u32MBCnt = 2;
    cfg.bPreAlloc = RK_TRUE;
    fpv_osd.pool = RK_MPI_MB_CreatePool(&cfg);
    if (fpv_osd.pool == MB_INVALID_POOLID) {
        printf("fpv_osd: CreatePool failed\n");
        RK_MPI_VO_DisableChn(OSD_LAYER, OSD_CHN);
        return -1;
    }
    for (int i = 0; i < 2; i++) {
        fpv_osd.blk[i] = RK_MPI_MB_GetMB(fpv_osd.pool, cfg.u64MBSize, RK_TRUE);
        fpv_osd.px[i] = fpv_osd.blk[i] ? (uint32_t *)RK_MPI_MB_Handle2VirAddr(fpv_osd.blk[i]) : nullptr;
        if (!fpv_osd.px[i]) {
            printf("fpv_osd: GetMB[%d] failed\n", i);
            for (int j = 0; j <= i; j++)
                if (fpv_osd.blk[j])
                    RK_MPI_MB_ReleaseMB(fpv_osd.blk[j]);
            RK_MPI_MB_DestroyPool(fpv_osd.pool);
            RK_MPI_VO_DisableChn(OSD_LAYER, OSD_CHN);
            return -1;
        }
        memset(fpv_osd.px[i], 0, cfg.u64MBSize);
        VIDEO_FRAME_S &f = fpv_osd.frame[i].stVFrame;
        memset(&fpv_osd.frame[i], 0, sizeof fpv_osd.frame[i]);
        f.pMbBlk = fpv_osd.blk[i];
        f.u32Width = f.u32VirWidth = W;
        f.u32Height = f.u32VirHeight = H;
        f.enPixelFormat = RK_FMT_BGRA8888;
    }
    fpv_osd.width = (int)W;
    fpv_osd.height = (int)H;
    fpv_osd.back = 0;
    static const char *const names[3] = {"play.bgra", "forward.bgra", "back.bgra"};
    for (int i = 0; i < 3; i++) {
        std::string path = std::string(FPV_OSD_ICON_DIR) + "/" + names[i];
        fpv_osd_load_icon(path.c_str(), &fpv_osd.icons[i]);
    }
    fpv_osd.is_3d = fpv_osd_read_3d();
    fpv_osd.last_3d_check = fpv_osd_now_ms();
    printf("fpv_osd: initial 3d_mode=%d\n", fpv_osd.is_3d);
    fpv_osd.logged_mode = -1;
    fpv_osd.drawn = false;
    fpv_osd.ready = true;
    printf("fpv_osd: init OK (Layer %d, Chn %d)\n", OSD_LAYER, OSD_CHN);
    return 0;
}

static void fpv_osd_send_back(void)
{
    RK_MPI_SYS_MmzFlushCache(fpv_osd.blk[fpv_osd.back], RK_FALSE);
    RK_MPI_VO_SendFrame(OSD_LAYER, OSD_CHN, &fpv_osd.frame[fpv_osd.back], -1);
    fpv_osd.back ^= 1;
}

int fpv_osd_draw(long long pos_ms, long long dur_ms, int mode)
{
    if (!fpv_osd.ready)
        return 0;
    if (mode != fpv_osd.logged_mode) {
        printf("fpv_osd: icon=%d (play_loaded=%d fwd_loaded=%d back_loaded=%d)\n", mode,
               !fpv_osd.icons[0].px.empty(), !fpv_osd.icons[1].px.empty(), !fpv_osd.icons[2].px.empty());
        fpv_osd.logged_mode = mode;
    }
    const long long now = fpv_osd_now_ms();
    if (now - fpv_osd.last_3d_check >= OSD_3D_CHECK_MS) {
        fpv_osd.last_3d_check = now;
        int v = fpv_osd_read_3d();
        if (v != fpv_osd.is_3d)
            printf("fpv_osd: 3d_mode changed %d -> %d\n", fpv_osd.is_3d, v);
        fpv_osd.is_3d = v;
    }
    const long long sec = pos_ms / 1000;
    if (fpv_osd.drawn && sec == fpv_osd.last_sec && dur_ms == fpv_osd.last_dur && mode == fpv_osd.last_mode &&
        fpv_osd.is_3d == fpv_osd.last_3d)
        return 0;
    osd_canvas_t c = {fpv_osd.px[fpv_osd.back], fpv_osd.width, fpv_osd.height};
    osd_draw_frame(&c, pos_ms, dur_ms, mode, fpv_osd.is_3d, fpv_osd.icons);
    fpv_osd_send_back();
    fpv_osd.drawn = true;
    fpv_osd.last_sec = sec;
    fpv_osd.last_dur = dur_ms;
    fpv_osd.last_mode = mode;
    fpv_osd.last_3d = fpv_osd.is_3d;
    return 1;
}

void fpv_osd_clear(void)
{
    if (!fpv_osd.ready)
        return;
    memset(fpv_osd.px[fpv_osd.back], 0, (size_t)fpv_osd.width * fpv_osd.height * 4);
    fpv_osd_send_back();
    // The buffer now sent holds nothing; the next drawing must not be skipped.
    fpv_osd.drawn = false;
}

void fpv_osd_deinit(void)
{
    if (!fpv_osd.ready)
        return;
    for (int i = 0; i < 2; i++)
        RK_MPI_MB_ReleaseMB(fpv_osd.blk[i]);
    RK_MPI_MB_DestroyPool(fpv_osd.pool);
    RK_MPI_VO_DisableChn(OSD_LAYER, OSD_CHN);
    for (osd_icon_t &icon : fpv_osd.icons)
        icon = osd_icon_t{};
    fpv_osd.ready = false;
    printf("fpv_osd: deinit\n");
}
