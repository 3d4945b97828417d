// DDR item (0x17): memory size from /proc/meminfo, the DDR firmware version from the
// kernel command line and one memtester pass over 1 MB.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "item_util.h"
#include "items.h"

// The checks run from quick to slow, and the first one that fails ends the item with -1, so
// memtester starts only after the size and the firmware version were accepted. The chip name and
// bandwidth are picked out of memtester's output on the way; they appear in the log and the detail
// text but do not affect the verdict. The response is filled only on a pass and holds just the
// firmware version.
#define DDR_MEMINFO "/proc/meminfo"
#define DDR_CMDLINE "/proc/cmdline"
#define DDR_MEMTESTER "/bin/memtester"
#define DDR_MIN_KB 900000UL // 899999 kB or less fails
// Used only in the failure text: 900000 / 1024 rounded down. It has to follow DDR_MIN_KB when that
// changes.
#define DDR_MIN_MB 878UL
#define DDR_TEST_MB 1u
#define DDR_TEST_LOOPS 1u

static int ddr_mem_total_kb(unsigned long *kb)
{
    FILE *f = fopen(DDR_MEMINFO, "re");
    if (!f)
        return -1;
    char line[256];
    // Serves as both the loop's stop flag and the return value: it stays -1 until a line parses.
    int found = -1;
    while (found != 0 && fgets(line, sizeof line, f))
        if (sscanf(line, "MemTotal: %lu", kb) == 1)
            found = 0;
    fclose(f);
    return found;
}

// The value of "androidboot.fwver=" up to the next comma (at most 63 characters, trailing
// LF, CR and blanks removed).
static void ddr_fw_version(char *out, size_t size)
{
    // Emptied first, so each early return leaves an empty string, which ddr_run takes as a
    // failure.
    out[0] = '\0';
    char line[1024];
    FILE *f = fopen(DDR_CMDLINE, "re");
    if (!f)
        return;
    bool ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    const char *key = "androidboot.fwver=";
    const char *p = ok ? strstr(line, key) : nullptr;
    if (!p)
        return;
    p += strlen(key);
    size_t n = strcspn(p, ",");
    if (n > 63)
        n = 63;
    if (n > size - 1)
        n = size - 1;
    memcpy(out, p, n);
    out[n] = '\0';
    // When the key is the last one on the line, no comma follows and the value runs through the
    // line's newline, which is cut here. Only blanks at the end go: "a b \n" becomes "a b".
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' '))
        out[--n] = '\0';
}

// The word after key: blanks skipped, up to the next blank, CR or LF, 1..max characters.
static void ddr_take_value(const std::string &line, const char *key, char *out, size_t max)
{
    // The first value found wins and later lines leave it alone, so the caller must pass a buffer
    // that starts out empty.
    if (out[0])
        return;
    size_t at = line.find(key);
    if (at == std::string::npos)
        return;
    const char *p = line.c_str() + at + strlen(key);
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = strcspn(p, " \t\r\n");
    // A word that is too long is dropped, not cut, and a later line may still fill the buffer. max
    // leaves out the terminator, so out needs max + 1 bytes: 31 for chip[32], 15 for bw[16].
    if (n == 0 || n > max)
        return;
    memcpy(out, p, n);
    out[n] = '\0';
}

static int ddr_run(const test_item_t *, test_ctx_t *ctx)
{
    char detail[TEST_DETAIL_MAX];
    test_progress(ctx, 10, "读取 DDR 容量");
    unsigned long kb = 0;
    if (ddr_mem_total_kb(&kb) != 0) {
        test_set_result(ctx, FAIL, "DDR: 无法读取 /proc/meminfo", nullptr);
        return -1;
    }
    unsigned long mb = kb / 1024;
    stn_log_i("DDR: MemTotal=%lu MB", mb);
    // Compared in kB because the MB value is rounded down: 899100 kB is also 878 MB, yet it is
    // below the limit and fails.
    if (kb < DDR_MIN_KB) {
        snprintf(detail, sizeof detail, "容量不足: %luMB < %luMB", mb, DDR_MIN_MB);
        test_set_result(ctx, FAIL, "DDR: 容量不达标", detail);
        return -1;
    }

    test_progress(ctx, 30, "读取 DDR 固件版本");
    char fw[64];
    ddr_fw_version(fw, sizeof fw);
    if (!fw[0]) {
        test_set_result(ctx, FAIL, "DDR: 无法解析 ddr fw ver", "检查 /proc/cmdline androidboot.fwver=");
        return -1;
    }
    stn_log_i("DDR: fw_ver=%s", fw);

    test_progress(ctx, 50, "运行 memtester %uM x%u", DDR_TEST_MB, DDR_TEST_LOOPS);
    char cmd[128];
    // Error output is merged into standard output, so memtester's error messages reach the line
    // callback and the log too.
    snprintf(cmd, sizeof cmd, "%s %uM %u 2>&1", DDR_MEMTESTER, DDR_TEST_MB, DDR_TEST_LOOPS);
    stn_log_i("DDR: running [%s]", cmd);
    char chip[32] = "", bw[16] = "";
    bool passed = false;
    int status = item_run_lines(cmd, [&](const std::string &line) {
        stn_log_i("DDR memtester: %s", line.c_str());
        ddr_take_value(line, "get chip name:", chip, 31);
        ddr_take_value(line, "get ddr bw:", bw, 15);
        // Once seen, the pass mark stays set whatever the later lines say.
        passed = passed || line.find("Status: PASS") != std::string::npos;
        return true;
    });
    if (status == -1) {
        stn_log_e("DDR: popen memtester failed errno=%d", errno);
        test_set_result(ctx, FAIL, "DDR: memtester 执行失败", "检查 /bin/memtester 是否存在");
        return -1;
    }
    // The pass text alone is not enough: memtester must also have ended normally with exit code 0.
    // A process killed by a signal after printing the text still fails.
    if (!passed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        test_set_result(ctx, FAIL, "DDR: memtester FAIL", "读写测试未通过，检查 DDR 焊接");
        return -1;
    }
    stn_log_i("DDR: chip=%s, bw=%s", chip, bw);
    test_progress(ctx, 100, "DDR 检测完成");
    // The terminator is not sent; resp_len alone gives the length, at most 63.
    size_t n = strlen(fw);
    memcpy(ctx->resp, fw, n);
    ctx->resp_len = (uint32_t)n;
    stn_log_i("DDR: return id=[%s] rlen=%zu", fw, n);
    snprintf(detail, sizeof detail, "chip=%s, bw=%s, fw=%s, cap=%luMB, memtester=PASS", chip, bw, fw, mb);
    test_set_result(ctx, PASS, "DDR 检测通过", detail);
    return 0;
}

const test_item_t item_ddr = {0x17, "DDR检测", "DDR", TEST_FLAG_LONG, ddr_run};
