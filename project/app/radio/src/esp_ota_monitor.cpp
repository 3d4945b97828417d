// SD-card update monitor of the ESP8285: every 200 ms it looks for the trigger in
// /mnt/sdcard/esp_ota, refuses an image without the ESP magic, stops CRSF forwarding
// for the update, writes the done or fail file and removes the trigger; an update ended
// by a stop keeps the trigger and writes neither file.
#include "esp_ota.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <syslog.h>
#include <unistd.h>

static long long esp_mtime_ns(const struct stat &st)
{
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

static bool esp_trigger_is_stuck(const esp_ota_ctx_t *ctx, const struct stat &st)
{
    return ctx->trigger_stuck && st.st_dev == ctx->stuck_dev && st.st_ino == ctx->stuck_ino &&
           esp_mtime_ns(st) == ctx->stuck_mtime_ns && st.st_size == ctx->stuck_size;
}

// Removes the trigger; one that cannot be removed (a card mounted read-only) is
// remembered so that it does not start the same update every 200 ms.
static void esp_trigger_remove(esp_ota_ctx_t *ctx, const struct stat &st)
{
    if (unlink(ESP_OTA_TRIGGER) == 0 || errno == ENOENT) {
        ctx->trigger_stuck = false;
        return;
    }
    esp_ota_log(LOG_ERR, "ESP OTA: cannot delete trigger %s: %s; ignoring it until it changes", ESP_OTA_TRIGGER,
                strerror(errno));
    ctx->trigger_stuck = true;
    ctx->stuck_dev = st.st_dev;
    ctx->stuck_ino = st.st_ino;
    ctx->stuck_mtime_ns = esp_mtime_ns(st);
    ctx->stuck_size = st.st_size;
}

// The result of this update; the other file, left by an earlier one, would contradict it.
static void esp_write_result(bool ok)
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

// The first byte of the card's image: the ESP image magic, or an empty file (left to
// the size check of the flashing). -1 for anything else.
static int esp_image_magic_check(const char *path)
{
    FILE *f = fopen(path, "rbe");
    if (!f)
        return 0; // the flashing reports it
    int c = fgetc(f);
    fclose(f);
    if (c == EOF || c == ESP_IMAGE_MAGIC)
        return 0;
    esp_ota_log(LOG_ERR, "ESP OTA: %s is not an ESP image (first byte 0x%02X, expected 0x%02X), refused", path, c,
                ESP_IMAGE_MAGIC);
    return -1;
}

static void esp_ota_monitor_pass(esp_ota_ctx_t *ctx)
{
    struct stat st;
    if (stat(ESP_OTA_TRIGGER, &st) < 0) {
        ctx->trigger_stuck = false;
        return;
    }
    if (esp_trigger_is_stuck(ctx, st))
        return;
    struct stat image;
    if (stat(ctx->firmware, &image) < 0 || !S_ISREG(image.st_mode)) { // only a regular file is an image
        esp_ota_log(LOG_WARNING, "ESP OTA: Firmware not found: %s", ctx->firmware);
        esp_trigger_remove(ctx, st);
        return;
    }
    if (esp_image_magic_check(ctx->firmware) < 0) {
        ctx->last_result = -1;
        esp_write_result(false);
        esp_trigger_remove(ctx, st);
        return;
    }
    esp_ota_log(LOG_INFO, "ESP OTA: Trigger detected, OTA starting...");
    ctx->busy = true;
    if (ctx->crsf)
        crsf_thread_stop(ctx->crsf); // the loader needs the line
    int rc = esp_ota_run(ctx);
    if (rc != 0 && !ctx->running) {
        // A stop, not a loader failure: the module may already be erased, so the trigger
        // stays and the next start flashes the image again, whole.
        esp_ota_log(LOG_WARNING, "ESP OTA: stopped, the update is repeated at the next start");
    } else {
        esp_write_result(rc == 0);
        esp_trigger_remove(ctx, st);
    }
    if (ctx->crsf && crsf_thread_start(ctx->crsf) < 0)
        esp_ota_log(LOG_ERR, "ESP OTA: failed to restart CRSF thread");
    ctx->busy = false;
}

static void esp_ota_monitor_thread(esp_ota_ctx_t *ctx)
{
    esp_ota_log(LOG_INFO, "ESP OTA: Monitor thread started");
    esp_ota_log(LOG_INFO, "ESP OTA: Watching for trigger: %s", ESP_OTA_TRIGGER);
    while (ctx->running) {
        esp_ota_monitor_pass(ctx);
        esp_ota_sleep_ms(ESP_MONITOR_PERIOD_MS);
    }
    esp_ota_log(LOG_INFO, "ESP OTA: Monitor thread stopped");
}

int esp_ota_monitor_start(esp_ota_ctx_t *ctx)
{
    if (!ctx->firmware[0])
        snprintf(ctx->firmware, sizeof ctx->firmware, "%s", ESP_OTA_FIRMWARE);
    if (!ctx->device[0])
        snprintf(ctx->device, sizeof ctx->device, "%s", CRSF_DEFAULT_DEVICE);
    ctx->trigger_stuck = false;
    ctx->running = true;
    try {
        ctx->thread = std::thread(esp_ota_monitor_thread, ctx);
    } catch (const std::system_error &e) {
        esp_ota_log(LOG_ERR, "esp_ota: pthread_create: %s", strerror(e.code().value()));
        ctx->running = false;
        return -1;
    }
    esp_ota_log(LOG_INFO, "ESP OTA: Monitor thread started");
    return 0;
}

void esp_ota_monitor_stop(esp_ota_ctx_t *ctx)
{
    if (!ctx->thread.joinable())
        return;
    ctx->running = false;
    ctx->thread.join();
}
