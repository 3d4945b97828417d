// Benchmark of seeking in a long recording: a recording of MINUTES at 60 frames per
// second written through the muxer from a short clip's packets (looped), then the
// time to open it and to seek to twenty places, each seek followed by reading the
// key frame it lands on and half a second of play, as the player does, and where
// each lands; the same for a copy cut at 90 %.
//   seek_bench CLIP.mp4 MINUTES OUT.mp4
#include "rkdemuxer.h"
#include "rkmuxer.h"

#include <chrono>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

enum { BENCH_SEEKS = 20, BENCH_PLAY_PACKETS = 30 };

struct bench_packet {
    std::vector<uint8_t> data;
    int key;
};

static double bench_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

static int bench_load(const char *clip, std::vector<bench_packet> *out, rkdemuxer_param_t *par)
{
    rkdemuxer_handle_t h = nullptr;
    if (rkdemuxer_init(&h, clip, 1, 0) || rkdemuxer_get_param(h, par) || rkdemuxer_read_packet_start(h))
        return -1;
    rkdemuxer_packet_t p;
    while (rkdemuxer_read_one_video_packet(h, &p) == 0 && p.size > 0)
        out->push_back({std::vector<uint8_t>(p.data, p.data + p.size), p.key});
    rkdemuxer_deinit(&h);
    return out->empty() || !(*out)[0].key ? -1 : 0;
}

static int bench_write(const char *path, const std::vector<bench_packet> &clip, const rkdemuxer_param_t &par,
                       long frames)
{
    rkmuxer_video_param_t vp;
    memset(&vp, 0, sizeof vp);
    snprintf(vp.format, sizeof vp.format, "NV12");
    snprintf(vp.codec, sizeof vp.codec, "%s", par.video_codec);
    vp.width = par.video_width;
    vp.height = par.video_height;
    vp.bit_rate = 6144000;
    vp.frame_rate_num = 60;
    vp.frame_rate_den = 1;
    vp.annexb = 1;
    if (rkmuxer_init(0, nullptr, path, &vp, nullptr))
        return -1;
    for (long i = 0; i < frames; i++) {
        const bench_packet &p = clip[(size_t)i % clip.size()];
        if (rkmuxer_write_video_frame(0, p.data.data(), (uint32_t)p.data.size(), i * 1000000LL / 60, p.key))
            return -1;
    }
    return rkmuxer_deinit(0);
}

// Opens path and seeks BENCH_SEEKS times over its length, playing half a second
// after each seek as the player would; prints where each seek lands and a summary.
static int bench_seek(const char *label, const char *path)
{
    auto t0 = std::chrono::steady_clock::now();
    rkdemuxer_handle_t h = nullptr;
    rkdemuxer_param_t par;
    if (rkdemuxer_init(&h, path, 1, 0) || rkdemuxer_get_param(h, &par) || rkdemuxer_read_packet_start(h)) {
        printf("%-8s cannot be opened\n", label);
        rkdemuxer_deinit(&h);
        return -1;
    }
    const double open_ms = bench_ms(t0);
    double total = 0, worst = 0;
    int missed = 0;
    for (int i = 1; i <= BENCH_SEEKS; i++) {
        // Back and forth: odd places from the end, even ones from the start; the
        // first and the last but one into the last fragment.
        const int64_t to = i == 1 || i == BENCH_SEEKS - 1
                               ? par.duration_ms - 20
                               : par.duration_ms * (i % 2 ? BENCH_SEEKS + 1 - i : i) / (BENCH_SEEKS + 1);
        auto t = std::chrono::steady_clock::now();
        rkdemuxer_packet_t p;
        int64_t landed = -1;
        if (rkdemuxer_seek(h, to) == 0 && rkdemuxer_read_one_video_packet(h, &p) == 0 && p.size > 0 && p.key)
            landed = p.pts_us / 1000;
        const double ms = bench_ms(t);
        if (landed < 0 || landed > to || to - landed > 1000)
            missed++;
        total += ms;
        worst = ms > worst ? ms : worst;
        printf("%-8s seek %2d to %9lld ms: lands at %9lld ms (%lld ms early), %7.2f ms\n", label, i, (long long)to,
               (long long)landed, (long long)(to - landed), ms);
        for (int k = 0; k < BENCH_PLAY_PACKETS && rkdemuxer_read_one_video_packet(h, &p) == 0 && p.size > 0; k++)
            ;
    }
    rkdemuxer_deinit(&h);
    printf("%-8s %10.1f %10lld %10.2f %10.2f %7d\n", label, open_ms, (long long)par.duration_ms / 1000,
           total / BENCH_SEEKS, worst, missed);
    return missed ? -1 : 0;
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s CLIP.mp4 MINUTES OUT.mp4\n", argv[0]);
        return 2;
    }
    std::vector<bench_packet> clip;
    rkdemuxer_param_t par;
    if (bench_load(argv[1], &clip, &par)) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const long frames = atol(argv[2]) * 60 * 60;
    if (bench_write(argv[3], clip, par, frames)) {
        fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    struct stat st;
    if (stat(argv[3], &st) != 0)
        return 1;
    const std::string cut = std::string(argv[3]) + ".cut.mp4";
    std::string copy = "cp " + std::string(argv[3]) + " " + cut + " && truncate -s " +
                       std::to_string((long long)st.st_size * 9 / 10) + " " + cut;
    if (system(copy.c_str()) != 0)
        return 1;
    printf("%-8s %10s %10s %10s %10s %7s\n", "file", "open ms", "seconds", "seek ms", "worst ms", "missed");
    int r = bench_seek("stopped", argv[3]);
    bench_seek("cut", cut.c_str()); // the layout of the muxer decides whether it opens
    unlink(cut.c_str());
    return r ? 1 : 0;
}
