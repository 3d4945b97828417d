// vq_esp82_daemon: the ESP8285 radio bridge's service. Forwards the pilot's RC channels
// from CRSF to the K4X7 line as control frames, keeps the ESP8285's firmware current at
// start and from the SD card, and with -t tests the ESP8285's bootloader.
#include "crsf_bridge.h"
#include "esp_ota.h"
#include "k4x7.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

static struct {
    volatile sig_atomic_t running;
    crsf_ctx_t crsf;
    esp_ota_ctx_t ota;
} esp82 = {1, {}, {}}; // running from the start: a stop during the boot update holds

// The update's run flag too: a stop during an update ends it at its next step.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler clears the update's run flag");
static void esp82_stop(int)
{
    esp82.running = 0;
    esp82.ota.running = false;
}

static void esp82_usage(const char *prog)
{
    printf("Usage: %s [options]\n", prog);
    printf("  -c <dev>   CRSF input UART6  (default: %s)\n", CRSF_DEFAULT_DEVICE);
    puts("  -u <dev>   Compressed output UART5 (default: /dev/ttyS5)");
    puts("  -t         Test mode");
    puts("  -h         Show this help");
}

int main(int argc, char **argv)
{
    const char *in_dev = CRSF_DEFAULT_DEVICE, *out_dev = K4X7_DEVICE;
    bool test = false;
    int opt;
    while ((opt = getopt(argc, argv, "c:u:th")) != -1) {
        switch (opt) {
        case 'c':
            in_dev = optarg;
            break;
        case 'u':
            out_dev = optarg;
            break;
        case 't':
            test = true;
            break;
        case 'h':
            esp82_usage(argv[0]);
            return 0;
        default:
            esp82_usage(argv[0]);
            return 1;
        }
    }
    // A longer path is refused, not cut: the cut path would name another device.
    if (strlen(in_dev) >= sizeof esp82.crsf.device || strlen(in_dev) >= sizeof esp82.ota.device) {
        fprintf(stderr, "vq_esp82_daemon: device path too long: %s\n", in_dev);
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = esp82_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    openlog("vq_esp82", LOG_PID, LOG_LOCAL0);
    if (test)
        return esp_ota_sync_test(in_dev) == 0 ? 0 : 255;

    syslog(LOG_INFO, "=== ESP82 Daemon ===");
    syslog(LOG_INFO, "CRSF input:  %s @ %d", in_dev, CRSF_BAUD);
    syslog(LOG_INFO, "Compressed output: %s", out_dev);
    syslog(LOG_INFO, "ESP OTA GPIO: via kernel driver /sys/class/misc/esp8285_ctrl/");

    int out = open(out_dev, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
        syslog(LOG_ERR, "Cannot open UART5 %s", out_dev);
        return 1;
    }
    // The line is shared with vq_devctl: the same raw set-up and the one speed.
    if (k4x7_line_setup(out, out_dev, K4X7_LINE_BAUD) < 0) {
        close(out);
        return 1;
    }
    syslog(LOG_INFO, "UART5 configured: %d 8N1 raw", k4x7_line_speed(out));

    snprintf(esp82.crsf.device, sizeof esp82.crsf.device, "%s", in_dev);
    esp82.crsf.in_fd = -1;
    esp82.crsf.out_fd = out;
    snprintf(esp82.ota.device, sizeof esp82.ota.device, "%s", in_dev);
    snprintf(esp82.ota.firmware, sizeof esp82.ota.firmware, "%s", ESP_OTA_FIRMWARE);
    esp82.ota.offset = 0;
    esp82.ota.crsf = &esp82.crsf;

    // Before the CRSF input is opened: an update at boot has the line to itself.
    esp82.ota.running = esp82.running != 0;
    esp_auto_ota(&esp82.ota);

    // A stop during that update ends the daemon before forwarding or watching starts.
    if (esp82.running) {
        if (crsf_thread_start(&esp82.crsf) < 0) {
            syslog(LOG_ERR, "Failed to start CRSF thread");
            close(out);
            return 1;
        }
        if (esp_ota_monitor_start(&esp82.ota) < 0)
            syslog(LOG_ERR, "Failed to start ESP OTA thread");
        syslog(LOG_INFO, "ESP82 daemon running (PID %d)...", (int)getpid());
    }
    while (esp82.running)
        sleep(1);

    syslog(LOG_INFO, "Shutting down...");
    esp_ota_monitor_stop(&esp82.ota);
    crsf_thread_stop(&esp82.crsf);
    close(out);
    syslog(LOG_INFO, "ESP82 daemon stopped.");
    closelog();
    return 0;
}
