// Info commands of the station link (CMD 0x20): identity, versions, clock, hardware
// variant, board checks, the menu's settings, the station flags and the stored optics
// shift, each answered with one info reply. Other commands get an empty answer.
#include "cmd_util.h"
#include "info.h"
#include "stn_cmds.h"
#include "stn_log.h"
#include "stn_parts.h"
#include "vendor_storage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Routes a received frame from info_cmd to info_answer, which picks a handler by subcommand; codes
// without a case of their own are tried as station flags if they lie between FLAG_MIN and
// FLAG_MAX. A handler gathers its value from vendor storage, sysfs, a file or a command's output
// and passes it to send_str or send_bytes. Both cap the payload and go through send_frame, which
// builds the reply and writes it to the serial descriptor. Several handlers write their subcommand
// as a literal, so renumbering a case means changing the handler too. A source that cannot be read
// usually ends in an empty payload, not in silence.
#define FLAG_MIN 0x30
#define FLAG_MAX 0x3F
// Payload cap in bytes: 255 is the largest count that fits in one length byte.
#define SEND_MAX 255

// Builds the reply in a stack buffer and writes it in one call. If the build fails, the error is
// logged and nothing goes out, so the host gets no reply. The who text only names the caller in
// the log.
static void send_frame(int fd, const char *who, uint8_t subcmd, const void *data, size_t n)
{
    uint8_t out[INFO_REPLY_BUF];
    int len = proto_info_build(subcmd, (const uint8_t *)data, n, out, sizeof out);
    if (len < 0) {
        stn_log_e("%s: proto_info_build failed n=%d", who, (int)n);
        return;
    }
    int rc = serial_write_all(fd, out, (size_t)len);
    stn_log_i("%s: serial_write_all %d bytes rc=%d", who, len, rc);
}

// Sends the characters without the terminating zero and cuts a longer text to 255. An empty string
// gives a reply with no payload, which the handlers use for "no value".
void send_str(int fd, uint8_t subcmd, const char *text)
{
    size_t n = strlen(text);
    if (n > SEND_MAX)
        n = SEND_MAX;
    // The precision in %.*s limits the logged text to the bytes that are really sent.
    stn_log_i("send_str: SUBCMD=0x%02X dlen=%u data=[%.*s]", subcmd, (unsigned)n, (int)n, text);
    send_frame(fd, "send_str", subcmd, text, n);
}

// Takes the length from the caller, so values may contain zero bytes, which send_str would treat
// as the end.
void send_bytes(int fd, uint8_t subcmd, const void *data, size_t n)
{
    if (n > SEND_MAX)
        n = SEND_MAX;
    stn_log_i("send_bytes: SUBCMD=0x%02X dlen=%u", subcmd, (unsigned)n);
    send_frame(fd, "send_bytes", subcmd, data, n);
}

// Returns 0 only when something is left after the line end is stripped; a missing file and a blank
// first line both give -1. The buffer holds a terminated string in either case, so callers may use
// it without checking the result. "1.2\r\n" becomes "1.2".
int read_first_line(const char *path, char *buf, size_t size)
{
    buf[0] = '\0';
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    if (!fgets(buf, (int)size, f))
        buf[0] = '\0';
    fclose(f);
    size_t n = strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
        buf[--n] = '\0';
    return n > 0 ? 0 : -1;
}

// Used for the log alone: the host still receives the empty text, not the word "(empty)".
static const char *shown(const char *text) { return text[0] ? text : "(empty)"; }

// Sends a text answer after its log line ("%s" replaced by the text or "(empty)").
static void answer_text(int fd, uint8_t subcmd, const char *log_fmt, const char *text)
{
    stn_log_i(log_fmt, shown(text));
    send_str(fd, subcmd, text);
}

typedef int (*vendor_getter)(char *buffer, int length);

// Serves the vendor getters that share one signature. The size must be 1 to 32, as text holds 32
// bytes. The getter's result is not needed: if it writes nothing, the zeroed buffer is sent as an
// empty text.
static void answer_identity(int fd, uint8_t subcmd, vendor_getter get, size_t size, const char *log_fmt)
{
    char text[32] = {0};
    get(text, (int)size);
    // Ends the text within size even if the getter filled the whole range.
    text[size - 1] = '\0';
    answer_text(fd, subcmd, log_fmt, text);
}

// Prefers the stored status record and falls back to the connector's sysfs status.
static void answer_hdmi(int fd)
{
    char text[64] = {0};
    size_t n = 0;
    // Asking for at most 63 of the 64 bytes leaves room for the terminator written at text[n].
    if (storage_read_id(STORAGE_REC_HDMI_STATUS, text, 63, &n) == 0) {
        text[n] = '\0';
        cmd_trim_right(text);
    } else {
        text[0] = '\0';
    }
    // Tests the text and not the read result, so a record that is blank after trimming also leads
    // to the fallback.
    if (!text[0])
        read_first_line("/sys/class/drm/card0/card0-HDMI-A-1/status", text, sizeof text);
    answer_text(fd, 0x0D, "info 0x0D HDMI_IC=%s", text);
}

// The version in vendor storage wins; the files are a fallback, tried in the order of the list.
static void answer_fw(int fd)
{
    static const char *const files[] = {"/oem/usr/share/version.txt", "/etc/version", "/etc/fw_version",
                                        "/oem/usr/etc/version", "/oem/usr/etc/fw_version"};
    char text[32] = {0};
    vq_vendor_read_fw_version(text, sizeof text);
    // The loop stops at the first non-empty text and does not start if vendor storage gave one. If
    // all paths fail, the answer is empty.
    for (size_t i = 0; !text[0] && i < sizeof files / sizeof files[0]; i++)
        if (read_first_line(files[i], text, sizeof text) != 0)
            text[0] = '\0';
    answer_text(fd, 0x11, "info 0x11 FW=%s", text);
}

// One readable attribute is enough for an answer, with "?" for the other: id "A1" without a
// version gives "ID=A1 VER=?". With neither, the text stays empty.
static void answer_fpga(int fd)
{
    char id[16], ver[16], text[48] = "";
    bool have_id = read_first_line("/sys/bus/spi/devices/spi0.0/id", id, sizeof id) == 0;
    bool have_ver = read_first_line("/sys/bus/spi/devices/spi0.0/version", ver, sizeof ver) == 0;
    if (have_id || have_ver)
        snprintf(text, sizeof text, "ID=%s VER=%s", have_id ? id : "?", have_ver ? ver : "?");
    answer_text(fd, 0x1A, "info 0x1A FPGA=%s", text);
}

// The size must not exceed the 32 bytes of text. A failed read leaves an empty string, which is
// sent as it is.
static void answer_line(int fd, uint8_t subcmd, const char *path, size_t size, const char *log_fmt)
{
    char text[32] = {0};
    read_first_line(path, text, size);
    stn_log_i(log_fmt, text);
    send_str(fd, subcmd, text);
}

// Sends the trimmed output line itself, while esp82_check runs the same command but passes the
// line through stn_esp82_version.
static void answer_esp82_ver(int fd)
{
    char text[64] = {0};
    if (cmd_first_output_line(INFO_VSTORE_ESP82_CMD, text, sizeof text, nullptr) <= 0)
        text[0] = '\0';
    cmd_trim_right(text);
    stn_log_i("info 0x1B ESP82_VER=[%s]", text);
    send_str(fd, 0x1B, text);
}

// A failed load hands nullptr to info_settings_bytes, and the reply still carries eight bytes.
static void answer_settings(int fd)
{
    char text[INFO_SETTINGS_MAX + 1];
    bool have = info_settings_load(INFO_SETTINGS_FILE, text, sizeof text) == 0;
    uint8_t v[8];
    info_settings_bytes(have ? text : nullptr, v);
    stn_log_i("info 0x23 settings: ch=%d auto=%d codec=%d ar=%d bri=%d lc=%d le=%d len=%d", v[0], v[1], v[2], v[3],
              v[4], v[5], v[6], v[7]);
    // Laid out by hand: two start bytes, type, command, subcommand and length 8 fill indexes 0 to
    // 5, the values 6 to 13 and the end bytes 14 and 15. Changing the number of values means
    // changing the length byte, the offsets and the array size together.
    uint8_t out[16] = {INFO_SOF0, INFO_SOF1, INFO_TYPE_REPLY, 0x20, 0x23, 0x08};
    memcpy(out + 6, v, 8);
    out[14] = INFO_EOF0;
    out[15] = INFO_EOF1;
    serial_write_all(fd, out, sizeof out);
}

static void answer_brightness(int fd)
{
    char text[INFO_SETTINGS_MAX + 1];
    bool have = info_settings_load(INFO_SETTINGS_FILE, text, sizeof text) == 0;
    uint8_t v = (uint8_t)info_brightness(have ? text : nullptr, INFO_BACKLIGHT_DIR);
    stn_log_i("info 0x14 brightness=%d", v);
    send_bytes(fd, 0x14, &v, 1);
}

// Replies with four magnitudes; the signs appear only in the log and in the history file.
static void answer_optics(int fd)
{
    vendor_xroptics_t rec;
    // A failed read is answered with four zero bytes, not with an empty payload.
    if (vendor_read_xroptics(&rec) != 0) {
        stn_log_w("info 0x63: vendor_storage read failed or invalid magic");
        rec = vendor_xroptics_t{0, 0, 0, 0, 0};
    }
    // Takes the low byte of each field as a signed value: 0xFD becomes -3 and is sent as 3. The
    // extreme 0x80 becomes -128, whose magnitude 128 still fits the unsigned byte.
    int raw[4] = {(int8_t)(rec.lx & 0xFF), (int8_t)(rec.ly & 0xFF), (int8_t)(rec.rx & 0xFF), (int8_t)(rec.ry & 0xFF)};
    uint8_t out[4];
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)abs(raw[i]);
    stn_log_i("info 0x63 optical src=vendor_storage raw=(%d,%d,%d,%d) abs=(%d,%d,%d,%d)", raw[0], raw[1], raw[2],
              raw[3], out[0], out[1], out[2], out[3]);
    send_bytes(fd, 0x63, out, sizeof out);
    // The reply has already been sent, so a missing card costs only the history entry.
    FILE *f = fopen("/mnt/sdcard/shift.txt", "a");
    if (!f)
        return;
    char when[24];
    cmd_time_text(time(nullptr), when, sizeof when);
    fprintf(f, "[%s] CMD=0x20 SUBCMD=0x63 (rigtools -> StationTest)\n", when);
    fprintf(f, "  return_to_pctools: lx=%d ly=%d rx=%d ry=%d (absolute values)\n", out[0], out[1], out[2], out[3]);
    fprintf(f, "  data_source: vendor_storage\n");
    fprintf(f, "  vendor_storage: lx=%d ly=%d rx=%d ry=%d\n", rec.lx, rec.ly, rec.rx, rec.ry);
    fprintf(f, "\n");
    fclose(f);
}

// The subcommand itself is the flag's id in storage. Success gives exactly one byte and failure
// none, so the host can tell a flag of 0 from an unreadable one.
static void do_flag(int fd, uint8_t sc)
{
    stn_log_w("[do_flag] ENTER sc=0x%02X", sc);
    // Needs a start value because it is logged before rc is checked.
    uint8_t val = 2;
    int rc = storage_read_flag(sc, &val);
    stn_log_w("[do_flag] storage_read_flag rc=%d val=0x%02X", rc, val);
    if (rc != 0) {
        stn_log_w("[do_flag] unsupported SC=0x%02X, sending empty", sc);
        send_str(fd, sc, "");
        return;
    }
    stn_log_w("[do_flag] sending SC=0x%02X val=0x%02X", sc, val);
    send_bytes(fd, sc, &val, 1);
}

// Replies whatever hwclock yields: the line is passed on only when got is positive, and the system
// time goes along in each case.
static void do_rtc(int fd)
{
    char line[128];
    int got = cmd_first_output_line(INFO_HWCLOCK_CMD, line, sizeof line, nullptr);
    if (got < 0)
        stn_log_w("do_rtc: popen hwclock failed");
    else if (got == 0)
        stn_log_w("do_rtc: hwclock returned no output");
    else
        stn_log_i("do_rtc: hwclock raw=[%s]", line);
    char text[32];
    info_rtc_text(got > 0 ? line : nullptr, time(nullptr), text, sizeof text);
    stn_log_i("info 0x18 RTC time=[%s]", text);
    send_str(fd, 0x18, text);
}

static void info_answer(int fd, uint8_t sc)
{
    char text[64];
    switch (sc) {
    case 0x0D:
        return answer_hdmi(fd);
    case 0x0F:
        return answer_identity(fd, sc, vq_vendor_read_ctei, 32, "info 0x0F CTEI=%s");
    case 0x10:
        return answer_identity(fd, sc, vq_vendor_read_device_sn, 32, "info 0x10 SN=%s");
    case 0x11:
        return answer_fw(fd);
    case 0x12:
        info_soc_text("/proc/device-tree/model", "/proc/device-tree/compatible", "/proc/cpuinfo", text, sizeof text);
        return answer_text(fd, sc, "info 0x12 SoC=%s", text);
    case 0x13:
        return answer_identity(fd, sc, vq_vendor_read_product_model, 32, "info 0x13 Model=%s");
    case 0x14:
        return answer_brightness(fd);
    case 0x15:
        return answer_identity(fd, sc, vq_vendor_read_product_name, 32, "info 0x15 Product=%s");
    case 0x16:
        return answer_identity(fd, sc, vq_vendor_read_batch, 32, "info 0x16 Batch=%s");
    case 0x17:
        return answer_identity(fd, sc, vq_vendor_read_region, 16, "info 0x17 Region=%s");
    case 0x18:
        return do_rtc(fd);
    // This reader, like the other board readers below, gets only the descriptor and sends its own
    // reply.
    case 0x19:
        return flash_info_read(fd);
    case 0x1A:
        return answer_fpga(fd);
    case 0x1B:
        return answer_esp82_ver(fd);
    case 0x1C:
        return bomid(fd);
    case 0x1D:
        return answer_line(fd, sc, "/sys/kernel/config/usb_gadget/rockchip/idVendor", 16,
                           "info 0x1D USB_HID_Vendor_ID=[%s]");
    case 0x1E:
        return answer_line(fd, sc, "/sys/kernel/config/usb_gadget/rockchip/idProduct", 16,
                           "info 0x1E USB_HID_Product_ID=[%s]");
    case 0x1F:
        return answer_line(fd, sc, "/sys/kernel/config/usb_gadget/rockchip/strings/0x409/manufacturer", 32,
                           "info 0x1F Manufacturer_ID=[%s]");
    case 0x20:
        // Runs the memory test before replying, so this answer takes as long as the test does.
        return ddr_smt_read(fd);
    case 0x21:
        return esp82_smt_read(fd);
    case 0x22:
        return lt9711_smt_read(fd);
    case 0x23:
        return answer_settings(fd);
    case 0x63:
        return answer_optics(fd);
    default:
        break;
    }
    // Checked after the switch, so a case added above for a code from 0x30 to 0x3F would take it
    // away from the flags.
    bool in_range = sc >= FLAG_MIN && sc <= FLAG_MAX;
    stn_log_w("[info_cmd] default111: SC=0x%02X FLAG_MIN=0x%02X FLAG_MAX=0x%02X in_range=%d", sc, FLAG_MIN, FLAG_MAX,
              in_range ? 1 : 0);
    if (in_range)
        return do_flag(fd, sc);
    stn_log_w("info_cmd: unknown111 SUBCMD=0x%02X", sc);
    send_str(fd, sc, "");
}

void info_cmd(int fd, const info_frame_t *frame)
{
    stn_log_w("[info_cmd] BUILD=%s %s CMD=0x%02X SC=0x%02X", __DATE__, __TIME__, frame->cmd, frame->subcmd);
    if (frame->cmd != 0x20) {
        stn_log_w("info_cmd: unsupported CMD=0x%02X", frame->cmd);
        send_str(fd, frame->subcmd, "");
        return;
    }
    info_answer(fd, frame->subcmd);
}
