// Update messages of the ESP8285 updater: every line to syslog (or, in the bench form,
// to standard output and error) and, while an update log is open, appended to
// /mnt/sdcard/esp_ota/esp_ota_log.txt (errors with "ERR: " except in the bench form).
#include "esp_ota.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <syslog.h>

static struct {
    std::mutex lock;
    FILE *file;
    bool console;
} esp_ota_logfile;

void esp_ota_log_use_console()
{
    std::lock_guard<std::mutex> hold(esp_ota_logfile.lock);
    esp_ota_logfile.console = true;
}

void esp_ota_log(int priority, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == '\n')
        n--;
    std::lock_guard<std::mutex> hold(esp_ota_logfile.lock);
    bool console = esp_ota_logfile.console;
    if (console) {
        FILE *out = priority <= LOG_WARNING ? stderr : stdout;
        fprintf(out, "%.*s\n", (int)n, text);
        fflush(out);
    } else {
        syslog(priority, "%.*s", (int)n, text);
    }
    if (esp_ota_logfile.file) {
        fprintf(esp_ota_logfile.file, "%s%s\n", !console && priority <= LOG_ERR ? "ERR: " : "", text);
        fflush(esp_ota_logfile.file);
    }
}

void esp_ota_log_open()
{
    FILE *f = fopen(ESP_OTA_LOG, "ae");
    if (!f) {
        esp_ota_log(LOG_WARNING, "ESP OTA: cannot open log file %s", ESP_OTA_LOG);
        return;
    }
    std::lock_guard<std::mutex> hold(esp_ota_logfile.lock);
    esp_ota_logfile.file = f;
}

void esp_ota_log_close()
{
    std::lock_guard<std::mutex> hold(esp_ota_logfile.lock);
    if (esp_ota_logfile.file)
        fclose(esp_ota_logfile.file);
    esp_ota_logfile.file = nullptr;
}

void esp_ota_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}
