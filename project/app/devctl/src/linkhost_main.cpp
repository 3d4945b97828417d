// linkhost: the K4X7 bench host. Polls the module on a line of its own, prints every
// exchange and its values, publishes them each second in the link shared memory, and
// forwards RC channels from CRSF and updates the ESP8285 from the SD card on the side.
#include "linkhost.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

static struct {
    volatile sig_atomic_t running;
    volatile sig_atomic_t signal_seen;
    vq_uart_shm_t *shm;
    crsf_ctx_t crsf;
    esp_ota_ctx_t ota;
} linkhost;

static void linkhost_on_signal(int sig)
{
    linkhost.signal_seen = sig;
    linkhost.running = 0;
}

static void linkhost_usage(const char *prog)
{
    printf("Usage: %s [options]\n", prog);
    puts("Options:");
    printf("  -d <device>    Serial device for K4X7 (default: %s)\n", LINKHOST_DEFAULT_DEVICE);
    puts("  -b <baudrate>  Baud rate for K4X7 (default: 115200)");
    printf("  -c <device>    Serial device for CRSF input (default: %s)\n", LINKHOST_DEFAULT_CRSF);
    puts("  -h             Show this help message");
    puts("");
    puts("Frame format:");
    puts("  [HEAD][CMD][LEN][DATA...][CHECKSUM]");
    puts("  HEAD: 0xAB");
    puts("  LEN: number of DATA bytes + 1");
    puts("  CHECKSUM: XOR of CMD + LEN + DATA bytes");
    puts("");
    puts("Commands:");
    puts("  0x60  Request OSD information");
    puts("  0x61  OSD information: bitrate u32, distance u16, channel, link, signal level");
    puts("  0x62  Request version information");
    puts("  0x63  Version information: air firmware, ground firmware");
    puts("  0x64  Request device ID information");
    puts("  0x65  Device ID information: air ID (16 bytes), ground ID (16 bytes from byte 17)");
}

static void linkhost_banner(const char *device, int baud, const char *crsf)
{
    puts("K4X7 Ground Station Host Application");
    puts("====================================");
    printf("Platform: %s\n", "NORMAL");
    printf("K4X7 Serial Device: %s\n", device);
    printf("K4X7 Baud Rate: %d\n", baud);
    printf("CRSF Serial Device: %s\n", crsf);
    printf("CRSF Baud Rate: %d\n", CRSF_BAUD);
    puts("Polling Interval: 3 seconds");
    puts("Protocol: HEAD(0xAB) + CMD + LEN + DATA + CHECKSUM(XOR)");
    puts("Data Format: Little Endian");
}

static void linkhost_sequence()
{
    puts("\nAll threads started. Press Ctrl+C to stop.");
    puts("Polling sequence:");
    puts("1. Request OSD information (0x60)");
    puts("2. Request version information (0x62)");
    puts("3. Request device ID information (0x64)");
    puts("(repeats every 3 seconds)");
    puts("Expected responses:");
    puts("  0x61: OSD information");
    puts("  0x63: version information");
    puts("  0x65: device ID information");
    fflush(stdout);
}

// Copies every kind decoded so far into the shared memory.
static void linkhost_publish()
{
    linkhost_values_t v;
    linkhost_values_get(&v);
    int32_t now = (int32_t)time(nullptr);
    if ((v.osd_valid && vq_uart_shm_put_osd(linkhost.shm, &v.osd, now) < 0) ||
        (v.version_valid && vq_uart_shm_put_version(linkhost.shm, v.fw_versions, now) < 0) ||
        (v.devid_valid && vq_uart_shm_put_devid(linkhost.shm, v.air_id, v.ground_id, now) < 0))
        fprintf(stderr, "Warning: shared memory stays locked, values not published\n");
}

static void linkhost_remove_shm()
{
    if (linkhost.shm)
        vq_uart_shm_remove(linkhost.shm);
    linkhost.shm = nullptr;
}

int main(int argc, char **argv)
{
    const char *device = LINKHOST_DEFAULT_DEVICE, *crsf = LINKHOST_DEFAULT_CRSF;
    int baud = LINKHOST_DEFAULT_BAUD;
    int opt;
    esp_ota_log_use_console(); // the bench host prints the updater's messages

    while ((opt = getopt(argc, argv, "d:b:c:h")) != -1) {
        switch (opt) {
        case 'd':
            device = optarg;
            break;
        case 'b':
            baud = atoi(optarg);
            break;
        case 'c':
            crsf = optarg;
            break;
        case 'h':
            linkhost_usage(argv[0]);
            return 0;
        default:
            linkhost_usage(argv[0]);
            return 1;
        }
    }
    if (strlen(crsf) >= sizeof linkhost.crsf.device) {
        fprintf(stderr, "CRSF device name too long: %s\n", crsf);
        return 1;
    }
    linkhost.running = 1;
    struct sigaction sa = {};
    sa.sa_handler = linkhost_on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // The shared line set-up and the CRSF input log through syslog; show them here too.
    openlog("linkhost", LOG_PERROR | LOG_PID, LOG_USER);

    linkhost_banner(device, baud, crsf);
    linkhost.shm = vq_uart_shm_create();
    if (linkhost.shm)
        printf("Shared memory created: %s\n", VQ_UART_SHM_NAME);
    else
        printf("Warning: Failed to create shared memory, IPC disabled\n");

    if (!linkhost_baud_supported(baud)) {
        printf("Unsupported baud rate: %d\n", baud);
        linkhost_remove_shm();
        return 1;
    }
    // Stop signals go to the main thread, which does all the teardown.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    int fd = linkhost_line_open(device, baud);
    if (fd < 0 || linkhost_poll_start(fd) < 0) {
        if (fd < 0)
            printf("Failed to initialize K4X7 serial port on %s\n", device);
        else
            close(fd);
        printf("Failed to start K4X7 thread\n");
        linkhost_remove_shm();
        return 1;
    }
    snprintf(linkhost.crsf.device, sizeof linkhost.crsf.device, "%s", crsf);
    linkhost.crsf.in_fd = -1;
    linkhost.crsf.out_fd = fd;
    if (linkhost_crsf_start(&linkhost.crsf) == 0)
        printf("CRSF forward thread started: %s -> compressed -> UART1\n", crsf);
    else
        printf("Warning: Failed to start CRSF thread, RC forwarding disabled\n");
    snprintf(linkhost.ota.device, sizeof linkhost.ota.device, "%s", crsf);
    snprintf(linkhost.ota.firmware, sizeof linkhost.ota.firmware, "%s", ESP_OTA_FIRMWARE);
    linkhost.ota.offset = 0;
    linkhost.ota.crsf = &linkhost.crsf;
    if (linkhost_ota_start(&linkhost.ota) < 0)
        printf("Warning: Failed to start ESP OTA thread\n");
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    linkhost_sequence();

    while (linkhost.running) {
        if (linkhost.shm)
            linkhost_publish();
        struct timespec second = {1, 0};
        nanosleep(&second, nullptr); // a stop signal cuts it short
    }

    printf("\nReceived signal %d, shutting down...\n", (int)linkhost.signal_seen);
    linkhost_ota_stop(&linkhost.ota);
    linkhost_crsf_stop(&linkhost.crsf);
    linkhost_poll_stop();
    linkhost_remove_shm();
    puts("Application terminated.");
    closelog();
    return 0;
}
