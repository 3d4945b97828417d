// One ESP8285 update and the loader test: the update log, the bootloader entered
// through the control driver, SYNC, the flashing, and the chip returned to its
// firmware in every case.
#include "esp_ota.h"

#include <cstdio>
#include <syslog.h>
#include <unistd.h>

#define ESP_TEST_LISTEN_WAITS 50
#define ESP_TEST_LISTEN_MS 100
#define ESP_TEST_DUMP_MAX 64

int esp_ota_run(esp_ota_ctx_t *ctx)
{
    esp_ota_log_open();
    esp_ota_log(LOG_INFO, "=== ESP OTA START === device=%s firmware=%s\n", ctx->device, ctx->firmware);
    esp_enter_bootloader();
    int result = -1;
    int fd = esp_ota_uart_open(ctx->device);
    if (fd < 0) {
        esp_ota_log(LOG_ERR, "ESP OTA: Cannot open %s\n", ctx->device);
    } else {
        int synced = esp_rom_sync(fd, &ctx->running);
        if (synced < 0 && ctx->running && esp_chip_switched_off()) {
            // Another program switched the chip off after the entry's final "1" (a remote
            // off request): one more entry. A chip that is on and silent is not retried.
            esp_ota_log(LOG_WARNING, "ESP OTA: entering the bootloader once more\n");
            esp_enter_bootloader();
            synced = esp_rom_sync(fd, &ctx->running);
        }
        if (synced < 0)
            esp_ota_log(LOG_ERR, "ESP OTA: Sync failed\n");
        else
            result = esp_rom_flash(fd, ctx->firmware, ctx->offset, &ctx->running);
        close(fd);
    }
    esp_leave_bootloader();
    esp_ota_log(result == 0 ? LOG_INFO : LOG_ERR, "ESP OTA: === OTA %s ===\n", result == 0 ? "SUCCESS" : "FAILED");
    esp_ota_log_close();
    ctx->last_result = result;
    return result;
}

int esp_ota_sync_test(const char *device)
{
    if (!device || !*device)
        device = CRSF_DEFAULT_DEVICE;
    esp_ota_log(LOG_INFO, "=== ESP OTA SYNC TEST ===");
    esp_ota_log(LOG_INFO, "UART: %s @ 115200 (will stay at this baud)", device);
    esp_ota_log_open();
    esp_enter_bootloader();
    int fd = esp_ota_uart_open(device);
    if (fd < 0) {
        esp_ota_log(LOG_ERR, "TEST: Cannot open %s\n", device);
        esp_leave_bootloader();
        esp_ota_log_close();
        return -1;
    }
    int result = esp_rom_sync(fd);
    if (result == 0)
        esp_ota_log(LOG_INFO, "TEST: *** SYNC SUCCESS! ESP bootloader is responding ***\n");
    else
        esp_ota_log(LOG_ERR, "TEST: Sync failed. UART fd stays open at 115200 for manual debug.\n");
    esp_ota_log(LOG_INFO, "TEST: Listening on %s for 5 seconds...\n", device);
    for (int i = 0; i < ESP_TEST_LISTEN_WAITS; i++) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(fd, &rd);
        struct timeval tv = {0, ESP_TEST_LISTEN_MS * 1000};
        if (select(fd + 1, &rd, nullptr, nullptr, &tv) <= 0)
            continue;
        uint8_t buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        char line[16 + 3 * ESP_TEST_DUMP_MAX + 1];
        int at = snprintf(line, sizeof line, "TEST RX[%d]:", (int)n);
        for (ssize_t j = 0; j < n && j < ESP_TEST_DUMP_MAX; j++)
            at += snprintf(line + at, sizeof line - (size_t)at, " %02X", buf[j]);
        esp_ota_log(LOG_INFO, "%s\n", line);
    }
    close(fd);
    esp_leave_bootloader();
    esp_ota_log_close();
    esp_ota_log(LOG_INFO, "=== TEST DONE (result=%d) ===", result);
    return result;
}
