// Helpers of the recorder's integration tests: card, log capture, encoded frames
// and MP4 read-back.
#include "rec_test_util.h"

#include "rec_log.h"
#include "rec_pipe.h"
#include "rk_mpi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

static struct {
    FILE *log = nullptr;
} rec_test;

int rec_test_card_insert(int size_mb)
{
    mkdir("/mnt/sdcard", 0755);
    std::string opts = "size=" + std::to_string(size_mb) + "m";
    if (mount("tmpfs", "/mnt/sdcard", "tmpfs", 0, opts.c_str()) != 0)
        return -1;
    int fd = open("/dev/mmcblk1", O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
}

void rec_test_card_pull_device()
{
    unlink("/dev/mmcblk1");
}

void rec_test_card_remove()
{
    unlink("/dev/mmcblk1");
    umount2("/mnt/sdcard", MNT_DETACH);
}

int rec_test_card_fill(int mb)
{
    int fd = open("/mnt/sdcard/filler.bin", O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    struct stat st;
    fstat(fd, &st);
    int ret = fallocate(fd, 0, st.st_size, (off_t)mb << 20);
    close(fd);
    return ret;
}

int rec_test_card_fill_to(int free_mb)
{
    struct statfs st;
    if (statfs("/mnt/sdcard", &st) != 0)
        return -1;
    const long long free_bytes = (long long)st.f_bavail * (long long)st.f_bsize;
    long long grow = free_bytes - ((long long)free_mb << 20);
    if (grow <= 0)
        return 0;
    int fd = open("/mnt/sdcard/filler.bin", O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return -1;
    struct stat now;
    fstat(fd, &now);
    int ret = fallocate(fd, 0, now.st_size, (off_t)grow);
    // To fill the card up, whatever the file system's own blocks left: smaller steps
    // until not one block more goes in.
    for (long long step = grow / 2; free_mb == 0 && step >= (long long)st.f_bsize; step /= 2)
        while (fstat(fd, &now) == 0 && fallocate(fd, 0, now.st_size, (off_t)step) == 0)
            ret = 0;
    close(fd);
    return ret;
}

void rec_test_log_begin()
{
    if (rec_test.log)
        fclose(rec_test.log);
    rec_test.log = fopen(REC_TEST_LOG, "w");
    rec_log_redirect(rec_test.log);
}

std::string rec_test_log()
{
    std::string out;
    if (FILE *f = fopen(REC_TEST_LOG, "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        fclose(f);
    }
    return out;
}

std::vector<rec_test_frame> rec_test_encode(int codec, int width, int height, int count)
{
    std::vector<rec_test_frame> frames;
    const VENC_CHN chn = 1;
    VENC_CHN_ATTR_S attr;
    memset(&attr, 0, sizeof attr);
    bool h265 = codec == REC_CODEC_H265;
    attr.stVencAttr.enType = h265 ? RK_VIDEO_ID_HEVC : RK_VIDEO_ID_AVC;
    attr.stVencAttr.u32MaxPicWidth = attr.stVencAttr.u32PicWidth = attr.stVencAttr.u32VirWidth = (RK_U32)width;
    attr.stVencAttr.u32MaxPicHeight = attr.stVencAttr.u32PicHeight = attr.stVencAttr.u32VirHeight = (RK_U32)height;
    attr.stVencAttr.enPixelFormat = RK_FMT_YUV420SP;
    attr.stVencAttr.u32BufSize = (RK_U32)(width * height);
    attr.stVencAttr.u32StreamBufCnt = 4;
    attr.stRcAttr.enRcMode = h265 ? VENC_RC_MODE_H265VBR : VENC_RC_MODE_H264VBR;
    VENC_VBR_S &r = attr.stRcAttr.stH264Vbr;
    r.u32Gop = 30;
    r.u32SrcFrameRateNum = r.fr32DstFrameRateNum = 60;
    r.u32SrcFrameRateDen = r.fr32DstFrameRateDen = 1;
    r.u32BitRate = 4000;
    r.u32MaxBitRate = 6000;
    VENC_RECV_PIC_PARAM_S recv = {-1};
    if (RK_MPI_SYS_Init() || RK_MPI_VENC_CreateChn(chn, &attr) || RK_MPI_VENC_StartRecvFrame(chn, &recv))
        return frames;
    std::vector<uint8_t> nv12((size_t)width * height * 3 / 2);
    VENC_PACK_S pack;
    for (int i = 0; i < count; i++) {
        // A moving gradient with noise, so that every frame costs some bits.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                nv12[(size_t)y * width + x] = (uint8_t)(x + y + 3 * i + ((x * 7919 + y * 104729 + i * 31) % 23));
        memset(&nv12[(size_t)width * height], 128, (size_t)width * height / 2);
        MB_EXT_CONFIG_S ext = {nv12.data(), nv12.size(), nullptr, nullptr};
        VIDEO_FRAME_INFO_S f;
        memset(&f, 0, sizeof f);
        RK_MPI_SYS_CreateMB(&f.stVFrame.pMbBlk, &ext);
        f.stVFrame.u32Width = f.stVFrame.u32VirWidth = (RK_U32)width;
        f.stVFrame.u32Height = f.stVFrame.u32VirHeight = (RK_U32)height;
        f.stVFrame.enPixelFormat = RK_FMT_YUV420SP;
        f.stVFrame.u64PTS = (RK_U64)i * 16667;
        RK_S32 sent = RK_MPI_VENC_SendFrame(chn, &f, -1);
        RK_MPI_SYS_Free(f.stVFrame.pMbBlk);
        VENC_STREAM_S st = {&pack, 1, 0};
        // Wait for this frame's pack before the buffer is reused.
        if (sent != RK_SUCCESS || RK_MPI_VENC_GetStream(chn, &st, 10000) != RK_SUCCESS)
            break;
        const uint8_t *d = (const uint8_t *)RK_MPI_MB_Handle2VirAddr(pack.pMbBlk);
        frames.push_back({std::vector<uint8_t>(d, d + pack.u32Len),
                          venc_pack_is_key(codec, h265 ? (int)pack.DataType.enH265EType : (int)pack.DataType.enH264EType)});
        RK_MPI_VENC_ReleaseStream(chn, &st);
    }
    RK_MPI_VENC_StopRecvFrame(chn);
    RK_MPI_VENC_DestroyChn(chn);
    return frames;
}

static void rec_test_decode_centre(AVFormatContext *fmt, int stream, rec_test_mp4 &out)
{
    const AVCodec *dec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    AVCodecContext *ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
    if (!ctx)
        return;
    avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool done = false;
    if (avcodec_open2(ctx, dec, nullptr) == 0) {
        avio_seek(fmt->pb, 0, SEEK_SET);
        av_seek_frame(fmt, stream, 0, AVSEEK_FLAG_BACKWARD);
        while (!done && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(ctx, pkt) == 0)
                done = avcodec_receive_frame(ctx, frame) == 0;
            av_packet_unref(pkt);
        }
        if (!done && avcodec_send_packet(ctx, nullptr) == 0)
            done = avcodec_receive_frame(ctx, frame) == 0;
    }
    if (done) {
        SwsContext *sws = sws_getContext(frame->width, frame->height, (AVPixelFormat)frame->format, frame->width,
                                         frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<uint8_t> rgb((size_t)frame->width * frame->height * 3);
        uint8_t *dst[1] = {rgb.data()};
        int lines[1] = {frame->width * 3};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, lines);
        sws_freeContext(sws);
        size_t at = ((size_t)(frame->height / 2) * frame->width + frame->width / 2) * 3;
        memcpy(out.centre_rgb, &rgb[at], 3);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

rec_test_mp4 rec_test_read_mp4(const std::string &path, bool decode_first)
{
    rec_test_mp4 out;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0)
        return out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            AVCodecParameters *par = fmt->streams[stream]->codecpar;
            out.codec_id = par->codec_id;
            out.width = par->width;
            out.height = par->height;
            AVPacket *pkt = av_packet_alloc();
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == stream) {
                    if (pkt->flags & AV_PKT_FLAG_KEY)
                        out.keys.push_back(out.packets);
                    out.packets++;
                }
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
            out.ok = 1;
            if (decode_first)
                rec_test_decode_centre(fmt, stream, out);
        }
    }
    avformat_close_input(&fmt);
    return out;
}

std::vector<std::string> rec_test_list(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
