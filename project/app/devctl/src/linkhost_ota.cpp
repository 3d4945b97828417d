// linkhost's ESP8285 updater: every 200 ms it looks for the SD card's trigger; an
// update stops the CRSF forwarder, syncs with the ROM loader (the chip is put into
// its bootloader by hand: no reset or boot pins here) and flashes the card's image.
#include "linkhost.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#define LINKHOST_ESP_RESET_PIN -1
#define LINKHOST_ESP_BOOT_PIN -1
#define LINKHOST_SYNC_EXTRA_QUIET_MS 50

static int linkhost_rom_exchange(int fd, uint8_t cmd, const std::vector<uint8_t> &packet, int wait_ms)
{
    std::vector<uint8_t> wire = slip_encode(packet.data(), packet.size());
    if (write(fd, wire.data(), wire.size()) != (ssize_t)wire.size())
        return -1;
    uint8_t reply[ESP_SLIP_KEEP_MAX];
    int n = slip_read_frame(fd, reply, wait_ms);
    if (n < 0)
        return -1;
    uint8_t status, err;
    if (esp_rom_reply_check(reply, (size_t)n, cmd, &status, &err) == 0)
        return 0;
    if (status != 0)
        esp_ota_log(LOG_ERR, "ESP OTA: cmd=0x%02X status=0x%02X err=0x%02X\n", cmd, status, err);
    return -1;
}

// SYNC as the loader wants it, without first reading away what is pending.
static int linkhost_rom_sync(int fd)
{
    uint8_t sync[36] = {0x07, 0x07, 0x12, 0x20};
    memset(sync + 4, 0x55, 32);
    std::vector<uint8_t> packet = esp_rom_command(ESP_CMD_SYNC, sync, sizeof sync, 0);
    for (int attempt = 0; attempt < ESP_SYNC_ATTEMPTS; attempt++) {
        if (attempt > 0)
            esp_ota_sleep_ms(ESP_SYNC_GAP_MS);
        tcflush(fd, TCIOFLUSH);
        if (linkhost_rom_exchange(fd, ESP_CMD_SYNC, packet, ESP_SYNC_WAIT_MS) < 0)
            continue;
        uint8_t extra[ESP_SLIP_KEEP_MAX]; // the loader answers one SYNC several times
        while (slip_read_frame(fd, extra, LINKHOST_SYNC_EXTRA_QUIET_MS) >= 0) {
        }
        return 0;
    }
    esp_ota_log(LOG_ERR, "ESP OTA: Sync failed after %d attempts\n", ESP_SYNC_ATTEMPTS);
    return -1;
}

int linkhost_ota_run(esp_ota_ctx_t *ctx)
{
    esp_ota_log_open();
    esp_ota_log(LOG_INFO, "=== ESP OTA START === device=%s firmware=%s\n", ctx->device, ctx->firmware);
    esp_ota_log(LOG_INFO, "ESP GPIO: reset pin %d, boot pin %d: assuming manual bootloader entry",
                LINKHOST_ESP_RESET_PIN, LINKHOST_ESP_BOOT_PIN);
    int result = -1;
    int fd = esp_ota_uart_open(ctx->device);
    if (fd < 0) {
        esp_ota_log(LOG_ERR, "ESP OTA: Cannot open %s\n", ctx->device);
    } else {
        if (linkhost_rom_sync(fd) < 0)
            esp_ota_log(LOG_ERR, "ESP OTA: Sync failed\n");
        else
            result = esp_rom_flash(fd, ctx->firmware, ctx->offset);
        close(fd);
    }
    esp_ota_log(result == 0 ? LOG_INFO : LOG_ERR, "ESP OTA: === OTA %s ===\n", result == 0 ? "SUCCESS" : "FAILED");
    esp_ota_log_close();
    ctx->last_result = result;
    return result;
}

// The result of this update; the other file, left by an earlier one, would contradict it.
static void linkhost_ota_result(bool ok)
{
    const char *path = ok ? ESP_OTA_DONE : ESP_OTA_FAIL;
    unlink(ok ? ESP_OTA_FAIL : ESP_OTA_DONE);
    FILE *f = fopen(path, "we");
    if (!f) {
        esp_ota_log(LOG_ERR, "ESP OTA: cannot write %s: %s", path, strerror(errno));
        return;
    }
    fprintf(f, "OTA %s\n", ok ? "SUCCESS" : "FAILED");
    fclose(f);
}

// Removes the trigger; one that cannot be removed (a card mounted read-only) is not
// acted on again while it stays, so it does not restart the update every 200 ms.
static void linkhost_trigger_remove(esp_ota_ctx_t *ctx)
{
    if (unlink(ESP_OTA_TRIGGER) == 0 || errno == ENOENT)
        return;
    esp_ota_log(LOG_ERR, "ESP OTA: cannot delete trigger %s: %s; ignoring it while it stays", ESP_OTA_TRIGGER,
                strerror(errno));
    ctx->trigger_stuck = true;
}

static void linkhost_ota_pass(esp_ota_ctx_t *ctx)
{
    struct stat st;
    if (stat(ESP_OTA_TRIGGER, &st) < 0) {
        ctx->trigger_stuck = false;
        return;
    }
    if (ctx->trigger_stuck)
        return;
    struct stat image;
    if (stat(ctx->firmware, &image) < 0 || !S_ISREG(image.st_mode)) { // only a regular file is an image
        esp_ota_log(LOG_WARNING, "ESP OTA: Firmware not found: %s", ctx->firmware);
        linkhost_trigger_remove(ctx);
        return;
    }
    esp_ota_log(LOG_INFO, "ESP OTA: Trigger detected, OTA starting...");
    ctx->busy = true;
    linkhost_crsf_stop(ctx->crsf); // the loader needs the line
    int rc = linkhost_ota_run(ctx);
    linkhost_ota_result(rc == 0);
    linkhost_trigger_remove(ctx);
    if (rc == 0 && linkhost_crsf_start(ctx->crsf) < 0)
        esp_ota_log(LOG_ERR, "ESP OTA: failed to restart CRSF thread");
    else if (rc != 0)
        esp_ota_log(LOG_WARNING, "ESP OTA: CRSF forwarding stays stopped after the failed update");
    ctx->busy = false;
}

static void linkhost_ota_thread(esp_ota_ctx_t *ctx)
{
    esp_ota_log(LOG_INFO, "ESP OTA: Monitor thread started");
    esp_ota_log(LOG_INFO, "ESP OTA: Watching for trigger: %s", ESP_OTA_TRIGGER);
    while (ctx->running) {
        linkhost_ota_pass(ctx);
        esp_ota_sleep_ms(ESP_MONITOR_PERIOD_MS);
    }
    esp_ota_log(LOG_INFO, "ESP OTA: Monitor thread stopped");
}

int linkhost_ota_start(esp_ota_ctx_t *ctx)
{
    ctx->trigger_stuck = false;
    ctx->running = true;
    try {
        ctx->thread = std::thread(linkhost_ota_thread, ctx);
    } catch (const std::system_error &e) {
        esp_ota_log(LOG_ERR, "esp_ota: pthread_create: %s", strerror(e.code().value()));
        ctx->running = false;
        return -1;
    }
    return 0;
}

void linkhost_ota_stop(esp_ota_ctx_t *ctx)
{
    if (!ctx->thread.joinable())
        return;
    ctx->running = false;
    ctx->thread.join();
}
