// vstore_cli: the vendor-storage tool of the factory line and the bench. Reads and writes
// the identity strings, the radio bridge's firmware version, the factory flag and raw
// items, and runs the basic read/write and diopter-calibration self-tests.
#include "vendor_storage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define VSTORE_SELFTEST_TEXT "vendor_storage_test_ok"
#define VSTORE_CALIB_TEST_STEPS 100
#define VSTORE_EMPTY "(empty/blank)"

static void vstore_usage(const char *prog)
{
    static const char *const lines[] = {
        "check                  - check /dev/vendor_storage",
        "test                   - basic read/write test",
        "calib                  - diopter calibration test",
        "info                   - show device info",
        "set_sn <sn>            - write serial number",
        "set_model <model>      - write product model",
        "set_hwver <ver>        - write hardware version",
        "set_date <date>        - write manufacture date",
        "set_station <station>  - write test station",
        "esp82_ver              - read ESP8285 flashed fw version",
        "set_esp82_ver <ver>    - write ESP8285 fw version, e.g. \"1.2\"",
        "init_esp82_ver         - factory init: write \"0.0\" if empty",
        "read <id>              - raw read vendor_id",
        "write <id> <string>    - raw write vendor_id",
        "factory on             - enter factory mode (set in_factory flag)",
        "factory off            - exit factory mode (clear flag)",
        "factory                - query factory mode status",
    };
    printf("Usage:\n");
    for (const char *line : lines)
        printf("  %s %s\n", prog, line);
}

// A decimal item id of 0..65535, or -1.
static long vstore_parse_id(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long id = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || id < 0 || id > 0xFFFF)
        return -1;
    return id;
}

static int vstore_test()
{
    printf("=== Vendor Storage Basic Test (id=%d) ===\n", VENDOR_ID_SELFTEST);
    if (vendor_check_access() != 0)
        return -1;
    printf("\n--- Write ---\n");
    const int len = static_cast<int>(sizeof VSTORE_SELFTEST_TEXT);
    if (vendor_write_raw(VENDOR_ID_SELFTEST, VSTORE_SELFTEST_TEXT, len) != 0) {
        fprintf(stderr, "[TEST] WRITE FAILED\n");
        return -1;
    }
    printf("[WRITE] id=%d len=%d OK\n", VENDOR_ID_SELFTEST, len);
    printf("\n--- Read back ---\n");
    char buf[256];
    if (vendor_read_zeroed(VENDOR_ID_SELFTEST, buf, sizeof buf - 1) != 0) {
        fprintf(stderr, "[TEST] READ FAILED\n");
        return -1;
    }
    buf[sizeof buf - 1] = '\0';
    printf("[READ]  \"%s\"\n", buf);
    if (strcmp(buf, VSTORE_SELFTEST_TEXT) != 0) {
        printf("\n[TEST] FAIL - data mismatch!\n");
        return -1;
    }
    printf("\n[TEST] PASS\n");
    return 0;
}

static int vstore_calib()
{
    printf("=== Diopter Calibration Test ===\n");
    if (vendor_check_access() != 0)
        return -1;
    vendor_diopter_calib_t want;
    memset(&want, 0, sizeof want);
    want.step_count = VSTORE_CALIB_TEST_STEPS;
    for (unsigned i = 0; i < VSTORE_CALIB_TEST_STEPS; i++)
        want.left[i] = want.right[i] = static_cast<uint16_t>(i * 10 / 9);
    printf("\n--- Write calib (%u steps, %zu bytes) ---\n", want.step_count, sizeof want);
    if (vendor_write_diopter_calib(&want) != 0) {
        fprintf(stderr, "[CALIB] WRITE FAILED\n");
        return -1;
    }
    printf("\n--- Read back calib ---\n");
    vendor_diopter_calib_t got;
    if (vendor_read_diopter_calib_raw(&got) != 0) {
        fprintf(stderr, "[CALIB] READ FAILED\n");
        return -1;
    }
    if (got.step_count != want.step_count) {
        printf("[CALIB] FAIL - step_count mismatch: %u vs %u\n", got.step_count, want.step_count);
        return -1;
    }
    int rc = 0;
    for (unsigned i = 0; i < want.step_count; i++) {
        if (got.left[i] != want.left[i] || got.right[i] != want.right[i]) {
            printf("[CALIB] FAIL at step %d: L=%u/%u R=%u/%u\n", static_cast<int>(i), got.left[i], want.left[i],
                   got.right[i], want.right[i]);
            rc = -1;
        }
    }
    if (rc != 0)
        return rc;
    const uint16_t *l = got.left, *r = got.right;
    const unsigned n = got.step_count;
    printf("\n[CALIB] PASS - all %u steps verified\n", n);
    printf("  first 5: L=[%u,%u,%u,%u,%u] R=[%u,%u,%u,%u,%u]\n", l[0], l[1], l[2], l[3], l[4], r[0], r[1], r[2], r[3],
           r[4]);
    printf("  last  5: L=[%u,%u,%u,%u,%u] R=[%u,%u,%u,%u,%u]\n", l[n - 5], l[n - 4], l[n - 3], l[n - 2], l[n - 1],
           r[n - 5], r[n - 4], r[n - 3], r[n - 2], r[n - 1]);
    return 0;
}

static int vstore_info()
{
    vendor_device_info_t info;
    vq_vendor_read_device_info(&info);
    char esp[16];
    int esp_rc = vq_vendor_read_esp82_ver(esp, sizeof esp);
    printf("=== Device Info ===\n");
    printf("  SN:           \"%s\"\n", info.sn);
    printf("  Model:        \"%s\"\n", info.model);
    printf("  HW Ver:       \"%s\"\n", info.hw_version);
    printf("  Mfg Date:     \"%s\"\n", info.mfg_date);
    printf("  Factory:      \"%s\"\n", info.factory);
    printf("  Station:      \"%s\"\n", info.station);
    printf("  ESP8285 Ver:  \"%s\"\n", esp_rc == 0 && esp[0] ? esp : VSTORE_EMPTY);
    return 0;
}

static int vstore_esp82_ver()
{
    char ver[16];
    if (vq_vendor_read_esp82_ver(ver, sizeof ver) != 0) {
        printf("ESP8285 fw ver: read failed\n");
        return -1;
    }
    printf("ESP8285 fw ver: \"%s\"\n", ver[0] ? ver : VSTORE_EMPTY);
    return 0;
}

static int vstore_read(long id)
{
    // One byte more than the largest item, zeroed, so the text always ends within it.
    char buf[VENDOR_DATA_MAX + 1];
    if (vendor_read_zeroed(static_cast<uint16_t>(id), buf, VENDOR_DATA_MAX) != 0)
        return -1;
    buf[VENDOR_DATA_MAX] = '\0';
    printf("[READ] id=%ld: \"%s\"\n", id, buf);
    return 0;
}

static int vstore_factory(const char *word)
{
    if (word && strcmp(word, "on") == 0) {
        int rc = vq_vendor_set_in_factory(1);
        printf("factory mode: %s\n", rc == 0 ? "ON (written to vendor_storage)" : "FAILED");
        return rc;
    }
    if (word && strcmp(word, "off") == 0) {
        int rc = vq_vendor_set_in_factory(0);
        printf("factory mode: %s\n", rc == 0 ? "OFF (cleared)" : "FAILED");
        return rc;
    }
    int on = vq_vendor_get_in_factory();
    printf("factory mode: %s\n", on ? "ON (in production line)" : "OFF (normal)");
    return on ? 0 : 1;
}

typedef int (*vstore_setter_fn)(const char *text);

static const struct {
    const char *command;
    vstore_setter_fn set;
} vstore_setters[] = {
    {"set_sn", vq_vendor_write_device_sn},     {"set_model", vq_vendor_write_product_model},
    {"set_hwver", vq_vendor_write_hw_version}, {"set_date", vq_vendor_write_mfg_date},
    {"set_station", vq_vendor_write_station},  {"set_esp82_ver", vq_vendor_write_esp82_ver},
};

// The status of one command line; 1 with the message for an unknown or incomplete one.
static int vstore_run(int argc, char **argv)
{
    const char *cmd = argv[1];
    const char *arg1 = argc > 2 ? argv[2] : nullptr;
    const char *arg2 = argc > 3 ? argv[3] : nullptr;
    if (strcmp(cmd, "check") == 0)
        return vendor_check_access();
    if (strcmp(cmd, "test") == 0)
        return vstore_test();
    if (strcmp(cmd, "calib") == 0)
        return vstore_calib();
    if (strcmp(cmd, "info") == 0)
        return vstore_info();
    if (strcmp(cmd, "esp82_ver") == 0)
        return vstore_esp82_ver();
    if (strcmp(cmd, "init_esp82_ver") == 0)
        return vq_vendor_init_esp82_ver();
    if (strcmp(cmd, "factory") == 0)
        return vstore_factory(arg1);
    for (const auto &s : vstore_setters)
        if (strcmp(cmd, s.command) == 0 && arg1)
            return s.set(arg1);
    if (strcmp(cmd, "read") == 0 && arg1 && vstore_parse_id(arg1) >= 0)
        return vstore_read(vstore_parse_id(arg1));
    if (strcmp(cmd, "write") == 0 && arg1 && arg2 && vstore_parse_id(arg1) >= 0)
        return vendor_write_raw(static_cast<uint16_t>(vstore_parse_id(arg1)), arg2,
                                static_cast<int>(strlen(arg2) + 1));
    fprintf(stderr, "Unknown command: %s\n", cmd);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        vstore_usage(argv[0]);
        return 1;
    }
    int rc = vstore_run(argc, argv);
    return rc == -1 ? 255 : rc;
}
