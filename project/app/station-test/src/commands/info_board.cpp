// Readers behind the info answers: the menu's settings and the backlight, the flash size,
// the SoC name, the board variant from the ADC and the clock text.
#include "cmd_util.h"
#include "info.h"
#include "settings_reader.h"
#include "stn_cmds.h"
#include "stn_log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Produces the answers about settings, backlight, flash, SoC, board variant and clock. The readers
// take their paths or texts as arguments and fall back from one source to the next until one gives
// a usable value; most then leave an empty text or a zero when none does. Thin handlers such as
// bomid and flash_info_read supply the system paths and send the result. The readers keep no state
// between calls, so they can run in any order.
#define BOMID_SAMPLES 32
#define BOMID_SAMPLE_GAP_MS 5

int info_settings_load(const char *path, char *text, size_t size)
{
    struct stat st;
    int fd = settings_open(path, &st);
    if (fd < 0)
        return -1;
    // The size must also be below the buffer's, which leaves a byte for the terminator.
    if (st.st_size < 1 || st.st_size > INFO_SETTINGS_MAX || (size_t)st.st_size >= size) {
        close(fd);
        return -1;
    }
    ssize_t n = read(fd, text, (size_t)st.st_size);
    close(fd);
    // The terminator follows the bytes actually read, which can be fewer than the file size.
    text[n > 0 ? n : 0] = '\0';
    return 0;
}

int info_backlight_percent(int raw)
{
    if (raw < 76)
        return 1;
    if (raw >= 255)
        return 100;
    // Adding 89 before dividing by 179 rounds to the nearest percent. Raw 76 gives 10, 77 gives
    // 179 / 179 + 10 = 11, and 254 gives 16109 / 179 + 10 = 99, so 100 is reached only at 255.
    int percent = ((raw - 76) * 90 + 89) / 179 + 10;
    return percent > 100 ? 100 : percent;
}

static int read_int_line(const char *path, int *value)
{
    char text[24];
    if (read_first_line(path, text, sizeof text) != 0)
        return -1;
    *value = atoi(text);
    return 0;
}

int info_brightness(const char *settings_text, const char *backlight_dir)
{
    if (settings_text) {
        int v = settings_get_int(settings_text, "brightness", 0);
        // 0 doubles as the default for a missing key, so both a stored 0 and no entry move on to
        // the backlight folder. Other values are limited to 0..100.
        if (v != 0)
            return v < 0 ? 0 : v > 100 ? 100 : v;
    }
    std::string dir(backlight_dir);
    int raw = 0;
    // A 0 or an unreadable file leads to actual_brightness, while a negative value ends here with
    // 0.
    if (read_int_line((dir + "/brightness").c_str(), &raw) == 0 && raw != 0) {
        if (raw < 0)
            return 0;
    } else if (read_int_line((dir + "/actual_brightness").c_str(), &raw) != 0 || raw < 1) {
        return 0;
    }
    return info_backlight_percent(raw);
}

void info_settings_bytes(const char *settings_text, uint8_t out[8])
{
    // The order of the keys is the order of the bytes in the answer, so a key must not be moved.
    static const struct {
        const char *key;
        bool boolean;
    } keys[8] = {
        {"channel", false},    {"auto_channel", true}, {"record_codec", false}, {"auto_record", true},
        {"brightness", false}, {"led_color", false},   {"led_effect", false},   {"led_enabled", true},
    };
    for (int i = 0; i < 8; i++) {
        if (!settings_text)
            out[i] = 0;
        else if (keys[i].boolean)
            out[i] = settings_get_bool(settings_text, keys[i].key, false) ? 1 : 0;
        else
            out[i] = (uint8_t)settings_get_int(settings_text, keys[i].key, 0);
    }
}

void info_flash_text(const char *mtd_path, char *out, size_t size)
{
    out[0] = '\0';
    FILE *f = fopen(mtd_path, "r");
    if (!f)
        return;
    char line[256];
    unsigned long sum = 0;
    int parts = 0;
    // The first line holds the column titles and is skipped.
    if (fgets(line, sizeof line, f)) {
        while (fgets(line, sizeof line, f)) {
            unsigned long bytes;
            // Skips the partition name and reads the size as hex: "mtd0: 00040000" adds 262144
            // bytes, which alone would be shown as 256KB.
            if (sscanf(line, "%*s %lx", &bytes) == 1) {
                sum += bytes;
                parts++;
            }
        }
    }
    fclose(f);
    if (parts == 0)
        return;
    if (sum >= 1048576)
        snprintf(out, size, "NOR %luMB (%d parts)", sum / 1048576, parts);
    else
        snprintf(out, size, "NOR %luKB (%d parts)", sum / 1024, parts);
}

void info_soc_text(const char *model, const char *compatible, const char *cpuinfo, char *out, size_t size)
{
    if (read_first_line(model, out, size) == 0)
        return;
    out[0] = '\0';
    FILE *f = fopen(compatible, "rb");
    if (f) {
        char buf[64] = {0};
        size_t n = fread(buf, 1, 63, f);
        fclose(f);
        // The compatible file is a list of NUL-terminated names. Only the first NUL between names
        // becomes a space, so "a\0b\0c\0" is shown as "a b". The bound leaves out the last byte,
        // which keeps a single name free of a trailing space.
        for (size_t i = 0; i + 1 < n; i++) {
            if (buf[i] == '\0') {
                buf[i] = ' ';
                break;
            }
        }
        snprintf(out, size, "%s", buf);
        if (out[0])
            return;
    }
    f = fopen(cpuinfo, "r");
    if (!f)
        return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "Hardware", 8) != 0)
            continue;
        const char *colon = strchr(line, ':');
        if (colon) {
            const char *v = colon + 1;
            while (*v == ' ' || *v == '\t')
                v++;
            // The value is cut to 63 characters even when the buffer is larger.
            snprintf(out, size < 64 ? size : 64, "%s", v);
            out[strcspn(out, "\r\n")] = '\0';
        }
        break;
    }
    fclose(f);
}

static bool file_readable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// The ADC device folder: the first whose name names an ADC, else the first with channel 2.
static std::string bomid_find_adc(const char *iio_dir)
{
    std::vector<std::string> devices;
    if (DIR *d = opendir(iio_dir)) {
        while (struct dirent *e = readdir(d))
            if (strncmp(e->d_name, "iio:device", 10) == 0)
                devices.push_back(std::string(iio_dir) + "/" + e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order, so sorting makes the choice repeatable. The order is that of
    // text: iio:device10 comes before iio:device2.
    std::sort(devices.begin(), devices.end());
    static const char *const names[] = {"saradc", "rk-adc", "rockchip", "adc"};
    for (const auto &dev : devices) {
        char name[64];
        if (read_first_line((dev + "/name").c_str(), name, sizeof name) != 0)
            continue;
        // The first device that matches any of the names wins; the order of the names gives no
        // preference.
        for (const char *n : names)
            if (strstr(name, n))
                return dev;
    }
    for (const auto &dev : devices)
        if (file_readable(dev + "/in_voltage2_raw"))
            return dev;
    return "";
}

static int bomid_millivolts(const std::string &dev)
{
    double scale = 0;
    static const char *const scale_files[] = {"/in_voltage2_scale", "/in_voltage_scale", "/scale"};
    for (const char *s : scale_files) {
        char text[32];
        // The first readable scale file decides, even if its value is then refused as not
        // positive.
        if (read_first_line((dev + s).c_str(), text, sizeof text) == 0) {
            scale = atof(text);
            break;
        }
    }
    if (scale <= 0)
        return -1;
    long sum = 0;
    // The samples take at least 160 ms in all, and one failed read gives up the whole measurement.
    for (int i = 0; i < BOMID_SAMPLES; i++) {
        char text[32];
        if (read_first_line((dev + "/in_voltage2_raw").c_str(), text, sizeof text) != 0)
            return -1;
        sum += atol(text);
        usleep(BOMID_SAMPLE_GAP_MS * 1000);
    }
    double mv = (double)(sum / BOMID_SAMPLES) * scale;
    // A scale this small is taken as volts per step and turned into millivolts. An average of 2048
    // gives 1024 mV with a scale of 0.0005 as well as with 0.5.
    if (scale <= 0.01)
        mv *= 1000;
    mv += 0.5;
    return mv < 0 ? -1 : (int)mv;
}

void info_bomid_text(const char *iio_dir, char *out, size_t size)
{
    out[0] = '\0';
    std::string dev = bomid_find_adc(iio_dir);
    if (dev.empty()) {
        stn_log_e("bomid: no IIO saradc device found");
        return;
    }
    int mv = bomid_millivolts(dev);
    if (mv < 0) {
        stn_log_e("bomid: read mv failed from %s", dev.c_str());
        return;
    }
    // The bands do not follow the variant numbers: up to 200 mV is "1", 500 to 700 is "3" and 800
    // to 1000 is "2". A voltage between bands, such as 750, gives an empty text.
    const char *v = mv <= 200 ? "1" : mv >= 800 && mv <= 1000 ? "2" : mv >= 500 && mv <= 700 ? "3" : "";
    snprintf(out, size, "%s", v);
    stn_log_i("bomid: dev=%s ch2=%dmV -> version_num=%s", dev.c_str(), mv, v[0] ? v : "(empty)");
}

void bomid(int fd)
{
    char text[8];
    info_bomid_text(INFO_IIO_DIR, text, sizeof text);
    send_str(fd, 0x1C, text);
}

void flash_info_read(int fd)
{
    char text[64];
    info_flash_text(INFO_MTD, text, sizeof text);
    stn_log_i("info 0x19 Flash=%s", text[0] ? text : "(empty)");
    send_str(fd, 0x19, text);
}

void info_rtc_text(const char *hwclock_line, time_t now, char *out, size_t size)
{
    long epoch = 0;
    struct tm tm;
    if (hwclock_line) {
        if (cmd_clock_parse(hwclock_line, &tm) != 0) {
            stn_log_w("do_rtc: parse failed on [%s]", hwclock_line);
        } else if (tm.tm_year + 1900 < 2020 || tm.tm_year + 1900 > 2099) {
            stn_log_w("do_rtc: RTC year=%d invalid (expect 2020-2037), please run 'hwclock -w' to set RTC",
                      tm.tm_year + 1900);
        } else {
            epoch = cmd_local_epoch(&tm);
            stn_log_i("do_rtc: %04d-%02d-%02d %02d:%02d:%02d epoch=%ld", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, epoch);
        }
    }
    // Reached with 0 when the hardware clock gave no line, an unreadable one or a year out of
    // range.
    if (epoch <= 0) {
        // A system clock before 2020 counts as not set and is not reported.
        if ((long)now >= INFO_EPOCH_MIN) {
            epoch = (long)now;
            stn_log_i("do_rtc: using system clock epoch=%ld", epoch);
        } else {
            stn_log_w("do_rtc: system clock also not set (epoch=%ld), returning 0", (long)now);
        }
    }
    if (epoch <= 0)
        snprintf(out, size, "1970-01-01 00:00:00");
    else
        cmd_time_text((time_t)epoch, out, size);
}
