// MP4 muxer stand-in on libavformat: the file is created at init, its header is
// written at the first frame (whose parameter sets become the stream's
// configuration) and its index at deinit. While a file is open the encoder
// stand-in encodes the bound chain for real.
#include "rk_stub.h"
#include "rkmuxer.h"
#include "stub_fail.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <errno.h>
#include <mutex>
#include <string.h>
#include <string>

namespace {
struct rkmuxer_slot {
    AVFormatContext *fmt = nullptr;
    AVStream *st = nullptr;
    bool hevc = false;
    bool header = false;
    int64_t first_pts = 0;
    int64_t last_dts = 0;
};
}

enum { RKMUXER_TIMESCALE = 90000 };

static struct {
    std::mutex lock;
    rkmuxer_slot slot[RKMUXER_MAX];
} rkmuxer;

static void rkmuxer_free(rkmuxer_slot &m)
{
    if (m.fmt) {
        avio_closep(&m.fmt->pb);
        avformat_free_context(m.fmt);
    }
    m = rkmuxer_slot{};
}

static int rkmuxer_fail(int err)
{
    errno = err;
    return -1;
}

int rkmuxer_init(int id, const char *format_name, const char *path, const rkmuxer_video_param_t *video,
                 const rkmuxer_audio_param_t *audio)
{
    if (stub_fail_take("rkmuxer_init"))
        return rkmuxer_fail(EIO);
    if (id < 0 || id >= RKMUXER_MAX || !path || !video || audio || video->annexb != 1 || video->width <= 0 ||
        video->height <= 0 || video->frame_rate_num <= 0 || video->frame_rate_den <= 0)
        return rkmuxer_fail(EINVAL);
    bool hevc = strcmp(video->codec, "H.265") == 0;
    if (!hevc && strcmp(video->codec, "H.264") != 0)
        return rkmuxer_fail(EINVAL);
    std::lock_guard<std::mutex> g(rkmuxer.lock);
    rkmuxer_slot &m = rkmuxer.slot[id];
    if (m.fmt)
        return rkmuxer_fail(EBUSY);
    if (avformat_alloc_output_context2(&m.fmt, nullptr, format_name, path) < 0 || !m.fmt) {
        m = rkmuxer_slot{};
        return rkmuxer_fail(EINVAL);
    }
    m.st = avformat_new_stream(m.fmt, nullptr);
    int opened = m.st ? avio_open(&m.fmt->pb, path, AVIO_FLAG_WRITE) : AVERROR(ENOMEM);
    if (opened < 0) {
        rkmuxer_free(m);
        return rkmuxer_fail(AVUNERROR(opened));
    }
    AVCodecParameters *par = m.st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    par->width = video->width;
    par->height = video->height;
    par->bit_rate = video->bit_rate;
    par->profile = video->profile;
    par->level = video->level;
    par->format = AV_PIX_FMT_YUV420P;
    m.st->time_base = AVRational{1, RKMUXER_TIMESCALE};
    m.st->avg_frame_rate = AVRational{video->frame_rate_num, video->frame_rate_den};
    m.hevc = hevc;
    rk_stub_stream_open();
    return 0;
}

// The parameter-set NAL units (each behind a 4-byte start code) of an access unit.
static std::string rkmuxer_param_sets(const uint8_t *d, uint32_t n, bool hevc)
{
    std::string out;
    auto take = [&](uint32_t start, uint32_t end) {
        while (end > start && d[end - 1] == 0)
            end--; // a NAL unit never ends in a zero byte: those belong to the next start code
        if (end <= start)
            return;
        int type = hevc ? (d[start] >> 1) & 0x3F : d[start] & 0x1F;
        if (hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8)) {
            out.append("\0\0\0\1", 4);
            out.append((const char *)d + start, end - start);
        }
    };
    long nal = -1;
    for (uint32_t i = 0; i + 2 < n; i++) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        if (nal >= 0)
            take((uint32_t)nal, i);
        nal = i + 3;
        i += 2;
    }
    if (nal >= 0)
        take((uint32_t)nal, n);
    return out;
}

static int rkmuxer_header(rkmuxer_slot &m, const uint8_t *data, uint32_t size)
{
    std::string ps = rkmuxer_param_sets(data, size, m.hevc);
    if (ps.empty())
        return -1;
    AVCodecParameters *par = m.st->codecpar;
    par->extradata = (uint8_t *)av_mallocz(ps.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!par->extradata)
        return -1;
    memcpy(par->extradata, ps.data(), ps.size());
    par->extradata_size = (int)ps.size();
    if (avformat_write_header(m.fmt, nullptr) < 0)
        return -1;
    m.header = true;
    return 0;
}

int rkmuxer_write_video_frame(int id, const uint8_t *data, uint32_t size, int64_t pts, int key)
{
    if (stub_fail_take("rkmuxer_write_video_frame"))
        return -1;
    if (id < 0 || id >= RKMUXER_MAX || !data || size == 0 || size > INT32_MAX)
        return -1;
    std::lock_guard<std::mutex> g(rkmuxer.lock);
    rkmuxer_slot &m = rkmuxer.slot[id];
    if (!m.fmt)
        return -1;
    if (!m.header) {
        if (!key || rkmuxer_header(m, data, size))
            return -1;
        m.first_pts = pts;
        m.last_dts = -1;
    }
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return -1;
    pkt->data = (uint8_t *)data;
    pkt->size = (int)size;
    pkt->stream_index = m.st->index;
    int64_t ts = av_rescale(pts - m.first_pts, m.st->time_base.den, 1000000LL * m.st->time_base.num);
    if (ts <= m.last_dts)
        ts = m.last_dts + 1; // time stamps must rise in the file
    pkt->pts = pkt->dts = ts;
    pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
    int ret = av_write_frame(m.fmt, pkt);
    av_packet_free(&pkt);
    if (ret < 0)
        return -1;
    m.last_dts = ts;
    return 0;
}

int rkmuxer_deinit(int id)
{
    if (stub_fail_take("rkmuxer_deinit"))
        return -1;
    if (id < 0 || id >= RKMUXER_MAX)
        return -1;
    std::lock_guard<std::mutex> g(rkmuxer.lock);
    rkmuxer_slot &m = rkmuxer.slot[id];
    if (!m.fmt)
        return 0;
    int ret = 0;
    if (m.header && av_write_trailer(m.fmt) < 0)
        ret = -1;
    avio_flush(m.fmt->pb);
    if (m.fmt->pb->error < 0)
        ret = -1;
    if (avio_closep(&m.fmt->pb) < 0)
        ret = -1;
    rkmuxer_free(m);
    rk_stub_stream_close();
    return ret;
}
