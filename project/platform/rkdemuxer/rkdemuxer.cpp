// MP4 demuxer stand-in on libavformat: the video track's packets turned into
// Annex B by the mp4toannexb bitstream filters; every call can be made to fail.
// A fragmented file that ends with its fragment index opens through that index
// instead of a walk over every fragment; one cut while it was written (or still
// being written) reads as ending after its last whole fragment.
#include "rkdemuxer.h"
#include "stub_fail.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { RKDEMUXER_IO_BUFFER = 65536, RKDEMUXER_MAX_WALK = 131072 };

namespace {
// What a format context reads: the first length bytes of the file.
struct rkdemuxer_source {
    int fd = -1;
    int64_t length = 0;
    int64_t pos = 0;
};

struct rkdemuxer_file {
    rkdemuxer_source src;
    AVFormatContext *fmt = nullptr;
    AVBSFContext *bsf = nullptr;
    AVPacket *in = nullptr;
    AVPacket *out = nullptr;
    AVPacket *keep = nullptr; // a reference to the input, for a packet the filter refuses
    int stream = -1;
    int64_t duration_ms = 0;
    int64_t last_fragment_ts = AV_NOPTS_VALUE; // opened through the fragment index
    bool reading = false;
    bool ended = false;
};
}

static void rkdemuxer_close_context(AVFormatContext **fmt)
{
    if (!*fmt)
        return;
    AVIOContext *pb = (*fmt)->pb;
    avformat_close_input(fmt);
    if (pb) {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
}

static void rkdemuxer_free(rkdemuxer_file *f)
{
    av_bsf_free(&f->bsf);
    av_packet_free(&f->in);
    av_packet_free(&f->out);
    av_packet_free(&f->keep);
    rkdemuxer_close_context(&f->fmt);
    if (f->src.fd >= 0)
        close(f->src.fd);
    delete f;
}

static int rkdemuxer_io_read(void *opaque, uint8_t *buf, int size)
{
    rkdemuxer_source *s = (rkdemuxer_source *)opaque;
    const int64_t left = s->length - s->pos;
    if (left <= 0)
        return AVERROR_EOF;
    ssize_t n;
    do
        n = pread(s->fd, buf, (size_t)(size < left ? size : left), (off_t)s->pos);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n < 0 ? AVERROR(errno) : AVERROR_EOF;
    s->pos += n;
    return (int)n;
}

static int64_t rkdemuxer_io_seek(void *opaque, int64_t offset, int whence)
{
    rkdemuxer_source *s = (rkdemuxer_source *)opaque;
    if (whence & AVSEEK_SIZE)
        return s->length;
    whence &= ~AVSEEK_FORCE;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->length : -1;
    if (base < 0 || offset < -base)
        return AVERROR(EINVAL);
    s->pos = base + offset;
    return s->pos;
}

// Opens a format context on src (through the fragment index when indexed); 0 or -1.
static int rkdemuxer_open_context(AVFormatContext **fmt, rkdemuxer_source *src, const char *path, bool indexed)
{
    uint8_t *buf = (uint8_t *)av_malloc(RKDEMUXER_IO_BUFFER);
    AVIOContext *pb =
        buf ? avio_alloc_context(buf, RKDEMUXER_IO_BUFFER, 0, src, rkdemuxer_io_read, nullptr, rkdemuxer_io_seek)
            : nullptr;
    *fmt = pb ? avformat_alloc_context() : nullptr;
    if (!*fmt) {
        if (pb) {
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        } else {
            av_free(buf);
        }
        return -1;
    }
    (*fmt)->pb = pb;
    AVDictionary *opts = nullptr;
    if (indexed)
        av_dict_set(&opts, "use_mfra_for", "pts", 0);
    int opened = avformat_open_input(fmt, path, nullptr, &opts); // frees *fmt on a failure, not pb
    av_dict_free(&opts);
    if (opened < 0) {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
        return -1;
    }
    return 0;
}

static uint64_t rkdemuxer_be(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; i++)
        v = v << 8 | p[i];
    return v;
}

// A finished fragmented file ends with its fragment index: "mfra", whose last box
// "mfro" holds the index's size.
static bool rkdemuxer_has_fragment_index(int fd, int64_t size)
{
    uint8_t t[16], m[8];
    if (size < 24 || pread(fd, t, 16, (off_t)(size - 16)) != 16 || memcmp(t + 4, "mfro", 4))
        return false;
    const int64_t index = (int64_t)rkdemuxer_be(t + 12, 4);
    return index >= 24 && index <= size && pread(fd, m, 8, (off_t)(size - index)) == 8 &&
           (int64_t)rkdemuxer_be(m, 4) == index && memcmp(m + 4, "mfra", 4) == 0;
}

// The length of a fragmented file up to its last whole fragment: the end of its
// last complete top-level box, less a fragment header ("moof") without its media
// data. A file without fragments loses only a torn box header; one whose boxes
// cannot be walked is read whole. *media is false when no media data ("mdat") is
// left: a recording cut inside its first fragment.
static int64_t rkdemuxer_whole_length(int fd, int64_t size, bool *media)
{
    int64_t off = 0, whole = 0;
    bool fragmented = false, mdat = false;
    *media = true; // unless the walk shows otherwise
    for (int i = 0; off < size; i++) {
        const int64_t left = size - off;
        uint8_t h[16];
        if (left < 8) // a torn header is no box to anyone
            break;
        if (i == RKDEMUXER_MAX_WALK || pread(fd, h, 8, (off_t)off) != 8)
            return size;
        const bool moof = memcmp(h + 4, "moof", 4) == 0;
        fragmented |= moof;
        uint64_t box = rkdemuxer_be(h, 4);
        if (box == 1) {
            if (left < 16)
                break;
            if (pread(fd, h + 8, 8, (off_t)(off + 8)) != 8)
                return size;
            box = rkdemuxer_be(h + 8, 8);
            if (box < 16)
                return size;
        } else if (box == 0) {
            box = (uint64_t)left; // to the end of the file
        } else if (box < 8) {
            return size;
        }
        if (box > (uint64_t)left) { // a torn box
            if (!fragmented)
                return size;
            off = size;
            break;
        }
        off += (int64_t)box;
        if (!moof) {
            whole = off; // a fragment header counts with the media data after it
            mdat |= memcmp(h + 4, "mdat", 4) == 0;
        }
    }
    *media = mdat;
    return fragmented ? whole : off;
}

static int rkdemuxer_open_filter(rkdemuxer_file *f)
{
    av_bsf_free(&f->bsf);
    AVCodecParameters *par = f->fmt->streams[f->stream]->codecpar;
    const char *name = par->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb" : "h264_mp4toannexb";
    const AVBitStreamFilter *filter = av_bsf_get_by_name(name);
    if (!filter || av_bsf_alloc(filter, &f->bsf) < 0)
        return -1;
    if (avcodec_parameters_copy(f->bsf->par_in, par) < 0)
        return -1;
    f->bsf->time_base_in = f->fmt->streams[f->stream]->time_base;
    return av_bsf_init(f->bsf) < 0 ? -1 : 0;
}

// Opened through the fragment index, the track's length is that of its first
// fragment: the end, and where the last fragment starts, are read from the last
// fragment on a context of its own, so that the reading context stays as opened.
static void rkdemuxer_read_end(rkdemuxer_file *f, const char *path)
{
    AVFormatContext *end_fmt = nullptr;
    rkdemuxer_source src = f->src;
    src.pos = 0;
    if (rkdemuxer_open_context(&end_fmt, &src, path, true))
        return;
    int64_t end = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
    AVPacket *pkt = av_packet_alloc();
    if (pkt && f->stream < (int)end_fmt->nb_streams &&
        av_seek_frame(end_fmt, f->stream, INT64_MAX / 2, AVSEEK_FLAG_BACKWARD) >= 0) {
        while (av_read_frame(end_fmt, pkt) >= 0) {
            if (pkt->stream_index == f->stream && pkt->pts != AV_NOPTS_VALUE) {
                if (last == AV_NOPTS_VALUE)
                    last = pkt->pts; // the key frame that begins the last fragment
                if (pkt->pts + pkt->duration > end)
                    end = pkt->pts + pkt->duration;
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    rkdemuxer_close_context(&end_fmt);
    if (end == AV_NOPTS_VALUE)
        return;
    AVStream *st = f->fmt->streams[f->stream];
    f->last_fragment_ts = last;
    if (st->start_time != AV_NOPTS_VALUE)
        end -= st->start_time;
    f->duration_ms = av_rescale_q_rnd(end, st->time_base, AVRational{1, 1000}, AV_ROUND_NEAR_INF);
}

int rkdemuxer_init(rkdemuxer_handle_t *handle, const char *path, int video_on, int audio_on)
{
    if (!handle)
        return -1;
    *handle = nullptr;
    if (stub_fail_take("rkdemuxer_init") || !path || video_on != 1 || audio_on)
        return -1;
    rkdemuxer_file *f = new rkdemuxer_file;
    av_log_set_level(AV_LOG_QUIET);
    struct stat st;
    f->src.fd = open(path, O_RDONLY | O_CLOEXEC);
    if (f->src.fd < 0 || fstat(f->src.fd, &st) != 0) {
        rkdemuxer_free(f);
        return -1;
    }
    const bool indexed = rkdemuxer_has_fragment_index(f->src.fd, (int64_t)st.st_size);
    bool media = true;
    f->src.length = indexed ? (int64_t)st.st_size : rkdemuxer_whole_length(f->src.fd, (int64_t)st.st_size, &media);
    if (!media || rkdemuxer_open_context(&f->fmt, &f->src, path, indexed) ||
        avformat_find_stream_info(f->fmt, nullptr) < 0) {
        rkdemuxer_free(f);
        return -1;
    }
    f->stream = av_find_best_stream(f->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    f->in = av_packet_alloc();
    f->out = av_packet_alloc();
    f->keep = av_packet_alloc();
    if (f->stream < 0 || !f->in || !f->out || !f->keep) {
        rkdemuxer_free(f);
        return -1;
    }
    if (indexed)
        rkdemuxer_read_end(f, path);
    if (f->duration_ms <= 0 && f->fmt->duration > 0)
        f->duration_ms = (f->fmt->duration + 500) / 1000; // to the nearest millisecond
    AVCodecID id = f->fmt->streams[f->stream]->codecpar->codec_id;
    if ((id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) && rkdemuxer_open_filter(f)) {
        rkdemuxer_free(f);
        return -1;
    }
    *handle = f;
    return 0;
}

int rkdemuxer_get_param(rkdemuxer_handle_t handle, rkdemuxer_param_t *param)
{
    if (stub_fail_take("rkdemuxer_get_param") || !handle || !param)
        return -1;
    rkdemuxer_file *f = (rkdemuxer_file *)handle;
    AVStream *st = f->fmt->streams[f->stream];
    memset(param, 0, sizeof *param);
    param->video_width = st->codecpar->width;
    param->video_height = st->codecpar->height;
    if (st->codecpar->codec_id == AV_CODEC_ID_H264)
        strcpy(param->video_codec, "H.264");
    else if (st->codecpar->codec_id == AV_CODEC_ID_HEVC)
        strcpy(param->video_codec, "H.265");
    param->duration_ms = f->duration_ms;
    param->frame_rate_num = st->avg_frame_rate.num;
    param->frame_rate_den = st->avg_frame_rate.den;
    param->video_packets = (int)st->nb_frames;
    return 0;
}

int rkdemuxer_read_packet_start(rkdemuxer_handle_t handle)
{
    if (stub_fail_take("rkdemuxer_read_packet_start") || !handle)
        return -1;
    rkdemuxer_file *f = (rkdemuxer_file *)handle;
    if (av_seek_frame(f->fmt, f->stream, 0, AVSEEK_FLAG_BACKWARD) < 0 && f->reading)
        return -1;
    if (f->bsf)
        av_bsf_flush(f->bsf);
    f->reading = true;
    f->ended = false;
    return 0;
}

// The next packet of the video track in f->in; 1 at the end, -1 on a read error.
static int rkdemuxer_next_raw(rkdemuxer_file *f)
{
    for (;;) {
        av_packet_unref(f->in);
        int r = av_read_frame(f->fmt, f->in);
        if (r == AVERROR_EOF)
            return 1;
        if (r < 0)
            return -1;
        if (f->in->stream_index == f->stream)
            return 0;
    }
}

int rkdemuxer_read_one_video_packet(rkdemuxer_handle_t handle, rkdemuxer_packet_t *packet)
{
    if (stub_fail_take("rkdemuxer_read_one_video_packet") || !handle || !packet)
        return -1;
    rkdemuxer_file *f = (rkdemuxer_file *)handle;
    memset(packet, 0, sizeof *packet);
    if (!f->reading)
        return -1;
    if (f->ended)
        return 0;
    int r = rkdemuxer_next_raw(f);
    if (r)
        f->ended = true;
    if (r == 1)
        return 0;
    if (r < 0)
        return -1;
    AVRational tb = f->fmt->streams[f->stream]->time_base;
    int64_t pts = f->in->pts != AV_NOPTS_VALUE ? f->in->pts : f->in->dts;
    packet->pts_us = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, tb, AVRational{1, 1000000});
    packet->key = (f->in->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(f->out);
    av_packet_unref(f->keep);
    if (av_packet_ref(f->keep, f->in) < 0)
        return -1;
    // One packet in, one out: the filters neither split nor join access units.
    if (f->bsf && av_bsf_send_packet(f->bsf, f->in) == 0 && av_bsf_receive_packet(f->bsf, f->out) == 0) {
        packet->data = f->out->data;
        packet->size = f->out->size;
        return 0;
    }
    // A packet the filter cannot parse goes to the decoder as it is, which then
    // finds nothing to decode in it.
    if (f->bsf)
        av_bsf_flush(f->bsf);
    packet->data = f->keep->data;
    packet->size = f->keep->size;
    return 0;
}

int rkdemuxer_seek(rkdemuxer_handle_t handle, int64_t ms)
{
    if (stub_fail_take("rkdemuxer_seek") || !handle)
        return -1;
    rkdemuxer_file *f = (rkdemuxer_file *)handle;
    AVStream *st = f->fmt->streams[f->stream];
    int64_t ts = av_rescale_q(ms < 0 ? 0 : ms, AVRational{1, 1000}, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE)
        ts += st->start_time;
    // A seek into the last fragment, once that fragment was read, leaves libavformat's
    // mark of the next fragment to read where it was, and reading goes on from that
    // mark, short of the target. A seek into the fragment before sets the mark to the
    // last fragment first.
    const int64_t last = f->last_fragment_ts;
    if (last != AV_NOPTS_VALUE && ts >= last && (st->start_time == AV_NOPTS_VALUE || last > st->start_time))
        av_seek_frame(f->fmt, f->stream, last - 1, AVSEEK_FLAG_BACKWARD);
    if (av_seek_frame(f->fmt, f->stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    if (f->bsf)
        av_bsf_flush(f->bsf);
    f->ended = false;
    return 0;
}

int rkdemuxer_read_packet_stop(rkdemuxer_handle_t handle)
{
    if (stub_fail_take("rkdemuxer_read_packet_stop") || !handle)
        return -1;
    rkdemuxer_file *f = (rkdemuxer_file *)handle;
    f->reading = false;
    av_packet_unref(f->in);
    av_packet_unref(f->out);
    av_packet_unref(f->keep);
    return 0;
}

void rkdemuxer_deinit(rkdemuxer_handle_t *handle)
{
    if (!handle || !*handle)
        return;
    rkdemuxer_free((rkdemuxer_file *)*handle);
    *handle = nullptr;
}
