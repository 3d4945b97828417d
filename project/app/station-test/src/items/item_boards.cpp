// Board soldering checks: ESP82_SMT (0x18) reads the radio bridge's control pins and
// firmware version, LT9711 (0x19) the DP bridge's I2C device and chip id.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "item_util.h"
#include "items.h"
#include "stn_esp82_ver.h"

// Runs two soldering checks in the calling thread, each a chain of probes that stops at the first
// failure with FAIL and -1. When every probe succeeds, the text read from the board (firmware
// version or chip id) becomes the raw reply and the result is PASS. The checks share only the
// reply helper and keep no state between runs.
#define ESP82_CHIP_EN "/sys/class/misc/esp8285_ctrl/chip_en"
#define ESP82_LED_MODE "/sys/class/misc/esp8285_ctrl/led_mode"
#define ESP82_VER_CMD "/oem/usr/bin/vstore_cli esp82_ver"
#define LT9711_I2C_NAME "5-0041"
#define LT9711_I2C_DEV "/sys/bus/i2c/devices/5-0041"
#define LT9711_DMESG_CMD "dmesg 2>/dev/null"

// The version from vstore_cli's first line (at most 127 characters).
static void esp82_version(char *out, size_t size)
{
    // Cleared first, so a command that prints nothing leaves an empty string, which the caller
    // reports as a failure.
    out[0] = '\0';
    bool first = true;
    item_run_lines(ESP82_VER_CMD, [&](const std::string &full) {
        if (first)
            stn_esp82_version(full.substr(0, 127).c_str(), out, size);
        first = false;
        return false;
    });
}

// Copies without the terminator and without a bounds check: text must fit TEST_RESP_MAX. The
// callers pass at most 63 and 15 characters.
static void item_resp_text(test_ctx_t *ctx, const char *text)
{
    size_t n = strlen(text);
    memcpy(ctx->resp, text, n);
    ctx->resp_len = (uint32_t)n;
}

static int esp82_smt_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    int chip_en = -1, led_mode = -1;
    // A failed read counts as -1, whatever the variable holds by then, and so fails the test for 1
    // below.
    if (item_read_int(ESP82_CHIP_EN, &chip_en) != 0)
        chip_en = -1;
    stn_log_i("ESP82 SMT: chip_en=%d", chip_en);
    if (chip_en != 1) {
        test_set_result(ctx, FAIL, "ESP82: chip_en != 1 或读取失败", "检查 ESP82 焊接和供电");
        return -1;
    }
    // Readability is kept apart from the value: only 0 fails below, so the -1 of a failed read
    // would otherwise pass as nonzero.
    bool readable = item_read_int(ESP82_LED_MODE, &led_mode) == 0;
    if (!readable)
        led_mode = -1;
    if (!readable || led_mode == 0) {
        snprintf(detail, sizeof detail, "led_mode=%d (expected != 0)", led_mode);
        test_set_result(ctx, FAIL, "ESP82: 串口通信异常 (led_mode=0)", detail);
        return -1;
    }
    stn_log_i("ESP82 SMT: led_mode=%d (communication OK)", led_mode);
    char fw[64];
    esp82_version(fw, sizeof fw);
    if (!fw[0]) {
        test_set_result(ctx, FAIL, "ESP82: 无法读取固件版本", "检查 vstore_cli / vendor ID 29");
        return -1;
    }
    stn_log_i("ESP82 SMT: fw_ver=[%s]", fw);
    item_resp_text(ctx, fw);
    stn_log_i("ESP82 SMT: return id=[%s] rlen=%zu", fw, (size_t)ctx->resp_len);
    snprintf(detail, sizeof detail, "chip_en=%d, led_mode=%d, fw=%s", chip_en, led_mode, fw);
    test_set_result(ctx, PASS, "ESP82 SMT 检测通过", detail);
    return 0;
}

// Hex digits after "chip id:0x" or "chip id: 0x" (1..15) in a kernel line of the bridge
// ("lt9711" before the key); the last line with digits wins.
static void lt9711_chip_id(const std::string &line, char *out, size_t size)
{
    // The key is searched from the chip name onwards, so "lt9711: chip id:0x1a2b" yields "1a2b",
    // while an id printed before the name is ignored. Lines without a match leave out untouched.
    size_t dev = line.find("lt9711");
    if (dev == std::string::npos)
        return;
    for (const char *key : {"chip id:0x", "chip id: 0x"}) {
        size_t at = line.find(key, dev);
        if (at == std::string::npos)
            continue;
        const char *p = line.c_str() + at + strlen(key);
        size_t n = strspn(p, "0123456789abcdefABCDEF");
        // 15 digits and the terminator just fill the caller's 16 bytes; a longer run is skipped,
        // not cut.
        if (n < 1 || n > 15)
            continue;
        snprintf(out, size, "%.*s", (int)n, p);
        return;
    }
}

static int lt9711_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    struct stat st;
    // The sysfs entry shows only that the kernel has a device registered at this address, so a
    // chip id from the kernel log is required as well.
    if (stat(LT9711_I2C_DEV, &st) != 0) {
        test_set_result(ctx, FAIL, "LT9711: I2C 设备不存在", "检查 /sys/bus/i2c/devices/5-0041/，确认硬件焊接");
        return -1;
    }
    stn_log_i("LT9711 SMT: I2C device %s found", LT9711_I2C_NAME);
    char id[16] = "";
    item_run_lines(LT9711_DMESG_CMD, [&](const std::string &line) {
        lt9711_chip_id(line, id, sizeof id);
        return true;
    });
    // Still empty when no kernel line held a usable id.
    if (!id[0]) {
        test_set_result(ctx, FAIL, "LT9711: 无法读取 chip id", "检查 dmesg，确认 lt9711 驱动是否已 probe");
        return -1;
    }
    stn_log_i("LT9711 SMT: chip_id=0x%s", id);
    item_resp_text(ctx, id);
    stn_log_i("LT9711 SMT: return id=[%s] rlen=%zu", id, (size_t)ctx->resp_len);
    snprintf(detail, sizeof detail, "I2C=%s, chip_id=0x%s", LT9711_I2C_NAME, id);
    test_set_result(ctx, PASS, "LT9711 SMT 检测通过", detail);
    return 0;
}

// Flags of 0 mean that no operator judges these items: the result set by the run function stands.
// Each number must be unique, as the registry keeps the first item registered under it.
const test_item_t item_esp82_smt = {0x18, "ESP82 SMT", "ESP82_SMT", 0, esp82_smt_run};
const test_item_t item_lt9711 = {0x19, "LT9711 SMT", "LT9711", 0, lt9711_run};
