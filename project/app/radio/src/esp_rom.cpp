// ROM loader exchange with the ESP8285 on its serial line at 115200: the control
// driver's pin sequences into and out of the bootloader, SLIP frame reads, SYNC and
// the flashing of one image in 1024-byte blocks.
#include "esp_ota.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#define ESP_READ_CHUNK 256
#define ESP_DRAIN_READS 10
#define ESP_DRAIN_QUIET_MS 100
#define ESP_SYNC_EXTRA_QUIET_MS 50
#define ESP_HANGUP_PAUSE_MS 10

static long long esp_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void esp_pin_write(const char *node, const char *value)
{
    sysfs_io_t io;
    if (sysfs_write_text(node, value, &io) == 0)
        return;
    if (!io.opened)
        esp_ota_log(LOG_WARNING, "ESP GPIO: open %s failed: %s\n", node, strerror(errno));
    else if (io.done < 0)
        esp_ota_log(LOG_WARNING, "ESP GPIO: write %s failed: %s\n", node, strerror(errno));
}

// Whether chip_en reads "1" (the chip is powered).
static bool esp_chip_powered()
{
    char level[8];
    return sysfs_read_text(ESP_CTRL_CHIP_EN, level, sizeof level, nullptr) == 0 && level[0] == '1';
}

// Another program may write chip_en meanwhile (the menu's power request at boot). The boot
// pin goes low before the power goes off, so any power-up from here on starts the loader;
// a power-up before the final "1" is taken back and done again, so the loader starts
// after a full off time.
bool esp_chip_switched_off()
{
    char level[8];
    return sysfs_read_text(ESP_CTRL_CHIP_EN, level, sizeof level, nullptr) == 0 && level[0] == '0';
}

void esp_enter_bootloader()
{
    esp_pin_write(ESP_CTRL_BOOT, "0");
    esp_ota_sleep_ms(50);
    esp_pin_write(ESP_CTRL_CHIP_EN, "0");
    esp_ota_sleep_ms(100);
    if (esp_chip_powered()) {
        esp_ota_log(LOG_INFO, "ESP GPIO: chip_en was powered meanwhile, off again\n");
        esp_pin_write(ESP_CTRL_CHIP_EN, "0");
        esp_ota_sleep_ms(100);
    }
    esp_pin_write(ESP_CTRL_CHIP_EN, "1"); // powers up into the serial bootloader
    esp_ota_sleep_ms(100);
    esp_pin_write(ESP_CTRL_BOOT, "1");
    esp_ota_sleep_ms(50);
}

void esp_leave_bootloader()
{
    esp_pin_write(ESP_CTRL_BOOT, "1");
    esp_ota_sleep_ms(50);
    esp_pin_write(ESP_CTRL_CHIP_EN, "0");
    esp_ota_sleep_ms(100);
    esp_pin_write(ESP_CTRL_CHIP_EN, "1"); // restarts into the firmware
    esp_ota_sleep_ms(500);
}

int esp_ota_uart_open(const char *device)
{
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        esp_ota_log(LOG_ERR, "esp_ota: open uart %s failed: %s\n", device, strerror(errno));
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct termios t;
    memset(&t, 0, sizeof t);
    t.c_cflag = CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 1;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd, TCSANOW, &t) < 0) {
        esp_ota_log(LOG_ERR, "esp_ota: open uart %s failed: %s\n", device, strerror(errno));
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// Waits up to ms for input; true when there is some.
static bool esp_wait_input(int fd, long long ms)
{
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    struct timeval tv = {(time_t)(ms / 1000), (suseconds_t)(ms % 1000) * 1000};
    return select(fd + 1, &rd, nullptr, nullptr, &tv) > 0;
}

int slip_read_frame(int fd, uint8_t *buf, int limit_ms)
{
    slip_decoder_t dec;
    slip_decoder_reset(&dec, ESP_SLIP_KEEP_MAX);
    long long deadline = esp_now_ms() + limit_ms;
    for (long long left = limit_ms; left > 0; left = deadline - esp_now_ms()) {
        if (!esp_wait_input(fd, left))
            continue;
        uint8_t chunk[ESP_READ_CHUNK];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            esp_ota_sleep_ms(ESP_HANGUP_PAUSE_MS); // a hung-up line must not spin until the limit
            continue;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (slip_decoder_feed(&dec, chunk[i])) {
                memcpy(buf, dec.buf, dec.len);
                return (int)dec.len;
            }
        }
    }
    return -1;
}

static int esp_rom_send(int fd, const std::vector<uint8_t> &packet)
{
    std::vector<uint8_t> wire = slip_encode(packet.data(), packet.size());
    return write(fd, wire.data(), wire.size()) == (ssize_t)wire.size() ? 0 : -1;
}

// Waits for the reply to cmd; 0 when it is accepted.
static int esp_rom_await(int fd, uint8_t cmd, int wait_ms)
{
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

static int esp_rom_exchange(int fd, uint8_t cmd, const std::vector<uint8_t> &packet, int wait_ms)
{
    if (esp_rom_send(fd, packet) < 0)
        return -1;
    return esp_rom_await(fd, cmd, wait_ms);
}

static bool esp_stopped(const std::atomic<bool> *run) { return run && !*run; }

int esp_rom_sync(int fd, const std::atomic<bool> *run)
{
    tcflush(fd, TCIFLUSH);
    for (int i = 0; i < ESP_DRAIN_READS && esp_wait_input(fd, ESP_DRAIN_QUIET_MS); i++) {
        uint8_t junk[ESP_READ_CHUNK];
        if (read(fd, junk, sizeof junk) <= 0)
            break;
    }
    uint8_t sync[36] = {0x07, 0x07, 0x12, 0x20};
    memset(sync + 4, 0x55, 32);
    std::vector<uint8_t> packet = esp_rom_command(ESP_CMD_SYNC, sync, sizeof sync, 0);
    for (int attempt = 0; attempt < ESP_SYNC_ATTEMPTS; attempt++) {
        if (attempt > 0)
            esp_ota_sleep_ms(ESP_SYNC_GAP_MS);
        if (esp_stopped(run)) {
            esp_ota_log(LOG_ERR, "ESP OTA: Sync stopped after %d attempts\n", attempt);
            return -1;
        }
        tcflush(fd, TCIOFLUSH);
        if (esp_rom_exchange(fd, ESP_CMD_SYNC, packet, ESP_SYNC_WAIT_MS) < 0)
            continue;
        // The loader answers one SYNC several times.
        uint8_t extra[ESP_SLIP_KEEP_MAX];
        while (slip_read_frame(fd, extra, ESP_SYNC_EXTRA_QUIET_MS) >= 0) {
        }
        return 0;
    }
    esp_ota_log(LOG_ERR, "ESP OTA: Sync failed after %d attempts\n", ESP_SYNC_ATTEMPTS);
    return -1;
}

static void esp_put_u32(uint8_t *p, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(x >> (8 * i));
}

int esp_rom_flash(int fd, const char *path, uint32_t offset, const std::atomic<bool> *run)
{
    FILE *image = fopen(path, "rbe");
    if (!image) {
        esp_ota_log(LOG_ERR, "ESP OTA: Cannot open firmware: %s (%s)\n", path, strerror(errno));
        return -1;
    }
    struct stat st;
    long size = fstat(fileno(image), &st) == 0 ? (long)st.st_size : -1;
    if (size < 1 || size > ESP_FLASH_MAX) {
        esp_ota_log(LOG_ERR, "ESP OTA: Invalid firmware size: %ld\n", size);
        fclose(image);
        return -1;
    }
    int blocks = (int)((size + ESP_FLASH_BLOCK - 1) / ESP_FLASH_BLOCK);
    esp_ota_log(LOG_INFO, "ESP OTA: Firmware %ld bytes, %d blocks, offset=0x%08X\n", size, blocks, offset);
    uint8_t begin[16];
    esp_put_u32(begin, (uint32_t)blocks * ESP_FLASH_BLOCK);
    esp_put_u32(begin + 4, (uint32_t)blocks);
    esp_put_u32(begin + 8, ESP_FLASH_BLOCK);
    esp_put_u32(begin + 12, offset);
    if (esp_rom_exchange(fd, ESP_CMD_FLASH_BEGIN, esp_rom_command(ESP_CMD_FLASH_BEGIN, begin, sizeof begin, 0),
                         ESP_BEGIN_WAIT_MS) < 0) {
        esp_ota_log(LOG_ERR, "ESP OTA: FLASH_BEGIN failed\n");
        fclose(image);
        return -1;
    }
    int step = esp_rom_progress_step(size);
    for (int seq = 0; seq < blocks; seq++) {
        if (esp_stopped(run)) {
            esp_ota_log(LOG_ERR, "ESP OTA: stopped after %d of %d blocks\n", seq, blocks);
            fclose(image);
            return -1;
        }
        uint8_t block[ESP_FLASH_BLOCK];
        // Every block holds all the image bytes it stands for (only the last is padded): an
        // image cut or unreadable during the update fails it instead of flashing 0xFF.
        long left = size - (long)seq * ESP_FLASH_BLOCK;
        size_t need = left < ESP_FLASH_BLOCK ? (size_t)left : ESP_FLASH_BLOCK;
        size_t n = fread(block, 1, need, image);
        if (n < need ||
            esp_rom_exchange(fd, ESP_CMD_FLASH_DATA, esp_rom_flash_data((uint32_t)seq, block, n), ESP_DATA_WAIT_MS) <
                0) {
            esp_ota_log(LOG_ERR, "ESP OTA: FLASH_DATA seq=%d failed\n", seq);
            fclose(image);
            return -1;
        }
        int count = seq + 1;
        if (count % step == 0 || count == blocks)
            esp_ota_log(LOG_INFO, "ESP OTA: %d%% (%d/%d blocks)\n", count * 100 / blocks, count, blocks);
    }
    fclose(image);
    uint8_t end[4] = {0, 0, 0, 0}; // leave the loader and run the firmware
    if (esp_rom_exchange(fd, ESP_CMD_FLASH_END, esp_rom_command(ESP_CMD_FLASH_END, end, sizeof end, 0),
                         ESP_END_WAIT_MS) < 0) {
        esp_ota_log(LOG_ERR, "ESP OTA: FLASH_END failed\n");
        return -1;
    }
    return 0;
}
