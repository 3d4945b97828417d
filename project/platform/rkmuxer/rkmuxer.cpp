// MP4 muxer stand-in on libavformat, fragmented: the file is created at init; at
// the first frame (whose parameter sets become the stream's configuration) the
// movie header goes first, then every key frame begins a fragment that reaches
// the file as soon as it is complete, so a recording cut by a kill keeps all its
// fragments but the open one. Deinit writes the last fragment and the fragment
// index that seeking uses. While a file is open the encoder stand-in encodes the
// bound chain for real.
#include "rk_stub.h"
#include "rkmuxer.h"
#include "stub_fail.h"

extern "C" {
#include <libavformat/avformat.h>
}
#include <condition_variable>
#include <errno.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
struct rkmuxer_slot {
    int fd = -1;
    AVFormatContext *fmt = nullptr;
    AVStream *st = nullptr;
    bool hevc = false;
    bool header = false;
    int64_t first_pts = 0;
    int64_t last_dts = 0;
};
}

enum { RKMUXER_TIMESCALE = 90000, RKMUXER_IO_BUFFER = 65536 };

// Each finished fragment is also pushed to the card by a thread of the file's own,
// on a descriptor of its own, so that a power loss keeps the fragment too while
// neither the writes nor the close ever wait for the card (one that hangs holds
// only that thread).
namespace {
struct rkmuxer_syncer {
    std::mutex lock;
    std::condition_variable wake;
    int fd = -1;
    bool due = false;
    bool stop = false;
};
}

static struct {
    std::mutex lock;
    rkmuxer_slot slot[RKMUXER_MAX];
    std::shared_ptr<rkmuxer_syncer> syncer[RKMUXER_MAX];
} rkmuxer;

static void rkmuxer_sync_run(std::shared_ptr<rkmuxer_syncer> s)
{
    std::unique_lock<std::mutex> l(s->lock);
    for (;;) {
        s->wake.wait(l, [&] { return s->due || s->stop; });
        if (s->stop)
            break;
        s->due = false;
        l.unlock();
        fdatasync(s->fd); // a failing card shows in the writes
        l.lock();
    }
    close(s->fd);
}

static void rkmuxer_sync_start(int id, int fd)
{
    auto s = std::make_shared<rkmuxer_syncer>();
    s->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (s->fd < 0)
        return; // the fragments still reach the file; the card keeps them at its own pace
    std::thread(rkmuxer_sync_run, s).detach();
    rkmuxer.syncer[id] = s;
}

static void rkmuxer_sync_request(int id)
{
    const std::shared_ptr<rkmuxer_syncer> &s = rkmuxer.syncer[id];
    if (!s)
        return;
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->due = true;
    }
    s->wake.notify_one();
}

static void rkmuxer_sync_stop(int id)
{
    std::shared_ptr<rkmuxer_syncer> s = std::move(rkmuxer.syncer[id]);
    if (!s)
        return;
    {
        std::lock_guard<std::mutex> g(s->lock);
        s->stop = true;
    }
    s->wake.notify_one();
}

// The file's writes, each whole: libavformat hands over its buffer.
static int rkmuxer_io_write(void *opaque, uint8_t *buf, int size)
{
    const int fd = *(const int *)opaque;
    for (int done = 0; done < size;) {
        ssize_t n = write(fd, buf + done, (size_t)(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(n < 0 ? errno : ENOSPC);
        done += (int)n;
    }
    return size;
}

static int64_t rkmuxer_io_seek(void *opaque, int64_t offset, int whence)
{
    const int fd = *(const int *)opaque;
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return fstat(fd, &st) == 0 ? (int64_t)st.st_size : AVERROR(errno);
    }
    off_t at = lseek(fd, (off_t)offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : (int64_t)at;
}

static void rkmuxer_free(rkmuxer_slot &m)
{
    if (m.fmt) {
        if (m.fmt->pb) {
            av_freep(&m.fmt->pb->buffer);
            avio_context_free(&m.fmt->pb);
        }
        avformat_free_context(m.fmt);
    }
    if (m.fd >= 0)
        close(m.fd);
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
    m.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m.fd < 0) {
        int err = errno;
        rkmuxer_free(m);
        return rkmuxer_fail(err);
    }
    m.st = avformat_new_stream(m.fmt, nullptr);
    uint8_t *buf = (uint8_t *)av_malloc(RKMUXER_IO_BUFFER);
    m.fmt->pb = buf ? avio_alloc_context(buf, RKMUXER_IO_BUFFER, 1, &m.fd, nullptr, rkmuxer_io_write, rkmuxer_io_seek)
                    : nullptr;
    if (!m.st || !m.fmt->pb) {
        if (!m.fmt->pb)
            av_free(buf);
        rkmuxer_free(m);
        return rkmuxer_fail(ENOMEM);
    }
    m.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    rkmuxer_sync_start(id, m.fd);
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
    // The movie header first and a fragment at each key frame; default_base_moof
    // makes each fragment's offsets its own, so it reads without the ones before.
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "movflags", "empty_moov+frag_keyframe+default_base_moof", 0);
    int ret = avformat_write_header(m.fmt, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return -1;
    avio_flush(m.fmt->pb);
    m.header = true;
    return m.fmt->pb->error < 0 ? -1 : 0;
}

// A failed write of the file: errno is the file's own error (ENOSPC on a full card), else EIO.
static int rkmuxer_write_failed(const rkmuxer_slot &m)
{
    return rkmuxer_fail(m.fmt && m.fmt->pb && m.fmt->pb->error < 0 ? AVUNERROR(m.fmt->pb->error) : EIO);
}

int rkmuxer_write_video_frame(int id, const uint8_t *data, uint32_t size, int64_t pts, int key)
{
    if (stub_fail_take("rkmuxer_write_video_frame"))
        return rkmuxer_fail(EIO);
    if (id < 0 || id >= RKMUXER_MAX || !data || size == 0 || size > INT32_MAX)
        return rkmuxer_fail(EINVAL);
    std::lock_guard<std::mutex> g(rkmuxer.lock);
    rkmuxer_slot &m = rkmuxer.slot[id];
    if (!m.fmt)
        return rkmuxer_fail(EINVAL);
    if (!m.header) {
        if (!key)
            return rkmuxer_fail(EINVAL);
        if (rkmuxer_header(m, data, size))
            return rkmuxer_write_failed(m);
        m.first_pts = pts;
        m.last_dts = -1;
    }
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return rkmuxer_fail(ENOMEM);
    pkt->data = (uint8_t *)data;
    pkt->size = (int)size;
    pkt->stream_index = m.st->index;
    int64_t ts = av_rescale(pts - m.first_pts, m.st->time_base.den, 1000000LL * m.st->time_base.num);
    if (ts <= m.last_dts)
        ts = m.last_dts + 1; // time stamps must rise in the file
    pkt->pts = pkt->dts = ts;
    pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
    // A key frame closes the fragment before it: hand that fragment to the file.
    int ret = av_write_frame(m.fmt, pkt);
    av_packet_free(&pkt);
    if (ret < 0)
        return rkmuxer_write_failed(m);
    if (key) {
        avio_flush(m.fmt->pb);
        rkmuxer_sync_request(id);
    }
    if (m.fmt->pb->error < 0)
        return rkmuxer_write_failed(m);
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
    rkmuxer_sync_stop(id);
    int fd = m.fd;
    m.fd = -1;
    if (close(fd) != 0)
        ret = -1;
    rkmuxer_free(m);
    rk_stub_stream_close();
    return ret;
}
