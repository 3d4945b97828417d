// Start-up firmware check of the ESP8285: the highest versioned image (a regular file)
// installed in /oem/usr/share/esp8285 against the version in vendor item 29; a newer
// image is flashed and its version stored.
#include "esp_ota.h"
#include "vendor_storage.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

// Item 29 into ver (at most 31 characters); "0.0" for a blank board.
static void esp_read_stored_version(char *ver, size_t size)
{
    snprintf(ver, size, "%s", ESP_VERSION_BLANK);
    int fd = open(VENDOR_STORAGE_DEV, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        esp_ota_log(LOG_WARNING, "ESP AutoOTA: open vendor_storage failed: %s", strerror(errno));
    } else {
        vendor_ioctl_req_t req;
        memset(&req, 0, sizeof req);
        req.tag = VENDOR_REQ_TAG;
        req.id = VENDOR_ID_ESP82_VER;
        req.len = ESP_VERSION_READ_LEN;
        int rc = vendor_storage_ioctl(fd, VENDOR_READ_IO, &req);
        int saved = errno;
        close(fd);
        if (rc != 0) {
            esp_ota_log(LOG_WARNING, "ESP AutoOTA: vendor_read ioctl failed: %s", strerror(saved));
        } else {
            size_t n = req.len < ESP_VERSION_READ_LEN ? req.len : ESP_VERSION_READ_LEN;
            n = strnlen((const char *)req.data, n);
            if (n > 0 && n < size) {
                memcpy(ver, req.data, n);
                ver[n] = '\0';
                esp_ota_log(LOG_INFO, "ESP AutoOTA: vendor storage ver=%s", ver);
                return;
            }
        }
    }
    esp_ota_log(LOG_INFO, "ESP AutoOTA: vendor storage empty (blank board), assume 0.0");
}

// The version text and its NUL into item 29, at most 15 characters.
static void esp_write_stored_version(const char *ver)
{
    int fd = open(VENDOR_STORAGE_DEV, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        esp_ota_log(LOG_ERR, "ESP AutoOTA: open vendor_storage failed: %s", strerror(errno));
        esp_ota_log(LOG_ERR, "ESP AutoOTA: vendor_write failed (version not saved)");
        return;
    }
    vendor_ioctl_req_t req;
    memset(&req, 0, sizeof req);
    req.tag = VENDOR_REQ_TAG;
    req.id = VENDOR_ID_ESP82_VER;
    size_t n = strnlen(ver, ESP_VERSION_MAX);
    memcpy(req.data, ver, n);
    req.len = (uint16_t)(n + 1);
    int rc = vendor_storage_ioctl(fd, VENDOR_WRITE_IO, &req);
    int saved = errno;
    close(fd);
    if (rc != 0) {
        esp_ota_log(LOG_ERR, "ESP AutoOTA: vendor_write ioctl failed: %s", strerror(saved));
        esp_ota_log(LOG_ERR, "ESP AutoOTA: vendor_write failed (version not saved)");
    }
}

int esp_auto_ota(esp_ota_ctx_t *ctx)
{
    DIR *dir = opendir(ESP_FW_DIR);
    if (!dir) {
        esp_ota_log(LOG_WARNING, "ESP AutoOTA: dir not found: %s", ESP_FW_DIR);
        return -1;
    }
    // Only a regular file is an image: a folder or a FIFO named like one is passed over
    // as if it were missing, before anything is opened or the chip touched.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(dir)) {
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    closedir(dir);
    int pick = esp_pick_image(names);
    if (pick < 0) {
        esp_ota_log(LOG_WARNING, "ESP AutoOTA: no versioned firmware in %s", ESP_FW_DIR);
        return -1;
    }
    const std::string &name = names[(size_t)pick];
    int major = 0, minor = 0;
    esp_image_version(name.c_str(), &major, &minor);
    char image_ver[32];
    snprintf(image_ver, sizeof image_ver, "%d.%d", major, minor);
    esp_ota_log(LOG_INFO, "ESP AutoOTA: found %s  ver=%s", name.c_str(), image_ver);

    char stored[ESP_VERSION_READ_LEN + 1];
    esp_read_stored_version(stored, sizeof stored);
    if (!esp_version_wants_update(stored, major, minor)) {
        esp_ota_log(LOG_INFO, "ESP AutoOTA: fw %s <= installed %s, skip", image_ver, stored);
        return 0;
    }
    esp_ota_log(LOG_INFO, "ESP AutoOTA: upgrading %s -> %s", stored, image_ver);
    // The installed image in place of the card's for this update, under the context's run flag.
    char card[sizeof ctx->firmware];
    memcpy(card, ctx->firmware, sizeof card);
    snprintf(ctx->firmware, sizeof ctx->firmware, "%s/%s", ESP_FW_DIR, name.c_str());
    int rc = esp_ota_run(ctx);
    memcpy(ctx->firmware, card, sizeof card);
    if (rc != 0) {
        esp_ota_log(LOG_ERR, "ESP AutoOTA: OTA failed, vendor storage not updated");
        return rc;
    }
    esp_ota_log(LOG_INFO, "ESP AutoOTA: success, writing ver=%s to vendor storage", image_ver);
    esp_write_stored_version(image_ver);
    return 0;
}
