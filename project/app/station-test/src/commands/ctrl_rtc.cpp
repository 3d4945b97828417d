// Clock setting of the control commands: a local-time text or a 4-byte little-endian
// epoch sets the system clock and the hardware clock, which is read back and compared;
// the outcome is kept in userdata/rtc.txt.
#include "cmd_util.h"
#include "ctrl_cmd.h"
#include "stn_log.h"
#include "stn_child.h"
#include "sysclock_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

// Sets both clocks from one frame and proves the result by reading the hardware clock again.
// ctrl_set_clock tries the text form first and the binary form second, checks the year, sets the
// system clock, copies it to the hardware clock and compares. The flag turns 1 only after both
// clocks were set, and a failed readback or too large a difference takes it back to 0. The outcome
// file is written on refusals of the year too.
#define RTC_FILE "userdata/rtc.txt" // relative to the working directory
#define RTC_MAX_DELTA_S 20

// The text form "YYYY-MM-DD hh:mm:ss" (fifth byte '-', at least 19 bytes); 0 when none.
static long rtc_from_text(const info_frame_t *frame)
{
    if (frame->len < 19 || frame->data[4] != '-')
        return 0;
    char text[24] = {0};
    // At most 23 bytes are copied into the 24-byte zeroed buffer, so sscanf finds a terminator.
    memcpy(text, frame->data, frame->len < 23 ? frame->len : 23);
    int y, mo, d, h, mi, s;
    if (sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6 && y >= 2020) {
        struct tm tm = {};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        long epoch = cmd_local_epoch(&tm);
        stn_log_w("ctrl RTC: ASCII [%s] -> epoch=%ld", text, epoch);
        return epoch;
    }
    stn_log_w("ctrl RTC: ASCII parse failed [%s]", text);
    return 0;
}

// Reads the hardware clock back; 0 with its epoch and text, -1 after the failure's line.
static int rtc_readback(long *epoch, char *text, size_t size)
{
    char line[128];
    // No exit status is asked for; a failing hwclock shows up as a missing or unreadable line.
    int got = cmd_first_output_line("hwclock -r --utc 2>/dev/null", line, sizeof line, nullptr);
    if (got < 0) {
        stn_log_w("ctrl RTC: readback popen hwclock failed");
        return -1;
    }
    if (got == 0) {
        stn_log_w("ctrl RTC: readback hwclock returned no output");
        return -1;
    }
    stn_log_w("ctrl RTC: readback raw=[%s]", line);
    struct tm tm;
    if (cmd_clock_parse(line, &tm) != 0) {
        stn_log_w("ctrl RTC: readback parse failed [%s]", line);
        return -1;
    }
    *epoch = cmd_local_epoch(&tm);
    cmd_time_text((time_t)*epoch, text, size);
    return 0;
}

uint8_t ctrl_set_clock(const info_frame_t *frame)
{
    if (frame->len < 4)
        return 0;
    long epoch = rtc_from_text(frame);
    // A text that was not accepted is read as binary as well. For "2019" the bytes 32 30 31 39
    // give 959524914, a time in the year 2000, which the year check below refuses.
    if (epoch <= 0) {
        // Each byte is widened before its shift, so the top one cannot overflow an int. The bytes
        // 00 E1 0B 5E give 0x5E0BE100, or 1577836800.
        uint32_t le = (uint32_t)frame->data[0] | (uint32_t)frame->data[1] << 8 | (uint32_t)frame->data[2] << 16 |
                      (uint32_t)frame->data[3] << 24;
        stn_log_w("ctrl RTC: 4-byte LE epoch=%u", le);
        epoch = (long)le;
    }
    char set_text[32] = "0000-00-00 00:00:00";
    char read_text[32] = "0000-00-00 00:00:00";
    uint8_t flag = 0;
    time_t t = (time_t)epoch;
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 2020 || year > 2099) {
        stn_log_w("ctrl RTC: year=%d out of range, rejected", year);
    } else {
        cmd_time_text(t, set_text, sizeof set_text);
        int st = -1;
        if (sysclock_set(t) == 0) {
            // hwclock -w copies the system clock, so that clock has to be set first.
            st = stn_child_system("hwclock -w --utc");
            flag = st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 1 : 0;
        }
        long hw_epoch = 0;
        if (rtc_readback(&hw_epoch, read_text, sizeof read_text) != 0) {
            flag = 0;
        } else {
            // Time passes between setting and reading, so a small difference is expected: 20
            // seconds still pass, 21 fail.
            long delta = labs(hw_epoch - epoch);
            if (delta > RTC_MAX_DELTA_S) {
                stn_log_w("ctrl RTC: readback mismatch hw_epoch=%ld vs set=%ld delta=%ld > 20s  -> FAIL", hw_epoch,
                          epoch, delta);
                flag = 0;
            } else {
                stn_log_w("ctrl RTC: readback OK hw_epoch=%ld delta=%ld", hw_epoch, delta);
            }
        }
    }
    FILE *f = fopen(RTC_FILE, "w");
    if (f) {
        fprintf(f, "set:    %s\nread:   %s\nflag:   0x%02X\n", set_text, read_text, flag);
        fclose(f);
    } else {
        stn_log_w("ctrl RTC: failed to open " RTC_FILE ": %s", strerror(errno));
    }
    stn_log_w("ctrl RTC: set epoch=%ld year=%d flag=0x%02X", epoch, year, flag);
    return flag;
}
