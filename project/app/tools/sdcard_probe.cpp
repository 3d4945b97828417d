// sdcard_probe: bench run of SD card control on the real card: init, presence, mount,
// capacity, listing, file and folder operations, unmount, and finally a FAT32 format
// that erases the card. Prints PASS, FAIL or SKIP per test. Takes no arguments.
// SIGINT or SIGTERM is acted on only between two tests: the test under way (a
// format too) runs to its end, then the card is cleaned up and the program exits 0.
#include "sdcard_ctrl.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#define PROBE_LIST_SHOWN 20
#define PROBE_TEST_FILE "sdcard_test.txt"
#define PROBE_TEST_DIR "test_dir"
#define PROBE_LABEL "VQFPV"
#define PROBE_MB 1048576.0

static struct {
    sdcard_ctrl_t card;
    volatile sig_atomic_t stop; // set by SIGINT or SIGTERM, acted on between tests
} probe;

static void probe_on_signal(int) { probe.stop = 1; }

static const char *probe_state_name(int state)
{
    static const char *const names[] = {"UNKNOWN", "REMOVED", "INSERTED", "MOUNTED", "ERROR"};
    return state >= 0 && state <= 4 ? names[state] : "INVALID";
}

static const char *probe_type_tag(int type)
{
    switch (type) {
    case SDCARD_FILE_DIR:
        return "DIR ";
    case SDCARD_FILE_FILE:
        return "FILE";
    case SDCARD_FILE_LINK:
        return "LINK";
    default:
        return "????";
    }
}

static bool probe_mounted(const char *skip_line = "[SKIP] SD card not mounted")
{
    if (probe.card.is_mounted)
        return true;
    printf("%s\n", skip_line);
    return false;
}

static void probe_init()
{
    printf("\n=== Test: SD Card Init ===\n");
    printf(sdcard_init(&probe.card) == 0 ? "[PASS] SD card init OK\n" : "[FAIL] SD card init failed\n");
}

static void probe_presence()
{
    printf("\n=== Test: SD Card Presence ===\n");
    printf("SD card present: %s\n", sdcard_check_presence(&probe.card) == 1 ? "YES" : "NO");
    printf("SD card state: %s\n", probe_state_name(sdcard_get_state(&probe.card)));
}

static void probe_mount()
{
    printf("\n=== Test: SD Card Mount ===\n");
    if (!probe.card.is_present) {
        printf("[SKIP] SD card not present\n");
        return;
    }
    if (sdcard_mount(&probe.card, probe.card.mount_point) == 0)
        printf("[PASS] SD card mount OK, mount_point=%s\n", probe.card.mount_point);
    else
        printf("[FAIL] SD card mount failed\n");
}

static void probe_capacity()
{
    printf("\n=== Test: SD Card Capacity ===\n");
    if (!probe_mounted())
        return;
    sdcard_capacity_t cap;
    if (sdcard_get_capacity(&probe.card, &cap) != 0) {
        printf("[FAIL] Get capacity failed\n");
        return;
    }
    printf("[PASS] Capacity info:\n");
    printf("  Total: %.2f MB\n", cap.total_bytes / PROBE_MB);
    printf("  Free:  %.2f MB\n", cap.free_bytes / PROBE_MB);
    printf("  Used:  %.2f MB (%.1f%%)\n", cap.used_bytes / PROBE_MB, cap.usage_percent);
}

static void probe_list()
{
    printf("\n=== Test: List Root Directory ===\n");
    if (!probe_mounted())
        return;
    sdcard_file_list_t list = {};
    if (sdcard_list_dir(&probe.card, nullptr, &list) != 0) {
        printf("[FAIL] List directory failed\n");
        return;
    }
    printf("[PASS] Found %d entries:\n", list.count);
    for (int i = 0; i < list.count && i < PROBE_LIST_SHOWN; i++) {
        const sdcard_file_info_t &e = list.entries[i];
        printf("  [%s] %-30s %lu bytes\n", probe_type_tag(e.type), e.name, static_cast<unsigned long>(e.size));
    }
    if (list.count > PROBE_LIST_SHOWN)
        printf("  ... and %d more entries\n", list.count - PROBE_LIST_SHOWN);
    sdcard_free_list(&list);
}

static void probe_file()
{
    printf("\n=== Test: File Read/Write ===\n");
    if (!probe_mounted())
        return;
    char path[600];
    snprintf(path, sizeof path, "%s/%s", probe.card.mount_point, PROBE_TEST_FILE);
    FILE *f = fopen(path, "w");
    bool written = f && fprintf(f, "VQ SD Card Test - %ld\n", static_cast<long>(time(nullptr))) > 0;
    if (f && fclose(f) != 0)
        written = false;
    if (!written) {
        printf("[FAIL] Cannot create test file: %s\n", path);
        return;
    }
    printf("[PASS] Write test file OK: %s\n", path);
    char line[256];
    f = fopen(path, "r");
    bool read_back = f && fgets(line, sizeof line, f);
    if (f)
        fclose(f);
    if (!read_back) {
        printf("[FAIL] Cannot read test file\n");
        return;
    }
    printf("[PASS] Read back: %s", line);
    sdcard_file_info_t info;
    if (sdcard_get_file_info(&probe.card, PROBE_TEST_FILE, &info) == 0)
        printf("[PASS] File info: size=%lu, readable=%d, writable=%d\n", static_cast<unsigned long>(info.size),
               info.readable, info.writable);
    else
        printf("[FAIL] Get file info failed\n");
    printf(sdcard_delete_file(&probe.card, PROBE_TEST_FILE) == 0 ? "[PASS] Delete test file OK\n"
                                                                 : "[FAIL] Delete test file failed\n");
}

static void probe_dir()
{
    printf("\n=== Test: Create/Remove Directory ===\n");
    if (!probe_mounted())
        return;
    if (sdcard_mkdir(&probe.card, PROBE_TEST_DIR, 0755) != 0) {
        printf("[FAIL] Create directory failed\n");
        return;
    }
    printf("[PASS] Create directory OK\n");
    printf(sdcard_rmdir(&probe.card, PROBE_TEST_DIR) == 0 ? "[PASS] Remove directory OK\n"
                                                          : "[FAIL] Remove directory failed\n");
}

static void probe_unmount()
{
    printf("\n=== Test: SD Card Unmount ===\n");
    if (!probe_mounted())
        return;
    printf(sdcard_unmount(&probe.card) == 0 ? "[PASS] SD card unmount OK\n" : "[FAIL] SD card unmount failed\n");
}

static void probe_format()
{
    printf("\n=== Test: Format SD Card (FAT32) ===\n");
    if (!probe.card.is_present) {
        printf("[SKIP] SD card not present\n");
        return;
    }
    printf("WARNING: This will erase all data on SD card!\n");
    fflush(stdout);
    if (sdcard_format(&probe.card, "vfat", PROBE_LABEL) != 0) {
        printf("[FAIL] SD card format failed\n");
        return;
    }
    printf("[PASS] SD card formatted as FAT32 (label: " PROBE_LABEL ")\n");
    if (sdcard_mount(&probe.card, probe.card.mount_point) != 0)
        return;
    sdcard_capacity_t cap;
    if (sdcard_get_capacity(&probe.card, &cap) == 0)
        printf("[PASS] After format: Total=%.2fMB, Free=%.2fMB, Used=%.1f%%\n", cap.total_bytes / PROBE_MB,
               cap.free_bytes / PROBE_MB, cap.usage_percent);
    sdcard_unmount(&probe.card);
}

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    struct sigaction sa = {};
    sa.sa_handler = probe_on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    printf("========================================\n"
           "    VQ SD Card Control Test Program\n"
           "========================================\n");
    void (*const tests[])() = {probe_init,  probe_presence, probe_mount, probe_capacity, probe_list,
                               probe_file, probe_dir,      probe_unmount, probe_format};
    for (auto test : tests) {
        test(); // a stop waits for the test to end: a format is never cut off
        if (probe.stop) {
            printf("\nCleaning up...\n");
            sdcard_cleanup(&probe.card);
            return 0;
        }
    }
    printf("\n========================================\n"
           "    Test Completed\n"
           "========================================\n");
    sdcard_cleanup(&probe.card);
    return 0;
}
