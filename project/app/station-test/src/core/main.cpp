// StationTest: the factory station-test program. Takes the device over, registers the
// test items and runs one of its modes: item list, one item, bench menu, screens only,
// or the serial link to the factory PC with the screens in a second thread.
#include "stn_link.h"
#include "stn_log.h"
#include "stn_parts.h"
#include "stn_startup.h"
#include "test_mgr.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>

volatile sig_atomic_t g_running = 1;

// Wakes the thread that stops the screens in the screens-only mode.
static sem_t stn_stop_sem;

static struct {
    std::mutex lock;
    bool stop; // the screens must end: a loop not yet started does not start
} stn_display;

struct stn_options_t {
    std::string device = STN_LINK_DEVICE;
    int baud = STN_LINK_BAUD;
    bool cli = false;
    bool ui = false;
    bool list = false;
    long run = -1;
};

static void stn_signal_handler(int sig)
{
    (void)sig;
    g_running = 0;
    sem_post(&stn_stop_sem);
}

static void stn_usage(const char *prog)
{
    fprintf(stderr,
            "Usage: %s [options]\n"
            "  -d, --device <path>    UART device (default /dev/ttyGS0)\n"
            "  -b, --baud <n>         baud rate (default 115200)\n"
            "  -c, --cli              interactive CLI menu (for bench)\n"
            "  -u, --ui               LVGL graphical UI (mouse via evdev)\n"
            "  -l, --list             list all registered test items and exit\n"
            "  -r, --run <ft_hex>     run one test (hex sub_cmd, e.g. 0x09) and exit\n"
            "  -h, --help\n",
            prog);
}

// Reads a whole number (base 10, or 0 for base detection); false for text that is not one.
static bool stn_parse_number(const char *text, int base, long *out)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, base);
    if (end == text || *end != '\0' || errno == ERANGE)
        return false;
    *out = v;
    return true;
}

// 0 to go on, else the exit status + 1 (so that -h gives 0 and a bad option 1).
static int stn_parse_options(int argc, char **argv, stn_options_t *opt)
{
    static const struct option longs[] = {
        {"device", required_argument, nullptr, 'd'}, {"baud", required_argument, nullptr, 'b'},
        {"cli", no_argument, nullptr, 'c'},          {"ui", no_argument, nullptr, 'u'},
        {"list", no_argument, nullptr, 'l'},         {"run", required_argument, nullptr, 'r'},
        {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int c;
    long v;
    while ((c = getopt_long(argc, argv, "d:b:culr:h", longs, nullptr)) != -1) {
        switch (c) {
        case 'd':
            opt->device = optarg;
            break;
        case 'b':
            // Any number is taken; a rate outside the line's table opens it at 115200.
            if (!stn_parse_number(optarg, 10, &v) || v < INT_MIN || v > INT_MAX) {
                stn_log_e("bad baud rate: %s", optarg);
                stn_usage(argv[0]);
                return 2;
            }
            opt->baud = (int)v;
            break;
        case 'c':
            opt->cli = true;
            break;
        case 'u':
            opt->ui = true;
            break;
        case 'l':
            opt->list = true;
            break;
        case 'r':
            if (!stn_parse_number(optarg, 0, &v)) {
                stn_log_e("bad item number: %s", optarg);
                stn_usage(argv[0]);
                return 2;
            }
            opt->run = v;
            break;
        case 'h':
            stn_usage(argv[0]);
            return 1;
        default:
            stn_usage(argv[0]);
            return 2;
        }
    }
    return 0;
}

// SIGHUP (the operator's terminal closed) stops the program as SIGTERM does.
// Reads are restarted after SIGINT, so the bench menu's wait for a line is not cut short
// by it; restart_term false lets SIGTERM and SIGHUP end that wait.
static void stn_signals(bool restart_term)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = stn_signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    if (!restart_term)
        sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

static int stn_list()
{
    printf("Registered items: %zu\n", test_mgr_count());
    for (size_t i = 0; i < test_mgr_count(); i++) {
        const test_item_t *it = test_mgr_get(i);
        printf("  0x%02X  %-20s  (%s)\n", it->sub_cmd, it->name_zh ? it->name_zh : "",
               it->name_en ? it->name_en : "");
    }
    fflush(stdout);
    return 0;
}

static int stn_run_one(long value)
{
    uint8_t ft = (uint8_t)(value & 0xFF);
    const test_item_t *item = test_mgr_find(ft);
    if (!item) {
        stn_log_e("no such ft=0x%02X", ft);
        return 1;
    }
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.fd = -1;
    ctx.from_cli = 1;
    ctx.op = FT_OP_CHECK;
    // What the item left running is what the operator judges: run-one has no next
    // command, so it waits for that work's own end or a stop, and leaves none running.
    test_mgr_run(item, &ctx);
    test_cmd_finish_run(&g_running);
    return ctx.result == PASS ? 0 : 2;
}

// The bench menu on standard input; what its items left running ends with it.
static int stn_bench_menu()
{
    stn_signals(false); // a take-over's SIGTERM ends an idle menu's wait for a line
    int rc = cli_menu(&g_running);
    test_cmd_stop_all();
    return rc;
}

// Stops the screen loop; a stop before stn_hal_init is kept for stn_display_begin.
static void stn_display_stop()
{
    std::lock_guard<std::mutex> hold(stn_display.lock);
    stn_display.stop = true;
    stn_hal_stop();
}

// After stn_hal_init: false when a stop came first (it cleared no running flag yet).
static bool stn_display_begin()
{
    std::lock_guard<std::mutex> hold(stn_display.lock);
    return !stn_display.stop;
}

// Screens only: SIGINT and SIGTERM end the screen loop too.
static int stn_ui_only()
{
    std::thread stopper([] {
        while (sem_wait(&stn_stop_sem) != 0 && errno == EINTR) {
        }
        stn_display_stop();
    });
    int ret = stn_hal_init();
    if (ret == 0 && stn_display_begin()) {
        stn_ui_build_main();
        stn_hal_loop();
    }
    stn_hal_deinit();
    sem_post(&stn_stop_sem); // the loop ended by itself: release the stopper
    stopper.join();
    test_cmd_stop_all();
    return ret == 0 ? 0 : 1;
}

// The display thread of the serial mode.
static void lvgl_thread()
{
    stn_log_w("lvgl_thread: started");
    int ret = stn_hal_init();
    stn_log_w("lvgl_thread: stn_hal_init ret=%d", ret);
    // Without a display the screens end here; the link runs on.
    if (ret == 0 && stn_display_begin()) {
        stn_ui_build_main();
        stn_log_w("lvgl_thread: running");
        stn_hal_loop();
    }
    stn_hal_deinit();
    stn_log_w("lvgl_thread: exited");
}

static int stn_serial(const stn_options_t &opt)
{
    int fd = serial_open(opt.device.c_str(), opt.baud);
    if (fd < 0) {
        stn_log_e("cannot open %s @ %d — falling back to CLI", opt.device.c_str(), opt.baud);
        stn_bench_menu();
        return 1;
    }
    std::thread display;
    try {
        display = std::thread(lvgl_thread);
    } catch (const std::system_error &) {
        stn_log_w("failed to start lvgl_thread, display unavailable");
    }
    int rc = dispatcher_run(fd, &g_running);
    test_cmd_stop_all();
    serial_close(fd);
    stn_display_stop();
    if (display.joinable())
        display.join();
    stn_log_i("exit rc=%d", rc);
    return rc;
}

int main(int argc, char **argv)
{
    stn_options_t opt;
    int parsed = stn_parse_options(argc, argv, &opt);
    if (parsed)
        return parsed - 1;
    sem_init(&stn_stop_sem, 0, 0);
    stn_signals(true);
    stn_startup();

    if (opt.list)
        return stn_list();
    if (opt.run >= 0)
        return stn_run_one(opt.run);
    if (opt.ui)
        return stn_ui_only();
    if (opt.cli)
        return stn_bench_menu();
    return stn_serial(opt);
}
