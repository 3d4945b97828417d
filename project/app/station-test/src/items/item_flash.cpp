// Flash item (0x01): the flash chip's name from the MTD class or /proc/mtd, checked
// against the factory whitelist (an entry matches when it occurs in the name, any case).
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "item_util.h"
#include "items.h"

// The name is looked up in sysfs first and in /proc/mtd if that read fails. It goes into the
// response before the whitelist is consulted, so a rejected chip is still reported by name. The
// whitelist is optional: when the file is absent or cannot be loaded, a non-empty name is enough
// to pass. A name outside the list gives FAIL but returns 0, while an unreadable name returns -1.
#define FLASH_MTD_NAME "/sys/class/mtd/mtd0/name"
#define FLASH_PROC_MTD "/proc/mtd"
#define FLASH_WHITELIST "/factory/flash_whitelist.txt"

// The name between the first two double quotes of /proc/mtd's second line.
static void flash_name_from_proc(char *name, size_t size)
{
    name[0] = '\0';
    FILE *f = fopen(FLASH_PROC_MTD, "re");
    if (!f)
        return;
    char line[512];
    // The first line of /proc/mtd is the column heading, so the second read overwrites it with the
    // first partition's line.
    if (fgets(line, sizeof line, f) && fgets(line, sizeof line, f)) {
        char *open = strchr(line, '"');
        char *close = open ? strchr(open + 1, '"') : nullptr;
        if (close) {
            size_t n = (size_t)(close - open - 1);
            // With the caller's 128-byte buffer both limits come to 127, which leaves room for the
            // terminator.
            if (n > 127)
                n = 127;
            if (n > size - 1)
                n = size - 1;
            memcpy(name, open + 1, n);
            name[n] = '\0';
        }
    }
    fclose(f);
}

static bool flash_entry_matches(const std::string &entry, const char *name)
{
    if (strcasecmp(entry.c_str(), name) == 0)
        return true;
    // The empty test is needed because strcasestr finds an empty string in every name, so a blank
    // entry would accept any chip. An entry "abc" matches the name "xABC1".
    return !entry.empty() && strcasestr(name, entry.c_str()) != nullptr;
}

static int flash_run(const test_item_t *, test_ctx_t *ctx)
{
    char name[128];
    test_progress(ctx, 20, "读取 %s", FLASH_MTD_NAME);
    if (item_first_line(FLASH_MTD_NAME, name, sizeof name) != 0)
        flash_name_from_proc(name, sizeof name);
    if (!name[0]) {
        test_set_result(ctx, FAIL, "无法读取 FLASH 型号", "检查 /sys/class/mtd/mtd0/name 和 /proc/mtd");
        return -1;
    }
    test_progress(ctx, 70, "FLASH name=%s，白名单比对", name);
    size_t n = strlen(name);
    memcpy(ctx->resp, name, n);
    ctx->resp_len = (uint32_t)n;

    char detail[TEST_DETAIL_MAX];
    std::vector<std::string> entries;
    // A list that loads without entries leaves match false and rejects the name, unlike a list
    // that is absent.
    if (access(FLASH_WHITELIST, F_OK) == 0 && item_whitelist_load(FLASH_WHITELIST, entries) == 0) {
        bool match = false;
        for (const std::string &e : entries)
            match = match || flash_entry_matches(e, name);
        if (!match) {
            snprintf(detail, sizeof detail, "name=%s 不在 %s", name, FLASH_WHITELIST);
            test_set_result(ctx, FAIL, "型号不匹配", detail);
            return 0;
        }
    }
    snprintf(detail, sizeof detail, "name=%s", name);
    test_set_result(ctx, PASS, "FLASH 型号 OK", detail);
    return 0;
}

const test_item_t item_flash = {0x01, "FLASH型号", "Flash", 0, flash_run};
