// Board checks of the info commands: DDR (firmware version and a short memory test), the
// radio bridge (chip enabled, UART link up, version readable) and the DP bridge (I2C
// device present, chip id in the kernel log). A failed check answers an empty text.
#include "cmd_util.h"
#include "info.h"
#include "stn_cmds.h"
#include "stn_esp82_ver.h"
#include "stn_log.h"
#include "stn_child.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

// Runs each board check as a chain that stops at the first failed step, with the cheap tests
// before the costly ones. The DDR and radio checks return 0 or -1 and point why at a fixed text;
// smt_read_reply turns that into a log line and an answer, so the host never sees the reason. The
// DP bridge reader logs and answers by itself. Commands are started with stn_child_popen and must
// be ended with stn_child_pclose.
#define ESP82_CTRL "/sys/class/misc/esp8285_ctrl/"

// On success fw holds the version. It may also be filled when the memory test fails, so callers
// must go by the return value.
int info_ddr_check(const char *cmdline_path, const char *memtester_cmd, char *fw, size_t size, const char **why)
{
    fw[0] = '\0';
    char line[1024];
    const char *key = "androidboot.fwver=";
    const char *at = nullptr;
    if (read_first_line(cmdline_path, line, sizeof line) == 0)
        at = strstr(line, key);
    if (at) {
        at += strlen(key);
        // The version ends at the next comma or, without one, at the end of the line:
        // "androidboot.fwver=v1.2,x" gives "v1.2".
        size_t n = strcspn(at, ",");
        if (n > 63)
            n = 63;
        if (n >= size)
            n = size - 1;
        memcpy(fw, at, n);
        fw[n] = '\0';
        cmd_trim_right(fw);
    }
    // Without a version the check ends here and the memory test is not started.
    if (!fw[0]) {
        *why = "DDR fw_ver not found in cmdline";
        return -1;
    }
    FILE *p = stn_child_popen(memtester_cmd);
    if (!p) {
        *why = "memtester popen failed";
        return -1;
    }
    bool pass_line = false;
    char out[256];
    // Reads on after a match, so the child can write all its output and finish with its own exit
    // status.
    while (fgets(out, sizeof out, p))
        if (strstr(out, "Status: PASS"))
            pass_line = true;
    int st = stn_child_pclose(p);
    // The PASS line alone is not enough: a nonzero exit code, death by a signal or a failed close
    // also fails the check.
    if (!pass_line || st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        *why = "memtester FAIL";
        return -1;
    }
    return 0;
}

// Logs the outcome of a check (rc 0 or -1) and answers its version under subcmd, or an
// empty text when the check failed.
static void smt_read_reply(int fd, uint8_t subcmd, const char *name, int rc, const char *fw, const char *why)
{
    if (rc == 0) {
        stn_log_i("%s READ: OK fw=%s", name, fw);
        send_str(fd, subcmd, fw);
    } else {
        stn_log_e("%s READ: FAIL — %s", name, why);
        send_str(fd, subcmd, "");
    }
}

void ddr_smt_read(int fd)
{
    char fw[64];
    const char *why = "";
    int rc = info_ddr_check(INFO_CMDLINE, INFO_MEMTESTER_CMD, fw, sizeof fw, &why);
    smt_read_reply(fd, 0x20, "DDR_SMT", rc, fw, why);
}

// Tests the enable switch, then the link state, then the version, so why names the earliest step
// that failed. atoi gives 0 for text that is no number, which fails both of the first two tests.
static int esp82_check(char *ver, size_t size, const char **why)
{
    char text[32];
    if (read_first_line(ESP82_CTRL "chip_en", text, sizeof text) != 0) {
        *why = "chip_en sysfs missing";
        return -1;
    }
    if (atoi(text) != 1) {
        *why = "chip_en != 1";
        return -1;
    }
    if (read_first_line(ESP82_CTRL "led_mode", text, sizeof text) != 0) {
        *why = "led_mode sysfs missing";
        return -1;
    }
    if (atoi(text) == 0) {
        *why = "led_mode=0 (no UART comm)";
        return -1;
    }
    char line[128];
    if (cmd_first_output_line(INFO_VSTORE_ESP82_CMD, line, sizeof line, nullptr) <= 0)
        line[0] = '\0';
    stn_esp82_version(line, ver, size);
    if (!ver[0]) {
        *why = "fw_ver read failed";
        return -1;
    }
    return 0;
}

void esp82_smt_read(int fd)
{
    char ver[64];
    const char *why = "";
    int rc = esp82_check(ver, sizeof ver, &why);
    smt_read_reply(fd, 0x21, "ESP82_SMT", rc, ver, why);
}

// Later matches overwrite earlier ones, so the last id in the output is returned. Lines without a
// usable id leave the one found before in place.
int info_lt9711_chip_id(const char *cmd, char *out, size_t size)
{
    out[0] = '\0';
    FILE *p = stn_child_popen(cmd);
    if (!p)
        return -1;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        const char *dev = strstr(line, "lt9711"); // the kernel's lines of the bridge only
        if (!dev)
            continue;
        // Searches from the device name onward, so an id that stands before it in the line is
        // ignored.
        const char *at = strstr(dev, "chip id:0x");
        // Length of the prefix "chip id:0x"; the form with a space after the colon is one longer.
        size_t skip = 10;
        if (!at) {
            at = strstr(dev, "chip id: 0x");
            skip = 11;
        }
        if (!at)
            continue;
        at += skip;
        size_t n = 0;
        // Stops at the first character that is no hex digit: "0x1702 ok" gives "1702". At most 15
        // digits fit a 16-byte buffer with the terminator.
        while (n < 15 && isxdigit((unsigned char)at[n]))
            n++;
        if (n == 0 || n >= size)
            continue;
        memcpy(out, at, n);
        out[n] = '\0';
    }
    stn_child_pclose(p);
    return out[0] ? 0 : -1;
}

void lt9711_smt_read(int fd)
{
    struct stat st;
    // The device must be present now; an id in the kernel log alone does not pass.
    if (stat(INFO_LT9711_DEV, &st) != 0) {
        stn_log_e("LT9711_SMT READ: FAIL — I2C device 5-0041 not found");
        send_str(fd, 0x22, "");
        return;
    }
    char id[16];
    if (info_lt9711_chip_id(INFO_LT9711_CMD, id, sizeof id) == 0) {
        stn_log_i("LT9711_SMT READ: OK chip_id=0x%s", id);
        send_str(fd, 0x22, id);
    } else {
        stn_log_e("LT9711_SMT READ: FAIL — chip_id not found in dmesg");
        send_str(fd, 0x22, "");
    }
}
