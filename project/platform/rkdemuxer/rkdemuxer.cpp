// MP4 demuxer stand-in on libavformat: the video track's packets turned into
// Annex B by the mp4toannexb bitstream filters; every call can be made to fail.
// A fragmented file that ends with its fragment index opens through that index
// instead of a walk over every fragment.
#include "rkdemuxer.h"
#include "stub_fail.h"

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}
#include <stdio.h>
#include <string.h>

namespace {
struct rkdemuxer_file {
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

static void rkdemuxer_free(rkdemuxer_file *f)
{
    av_bsf_free(&f->bsf);
    av_packet_free(&f->in);
    av_packet_free(&f->out);
    av_packet_free(&f->keep);
    avformat_close_input(&f->fmt);
    delete f;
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

// A finished fragmented file ends with the fragment index's last box, "mfro".
static bool rkdemuxer_has_fragment_index(const char *path)
{
    FILE *fp = fopen(path, "rbe");
    if (!fp)
        return false;
    uint8_t tail[16];
    bool found = fseeko(fp, -16, SEEK_END) == 0 && fread(tail, 1, 16, fp) == 16 && memcmp(tail + 4, "mfro", 4) == 0;
    fclose(fp);
    return found;
}

// Opened through the fragment index, the track's length is that of its first
// fragment: the end, and where the last fragment starts, are read from the last
// fragment on a context of its own, so that the reading context stays as opened.
static void rkdemuxer_read_end(rkdemuxer_file *f, const char *path)
{
    AVFormatContext *end_fmt = nullptr;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "use_mfra_for", "pts", 0);
    int opened = avformat_open_input(&end_fmt, path, nullptr, &opts);
    av_dict_free(&opts);
    if (opened < 0)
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
    avformat_close_input(&end_fmt);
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
    const bool indexed = rkdemuxer_has_fragment_index(path);
    AVDictionary *opts = nullptr;
    if (indexed)
        av_dict_set(&opts, "use_mfra_for", "pts", 0);
    int opened = avformat_open_input(&f->fmt, path, nullptr, &opts);
    av_dict_free(&opts);
    if (opened < 0 || avformat_find_stream_info(f->fmt, nullptr) < 0) {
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
