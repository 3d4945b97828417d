// linkhost's sink for the ESP8285 updater's messages: info on standard output,
// warnings and errors on standard error, and every line, without an "ERR: " prefix,
// in the SD card's update log while one is open. It takes the place of the radio
// bridge's syslog sink (esp_ota_log.cpp is then not linked into linkhost).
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
} linkhost_ota_logfile;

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
    std::lock_guard<std::mutex> hold(linkhost_ota_logfile.lock);
    FILE *out = priority <= LOG_WARNING ? stderr : stdout;
    fprintf(out, "%.*s\n", (int)n, text);
    fflush(out);
    if (linkhost_ota_logfile.file) {
        fprintf(linkhost_ota_logfile.file, "%s\n", text);
        fflush(linkhost_ota_logfile.file);
    }
}

void esp_ota_log_open()
{
    FILE *f = fopen(ESP_OTA_LOG, "ae");
    if (!f) {
        esp_ota_log(LOG_WARNING, "ESP OTA: cannot open log file %s", ESP_OTA_LOG);
        return;
    }
    std::lock_guard<std::mutex> hold(linkhost_ota_logfile.lock);
    linkhost_ota_logfile.file = f;
}

void esp_ota_log_close()
{
    std::lock_guard<std::mutex> hold(linkhost_ota_logfile.lock);
    if (linkhost_ota_logfile.file)
        fclose(linkhost_ota_logfile.file);
    linkhost_ota_logfile.file = nullptr;
}

void esp_ota_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}
