// hud_shm_mock: bench stand-in for the OSD overlay as the writer of the link-status record
// in /vq_osd_data, publishing fixed values from the options or a repeating sweep of
// bitrate, signal and distance. Must not run together with hud_app.
#include "osd_shm.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <getopt.h>

static struct {
    int bitrate = 18000;
    int distance = 800;
    int channel = 5;
    int link = 1;
    int signal = -60;
    int air_temp = 35;
    int ground_temp = 30;
    int interval_ms = 1000;
    bool sweep = false;
    bool once = false;
    volatile sig_atomic_t running = 1;
} mock;

static void mock_on_signal(int) { mock.running = 0; }

static void mock_usage(const char *prog)
{
    fprintf(stderr,
            "Usage: %s [options]\n"
            "  --bitrate <kbps>       (default 18000)\n"
            "  --distance <meters>    (default 800)\n"
            "  --channel <0-18>       (default 5)\n"
            "  --link <0|1>           (default 1)\n"
            "  --signal <dBm>         (default -60)\n"
            "  --air-temp <C>         (default 35)\n"
            "  --ground-temp <C>      (default 30)\n"
            "  --interval <ms>        publish rate (default 1000)\n"
            "  --sweep                sweep signal/distance/bitrate across ranges\n"
            "  --once                 publish once and exit\n"
            "  -h, --help\n",
            prog);
}

static int mock_number(const char *text) { return static_cast<int>(strtol(text, nullptr, 10)); }

// -1 to go on, else the exit status.
static int mock_parse(int argc, char **argv)
{
    static const struct option options[] = {
        {"bitrate", required_argument, nullptr, 'b'},  {"distance", required_argument, nullptr, 'd'},
        {"channel", required_argument, nullptr, 'c'},  {"link", required_argument, nullptr, 'l'},
        {"signal", required_argument, nullptr, 's'},   {"air-temp", required_argument, nullptr, 'a'},
        {"ground-temp", required_argument, nullptr, 'g'}, {"interval", required_argument, nullptr, 'i'},
        {"sweep", no_argument, nullptr, 'S'},          {"once", no_argument, nullptr, 'O'},
        {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0},
    };
    int opt;
    while ((opt = getopt_long(argc, argv, "b:d:c:l:s:a:g:i:SOh", options, nullptr)) != -1) {
        switch (opt) {
        case 'b': mock.bitrate = mock_number(optarg); break;
        case 'd': mock.distance = mock_number(optarg); break;
        case 'c': mock.channel = mock_number(optarg); break;
        case 'l': mock.link = mock_number(optarg); break;
        case 's': mock.signal = mock_number(optarg); break;
        case 'a': mock.air_temp = mock_number(optarg); break;
        case 'g': mock.ground_temp = mock_number(optarg); break;
        case 'i': mock.interval_ms = mock_number(optarg); break;
        case 'S': mock.sweep = true; break;
        case 'O': mock.once = true; break;
        case 'h': mock_usage(argv[0]); return 0;
        default: mock_usage(argv[0]); return 1;
        }
    }
    return -1;
}

// Triangle wave 0..half..0 over a period of 2 x half.
static int mock_triangle(int n, int half)
{
    int t = n % (2 * half);
    return t < half ? t : 2 * half - t;
}

// The sweep at publish n: bitrate 8000..30000, signal -30 down to -88 then -90 up to -32,
// distance 0..3000 m.
static void mock_sweep(int n, int *bitrate, int *signal, int *distance)
{
    *bitrate = 8000 + 550 * mock_triangle(n, 40);
    int k = n % 60;
    *signal = k < 30 ? -30 - 2 * k : 2 * k - 150;
    *distance = 50 * mock_triangle(n, 60);
}

static void mock_sleep_ms(int ms)
{
    if (ms <= 0)
        return;
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr); // a stop signal cuts it short
}

int main(int argc, char **argv)
{
    int rc = mock_parse(argc, argv);
    if (rc >= 0)
        return rc;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction sa = {};
    sa.sa_handler = mock_on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    vq_osd_shm_t *shm = vq_osd_shm_open_writer();
    if (!shm) {
        fprintf(stderr, "[mock] failed to open shm\n");
        return 1;
    }
    printf("[mock] shm opened at /dev/shm%s\n", VQ_OSD_SHM_NAME);

    for (int n = 0; mock.running; n++) {
        int bitrate = mock.bitrate, signal = mock.signal, distance = mock.distance;
        if (mock.sweep)
            mock_sweep(n, &bitrate, &signal, &distance);
        devctl_osd_info_t info = {};
        info.bitrate = static_cast<uint32_t>(bitrate);
        info.distance = static_cast<uint16_t>(distance);
        info.channel = static_cast<uint8_t>(mock.channel);
        info.link = static_cast<uint8_t>(mock.link);
        info.signal_level = static_cast<int8_t>(signal);
        info.air_temp = static_cast<int8_t>(mock.air_temp);
        info.ground_temp = static_cast<int8_t>(mock.ground_temp);
        vq_osd_shm_publish(shm, &info, vq_osd_now_ms());
        printf("[mock] #%d  br=%dkbps  dist=%dm  ch=%d  link=%d  sig=%ddBm  air=%dC  ground=%dC\n", n, bitrate,
               distance, mock.channel, mock.link, signal, mock.air_temp, mock.ground_temp);
        if (mock.once)
            break;
        mock_sleep_ms(mock.interval_ms);
    }
    printf("[mock] exiting\n");
    return 0;
}
