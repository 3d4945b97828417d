// thumb_maker: decodes the first bright frame of an MP4 recording and writes its
// centred square, scaled to width x height, as raw B, G, R, 0xFF pixels for the
// menu's video list. Ends within 10 s whatever the decoder does (status 2).
#include "rk_mpi.h"
#include "rk_mpi_vdec.h"
#include "rkdemuxer.h"
#include "thumb_render.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
    THUMB_MIN_W = 16, THUMB_MAX_W = 1920, THUMB_MIN_H = 16, THUMB_MAX_H = 1080,
    THUMB_ALARM_S = 10, THUMB_MAX_PACKETS = 300, THUMB_ANY_FRAME_FROM = 60,
    THUMB_CHN = 0, THUMB_FRAME_BUFS = 8, THUMB_SEND_MS = 100, THUMB_GET_MS = 500,
};

static struct {
    rkdemuxer_handle_t demux;
    bool reading;
    bool chn_created;
    bool chn_receiving;
    bool frame_held;
    VIDEO_FRAME_INFO_S frame;
} thumb;

static void thumb_alarm(int)
{
    _exit(2);
}

// A decimal number within [lo, hi]; -1 otherwise.
static int thumb_parse_size(const char *text, int lo, int hi)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
        return -1;
    return (int)v;
}

static void thumb_close_demuxer(void)
{
    if (thumb.reading)
        rkdemuxer_read_packet_stop(thumb.demux);
    thumb.reading = false;
    rkdemuxer_deinit(&thumb.demux);
}

// Releases whatever is still open; the exit status for result.
static int thumb_finish(int result)
{
    thumb_close_demuxer();
    if (thumb.frame_held)
        RK_MPI_VDEC_ReleaseFrame(THUMB_CHN, &thumb.frame);
    if (thumb.chn_receiving)
        RK_MPI_VDEC_StopRecvStream(THUMB_CHN);
    if (thumb.chn_created)
        RK_MPI_VDEC_DestroyChn(THUMB_CHN);
    RK_MPI_SYS_Exit();
    return result == 0 ? 0 : 1;
}

static int thumb_fail(const char *what)
{
    fprintf(stderr, "thumb_maker: %s\n", what);
    return thumb_finish(-1);
}

static RK_CODEC_ID_E thumb_codec(const char *name)
{
    static const char *const h265[] = {"H.265", "HEVC", "hvc1", "hev1", "h265"};
    for (const char *n : h265)
        if (strstr(name, n))
            return RK_VIDEO_ID_HEVC;
    return RK_VIDEO_ID_AVC;
}

// Sends packets until a frame is taken; 0 with the frame held, -1 when none was.
static int thumb_take_frame(void)
{
    for (int tried = 0; tried < THUMB_MAX_PACKETS; tried++) {
        rkdemuxer_packet_t pkt;
        if (rkdemuxer_read_one_video_packet(thumb.demux, &pkt) || pkt.size <= 0)
            return -1;
        MB_EXT_CONFIG_S ext = {(RK_U8 *)pkt.data, (RK_U64)pkt.size, nullptr, nullptr};
        VDEC_STREAM_S st;
        memset(&st, 0, sizeof st);
        st.u32Len = (RK_U32)pkt.size;
        st.u64PTS = (RK_U64)pkt.pts_us;
        st.bEndOfFrame = RK_TRUE;
        if (RK_MPI_SYS_CreateMB(&st.pMbBlk, &ext) == RK_SUCCESS) {
            RK_MPI_VDEC_SendStream(THUMB_CHN, &st, THUMB_SEND_MS);
            RK_MPI_SYS_Free(st.pMbBlk);
        }
        if (RK_MPI_VDEC_GetFrame(THUMB_CHN, &thumb.frame, THUMB_GET_MS) != RK_SUCCESS)
            continue;
        if (tried < THUMB_ANY_FRAME_FROM) {
            const VIDEO_FRAME_S &v = thumb.frame.stVFrame;
            const RK_U8 *luma = (const RK_U8 *)RK_MPI_MB_Handle2VirAddr(v.pMbBlk);
            thumb_frame_t f = {luma, (int)v.u32Width, (int)v.u32Height, (int)v.u32VirWidth, (int)v.u32VirHeight};
            if (!luma || thumb_brightness(&f) < THUMB_BRIGHT_MIN) {
                RK_MPI_VDEC_ReleaseFrame(THUMB_CHN, &thumb.frame);
                continue;
            }
        }
        thumb.frame_held = true;
        return 0;
    }
    return -1;
}

// Converts the held frame and writes the file in one write; exit status.
static int thumb_write(const char *path, int w, int h)
{
    const VIDEO_FRAME_S &v = thumb.frame.stVFrame;
    RK_MPI_SYS_MmzFlushCache(v.pMbBlk, RK_TRUE);
    const RK_U8 *data = (const RK_U8 *)RK_MPI_MB_Handle2VirAddr(v.pMbBlk);
    fprintf(stderr, "thumb_maker: frame %dx%d vir=%dx%d va=%p\n", (int)v.u32Width, (int)v.u32Height,
            (int)v.u32VirWidth, (int)v.u32VirHeight, (const void *)data);
    if (!data) {
        fprintf(stderr, "thumb_maker: Handle2VirAddr returned NULL\n");
        return thumb_finish(-1);
    }
    const size_t bytes = (size_t)w * (size_t)h * 4;
    uint8_t *dst = (uint8_t *)malloc(bytes);
    if (!dst) {
        fprintf(stderr, "thumb_maker: malloc dst failed\n");
        return thumb_finish(-1);
    }
    const int vir_w = v.u32VirWidth ? (int)v.u32VirWidth : (int)v.u32Width;
    const int vir_h = v.u32VirHeight ? (int)v.u32VirHeight : (int)v.u32Height;
    thumb_frame_t f = {data, (int)v.u32Width, (int)v.u32Height, vir_w, vir_h};
    thumb_render(&f, w, h, dst);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "thumb_maker: cannot open %s: %s\n", path, strerror(errno));
        free(dst);
        return thumb_finish(-1);
    }
    fchmod(fd, 0644);
    ssize_t n = write(fd, dst, bytes);
    free(dst);
    if (close(fd) != 0 || n != (ssize_t)bytes) {
        fprintf(stderr, "thumb_maker: short write\n");
        unlink(path);
        return thumb_finish(-1);
    }
    printf("thumb_maker: wrote %s (%dx%d, %d bytes)\n", path, w, h, (int)bytes);
    return thumb_finish(0);
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "Usage: %s <input.mp4> <w> <h> <output.rgb565>\n", argv[0]);
        return 1;
    }
    const int w = thumb_parse_size(argv[2], THUMB_MIN_W, THUMB_MAX_W);
    const int h = thumb_parse_size(argv[3], THUMB_MIN_H, THUMB_MAX_H);
    if (w < 0 || h < 0) {
        fprintf(stderr, "thumb_maker: invalid thumb size\n");
        return 1;
    }
    setenv("rt_log_level", "2", 1);
    signal(SIGALRM, thumb_alarm);
    alarm(THUMB_ALARM_S);

    if (RK_MPI_SYS_Init() != RK_SUCCESS)
        return thumb_fail("RK_MPI_SYS_Init failed");
    if (rkdemuxer_init(&thumb.demux, argv[1], 1, 0) != 0)
        return thumb_fail("rkdemuxer_init failed");
    rkdemuxer_param_t param;
    if (rkdemuxer_get_param(thumb.demux, &param) != 0)
        return thumb_fail("rkdemuxer_get_param failed");
    printf("thumb_maker: src=%dx%d codec=%s\n", param.video_width, param.video_height,
           param.video_codec[0] ? param.video_codec : "?");
    fflush(stdout);

    VDEC_PIC_BUF_ATTR_S pic;
    memset(&pic, 0, sizeof pic);
    pic.enCodecType = thumb_codec(param.video_codec);
    pic.u32Width = (RK_U32)param.video_width;
    pic.u32Height = (RK_U32)param.video_height;
    pic.enPixelFormat = RK_FMT_YUV420SP;
    MB_PIC_CAL_S cal;
    if (param.video_width <= 0 || param.video_height <= 0 ||
        RK_MPI_CAL_VDEC_GetPicBufferSize(&pic, &cal) != RK_SUCCESS)
        return thumb_fail("GetPicBufferSize failed");

    VDEC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    attr.enType = pic.enCodecType;
    attr.enMode = VIDEO_MODE_STREAM;
    attr.u32PicWidth = pic.u32Width;
    attr.u32PicHeight = pic.u32Height;
    attr.u32StreamBufSize = pic.u32Width * pic.u32Height;
    attr.u32FrameBufSize = cal.u32MBSize;
    attr.u32FrameBufCnt = THUMB_FRAME_BUFS;
    attr.u32StreamBufCnt = 5;
    attr.u32RefFrameNum = 5;
    if (RK_MPI_VDEC_CreateChn(THUMB_CHN, &attr) != RK_SUCCESS)
        return thumb_fail("VDEC_CreateChn failed");
    thumb.chn_created = true;
    if (RK_MPI_VDEC_StartRecvStream(THUMB_CHN) != RK_SUCCESS)
        return thumb_fail("VDEC_StartRecvStream failed");
    thumb.chn_receiving = true;
    if (rkdemuxer_read_packet_start(thumb.demux) != 0)
        return thumb_fail("demuxer read_packet_start failed");
    thumb.reading = true;

    if (thumb_take_frame() != 0)
        return thumb_fail("no frame decoded");
    thumb_close_demuxer();
    return thumb_write(argv[4], w, h);
}
