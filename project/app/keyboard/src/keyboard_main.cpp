// Key daemon start-up: options, log, ADC channels, listener, the unix server
// and the TCP inject server, the scan loop; at stop the inject server goes
// first, then the unix server.
#include "keyboard_main.h"
#include "inject_server.h"
#include "keyboard.h"
#include "keyboard_callback.h"
#include "keyboard_log.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

static struct {
    volatile sig_atomic_t signal;
} kb_main;

static void kb_on_signal(int sig)
{
    kb_main.signal = sig;
    vq_keyboard_stop();
}

static void kb_usage(const char *prog)
{
    printf("Usage: %s [options]\n", prog);
    printf("Options:\n");
    printf("  -h, --help                 Show this help message\n");
    printf("  -i, --info                 Show keyboard information\n");
    printf("  -s, --short-max <ms>       Set short press max duration (default: %d)\n", KB_SHORT_MAX_DEFAULT);
    printf("  -l, --long-min <ms>        Set long press min duration (default: %d)\n", KB_LONG_MIN_DEFAULT);
    printf("      --no-inject           Disable TCP inject server\n");
    printf("      --inject-bind <ip>    Inject bind address (default: %s)\n", INJECT_BIND_DEFAULT);
    printf("      --inject-port <port>  Inject TCP port (default: %d)\n", VQ_KEYBOARD_INJECT_PORT);
    printf("\n");
    printf("Examples:\n");
    printf("  %s                         Run keyboard with default settings\n", prog);
    printf("  %s -i                      Show keyboard information\n", prog);
    printf("  %s -s 400 -l 401            Custom press durations\n", prog);
}

struct kb_options_t {
    keyboard_config_t config;
    bool info;
    bool inject;
    std::string bind_addr;
    int port;
};

enum { OPT_NO_INJECT = 256, OPT_INJECT_BIND, OPT_INJECT_PORT };

// -1 to run on, or the status to exit with.
static int kb_parse_options(int argc, char **argv, kb_options_t *o)
{
    static const struct option longopts[] = {
        {"help", no_argument, nullptr, 'h'},
        {"info", no_argument, nullptr, 'i'},
        {"short-max", required_argument, nullptr, 's'},
        {"long-min", required_argument, nullptr, 'l'},
        {"no-inject", no_argument, nullptr, OPT_NO_INJECT},
        {"inject-bind", required_argument, nullptr, OPT_INJECT_BIND},
        {"inject-port", required_argument, nullptr, OPT_INJECT_PORT},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "his:l:", longopts, nullptr)) != -1) {
        switch (c) {
        case 'h': kb_usage(argv[0]); return 0;
        case 'i': o->info = true; break;
        case 's': o->config.short_max_ms = (int32_t)strtol(optarg, nullptr, 10); break;
        case 'l': o->config.long_min_ms = (int32_t)strtol(optarg, nullptr, 10); break;
        case OPT_NO_INJECT: o->inject = false; break;
        case OPT_INJECT_BIND: o->bind_addr = std::string(optarg).substr(0, INJECT_BIND_MAX); break;
        case OPT_INJECT_PORT: o->port = (int)strtol(optarg, nullptr, 10); break;
        default:
            kb_log(LOG_ERR, "Unknown option. Use -h for help.");
            return 1;
        }
    }
    return -1;
}

int keyboard_main(int argc, char **argv, const keyboard_variant_t *variant)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    vq_keyboard_set_variant(variant);
    kb_log_open("vq_keyboard", !variant->lite);

    kb_options_t opt = {{KB_SHORT_MAX_DEFAULT, KB_LONG_MIN_DEFAULT}, false, true, INJECT_BIND_DEFAULT,
                        VQ_KEYBOARD_INJECT_PORT};
    int status = kb_parse_options(argc, argv, &opt);
    if (status >= 0)
        return status;

    struct sigaction sa = {};
    sa.sa_handler = kb_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (vq_keyboard_init() < 0) {
        kb_log(LOG_ERR, "Failed to initialize keyboard");
        return 1;
    }
    vq_keyboard_set_config(&opt.config);
    if (!vq_keyboard_register_listener(key_event_callback, 0)) {
        kb_log(LOG_ERR, "Failed to register keyboard listener");
        vq_keyboard_cleanup();
        return 1;
    }
    if (opt.info) {
        vq_keyboard_print_info();
        vq_keyboard_cleanup();
        return 0;
    }

    ipc_server_t *ipc = ipc_server_create();
    if (!ipc)
        kb_log(LOG_WARNING, "IPC server init failed, cross-process events disabled");
    key_event_callback_set_server(ipc);
    inject_server_t *inject = nullptr;
    if (opt.inject) {
        inject = inject_server_create(opt.bind_addr.c_str(), opt.port, ipc);
        if (!inject)
            kb_log(LOG_WARNING, "inject server init failed, remote injection disabled");
    }

    kb_log(LOG_INFO, "VQ Keyboard Application");
    kb_log(LOG_INFO, "IPC server: %s", ipc ? "enabled" : "disabled");
    kb_log(LOG_INFO, "Inject server: %s", inject ? "enabled" : "disabled");
    if (inject)
        kb_log(LOG_INFO, "Inject endpoint: %s:%d", opt.bind_addr.c_str(), opt.port);
    kb_log(LOG_INFO, "visor_menu_app: started via RkLunch, receives events via IPC\n");
    kb_log(LOG_INFO, "Press Ctrl+C to exit\n\n");

    int result = vq_keyboard_run();
    if (kb_main.signal)
        kb_log(LOG_DEBUG, "\nReceived signal %d, exiting...\n", (int)kb_main.signal);
    vq_keyboard_cleanup();
    // Inject connections dispatch into the unix server: they end before it goes.
    inject_server_destroy(inject);
    key_event_callback_set_server(nullptr);
    ipc_server_destroy(ipc);
    kb_log_close();
    return result;
}
