// esp8285_sim: the simulated ESP8285 radio bridge on a pseudo-terminal linked at
// /dev/ttyS6. Running its firmware it sends CRSF frames at 420000 baud on command;
// powered up through chip_en (a change of its level, every write taken in order) with
// the boot pin low it is the ROM loader at 115200, which checks every packet and writes
// the flashed bytes to /var/log/esp8285_flash.bin.
// Board word "esp".
#include "esp8285_pins.h"
#include "esp8285_sim_codec.h"
#include "k4x7.h"

#include "board.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

// Runs a single-threaded poll loop in which pin writes, bytes from the pseudo-terminal and control
// commands all change one shared state. The pins choose the mode, and the mode decides whether
// received bytes reach the loader and whether CRSF commands are accepted. Outgoing bytes go
// through a queue ordered by due time, which is flushed at the end of each pass. The log must be
// open before the loop starts, because the logging helper uses it without a check. The last
// received packet lives in the SLIP decoder's buffer, so a mode change, which resets the decoder,
// ends its use.
#define ESP_SIM_LOG "/var/log/esp8285_sim.log"
#define ESP_SIM_FLASH "/var/log/esp8285_flash.bin"
#define ESP_SIM_CTRL_DIR "/sys/class/misc/esp8285_ctrl"
// Gap between the pieces of a split transfer: a split CRSF frame has its three pieces due at 0, 20
// and 40 ms.
#define ESP_SIM_SPLIT_MS 20
#define ESP_SIM_SYNC_REPLIES 4 // the loader answers one SYNC several times

// The values index esp_sim_mode_names, so the two must keep the same order.
enum esp_sim_mode_t { MODE_OFF, MODE_FIRMWARE, MODE_LOADER };
static const char *const esp_sim_mode_names[] = {"off", "firmware", "loader"};

// LOADER_OK is zero and so the starting behaviour. LOADER_FAIL and LOADER_HOLD concern the one
// command in fault_cmd; a failed command does no work, while a held one does its work and only its
// reply is kept back.
enum esp_sim_fault_t { LOADER_OK, LOADER_SILENT, LOADER_SPLIT, LOADER_FAIL, LOADER_HOLD };

typedef std::vector<uint8_t> bytes_t;

static struct {
    // Cleared by the signal handler, hence the volatile sig_atomic_t.
    volatile sig_atomic_t running;
    int master;
    int slave; // held open: the line's settings live with it
    std::string link_path;
    std::string pty_path;
    FILE *log;
    esp_sim_mode_t mode;
    char chip_en; // the level of the chip_en pin, '0' or '1'
    char boot;    // the level of the boot pin
    esp_sim_fault_t fault;
    int fault_cmd; // the command that fails under LOADER_FAIL, or whose reply LOADER_HOLD keeps
    bytes_t held;  // a reply kept under LOADER_HOLD, sent when the loader's behaviour changes
    esp_sim_slip_t slip;
    uint32_t blocks;     // announced by FLASH_BEGIN
    uint32_t block_size;
    // The number the next FLASH_DATA must carry. It rises once a block is written, so a refused
    // block can be sent again under the same number.
    uint32_t next_seq;
    long flashed; // bytes written since FLASH_BEGIN
    int syncs;    // SYNC packets answered
    long frames;  // CRSF frames sent
    // Entries with equal times keep the order they were added in, which the ordering of split
    // pieces relies on.
    std::multimap<long long, bytes_t> tx; // bytes due at a time
} esp_sim;

static long long esp_sim_now_ms()
{
    // The monotonic clock keeps due times right when the wall clock is set.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static void esp_sim_log(const std::string &text)
{
    long long now = esp_sim_now_ms();
    fprintf(esp_sim.log, "[%lld.%03lld] %s\n", now / 1000, now % 1000, text.c_str());
    fflush(esp_sim.log);
}

// Queues bytes for the line; never before bytes queued earlier, so pieces stay in order.
static void esp_sim_send(long long due, const bytes_t &bytes)
{
    if (bytes.empty())
        return;
    // If a split frame has its last piece due at 1040, a reply queued for 1005 is moved to 1040
    // and goes out after it. Without this the reply would land inside the frame.
    if (!esp_sim.tx.empty() && due < esp_sim.tx.rbegin()->first)
        due = esp_sim.tx.rbegin()->first;
    esp_sim.tx.emplace(due, bytes);
}

// Bytes sent at a speed the line is not set to arrive as garbage.
static bytes_t esp_sim_at_speed(bytes_t b, int want)
{
    // The speed is checked when the bytes are queued, so a later change of the line's speed does
    // not alter what already waits.
    int speed = k4x7_line_speed(esp_sim.slave);
    if (speed == want)
        return b;
    esp_sim_log("line at " + std::to_string(speed) + " baud, not " + std::to_string(want) + ": sending garbage");
    // Keeps the length but changes the value of each byte: a SLIP END of 0xC0 goes out as 0x9A, so
    // the receiver finds no framing where it expects it.
    for (uint8_t &x : b)
        x = (uint8_t)(x ^ 0x5A);
    return b;
}

// Drops a half-received packet so that the next loader session starts with a fresh decoder. Queued
// output is left alone, which lets the reply to FLASH_END go out after the switch to the firmware.
static void esp_sim_set_mode(esp_sim_mode_t mode)
{
    esp_sim.mode = mode;
    esp_sim_slip_reset(&esp_sim.slip);
    esp_sim_log(std::string("mode ") + esp_sim_mode_names[mode]);
}

// A write of a pin node, in the order written. chip_en follows the level written: "0"
// holds the chip off; "1" after "0" powers it up into the mode the boot pin selects; "1"
// while it is on changes nothing. Any other text leaves the pin as it is.
static void esp_sim_pin_written(const std::string &name, const std::string &value)
{
    esp_sim_log("pin " + name + "=" + (value.empty() ? std::string("(empty)") : value.substr(0, 1)));
    // An empty value becomes a character that is neither level, so it is logged and then ignored.
    // The first character decides, so "1" with a newline counts as 1.
    char level = value.empty() ? '\0' : value[0];
    if (level != '0' && level != '1')
        return;
    // The boot level is just stored here and is read at the next power-up; changing it while the
    // chip runs does not change the mode.
    if (name == "boot") {
        esp_sim.boot = level;
        return;
    }
    if (level == esp_sim.chip_en)
        return;
    esp_sim.chip_en = level;
    // With boot at 0, writing chip_en 0 and then 1 gives off and then loader. With boot at 1 the
    // same two writes restart the firmware.
    if (level == '0')
        esp_sim_set_mode(MODE_OFF);
    else
        esp_sim_set_mode(esp_sim.boot == '0' ? MODE_LOADER : MODE_FIRMWARE);
}

// ---- CRSF as the firmware sends it ----

static void esp_sim_centred(uint16_t ch[ESP_SIM_CRSF_CHANNELS])
{
    for (int i = 0; i < ESP_SIM_CRSF_CHANNELS; i++)
        ch[i] = ESP_SIM_CRSF_CH_MID;
}

static int esp_sim_number(const std::string &s, long lo, long hi, long *out)
{
    char *end;
    long v = strtol(s.c_str(), &end, 10);
    // The empty string needs its own test because strtol then stops at the terminator and looks
    // successful. Trailing text such as "12x" fails on *end, and a number too large for long is
    // clamped by strtol and then fails the range test.
    if (s.empty() || *end || v < lo || v > hi)
        return -1;
    *out = v;
    return 0;
}

// Needs args[1], which the caller has matched against the known verbs. Most verbs fill out and
// share the send at the end; "split" queues its own pieces and returns early.
static int esp_sim_crsf_cmd(const std::vector<std::string> &args, std::string &reply)
{
    const std::string &verb = args[1];
    long long now = esp_sim_now_ms();
    uint16_t ch[ESP_SIM_CRSF_CHANNELS];
    esp_sim_centred(ch);
    bytes_t out;
    if (verb == "rc") {
        // Channels not given stay at the middle value 992, and arguments past the sixteenth are
        // ignored. A bad value returns before anything is queued.
        for (size_t i = 2; i < args.size() && i - 2 < ESP_SIM_CRSF_CHANNELS; i++) {
            long v;
            // 0 to 2047 is what the 11 bits of a channel can hold.
            if (esp_sim_number(args[i], 0, 2047, &v) < 0) {
                reply = "bad channel value " + args[i];
                return -1;
            }
            ch[i - 2] = (uint16_t)v;
        }
        out = esp_sim_crsf_rc_frame(ch);
        esp_sim.frames++;
    } else if (verb == "sweep") {
        long n;
        if (args.size() < 3 || esp_sim_number(args[2], 1, 100000, &n) < 0) {
            reply = "usage: esp sweep N";
            return -1;
        }
        // Channel 1 rises by 2 per frame, so every control frame differs from the one before.
        for (long i = 0; i < n; i++) {
            // The value runs from 172 up to 172 + 2 * 819 = 1810, just inside the maximum of 1811,
            // and starts again at 172 on frame 820.
            ch[0] = (uint16_t)(ESP_SIM_CRSF_CH_MIN + 2 * (i % 820));
            bytes_t f = esp_sim_crsf_rc_frame(ch);
            out.insert(out.end(), f.begin(), f.end());
        }
        esp_sim.frames += n;
    } else if (verb == "garbage") {
        // Noise with two false starts: one sync byte is followed by length 63, more than the bytes
        // that follow, the other by length 1, too short for a type and a CRC. A reader must
        // recover from both to find the next real frame.
        out = {0x00, 0xFF, 0x13, ESP_SIM_CRSF_SYNC, 63, 0x16, ESP_SIM_CRSF_SYNC, 1, 0x0D, 0x0A};
    } else if (verb == "badcrc") {
        out = esp_sim_crsf_rc_frame(ch);
        // Flips one bit of the CRC, the last byte, and leaves the rest of the frame valid.
        out.back() ^= 0x01;
    } else if (verb == "other") {
        // A well-formed frame of a type other than RC channels. Length 12 covers the type, ten
        // payload bytes and the CRC appended next, which is computed from the type onwards.
        out = {ESP_SIM_CRSF_SYNC, 12, 0x14, 100, 90, 80, 4, 1, 10, 3, 95, 70, 2};
        out.push_back(esp_sim_crsf_crc8(out.data() + 2, out.size() - 2));
    } else if (verb == "split") {
        ch[0] = ESP_SIM_CRSF_CH_MAX;
        bytes_t f = esp_sim_crsf_rc_frame(ch);
        // The 26 bytes are cut into 1, 8 and 17: first the sync byte alone, then a piece ending
        // inside the channel data, then the rest with the CRC.
        esp_sim_send(now, esp_sim_at_speed(bytes_t(f.begin(), f.begin() + 1), ESP_SIM_CRSF_BAUD));
        esp_sim_send(now + ESP_SIM_SPLIT_MS,
                     esp_sim_at_speed(bytes_t(f.begin() + 1, f.begin() + 9), ESP_SIM_CRSF_BAUD));
        esp_sim_send(now + 2 * ESP_SIM_SPLIT_MS, esp_sim_at_speed(bytes_t(f.begin() + 9, f.end()), ESP_SIM_CRSF_BAUD));
        esp_sim.frames++;
        reply = "split frame";
        return 0;
    }
    esp_sim_send(now, esp_sim_at_speed(out, ESP_SIM_CRSF_BAUD));
    reply = verb + " " + std::to_string(out.size()) + " bytes";
    return 0;
}

// ---- the ROM loader ----

static uint32_t esp_sim_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static void esp_sim_reply(uint8_t cmd, uint8_t status, uint8_t err)
{
    // The data length is 2, for the status and error bytes at the end; the four bytes after the
    // length are sent as zero.
    bytes_t r = {ESP_SIM_DIR_RESPONSE, cmd, 2, 0, 0, 0, 0, 0, status, err};
    bytes_t wire = esp_sim_at_speed(esp_sim_slip_encode(r.data(), r.size()), ESP_SIM_ROM_BAUD);
    long long now = esp_sim_now_ms();
    if (esp_sim.fault == LOADER_HOLD && esp_sim.fault_cmd == cmd) {
        esp_sim_log("loader: holding the reply to cmd " + std::to_string(cmd));
        // One reply is kept, so a later one replaces it: the repeated answers to a held SYNC come
        // out as a single reply. It was encoded for the line speed at this moment and is not
        // checked again on release.
        esp_sim.held = wire;
        return;
    }
    if (esp_sim.fault == LOADER_SPLIT) {
        // A plain SYNC reply is 12 bytes on the wire and goes out as 6 and 6. When several replies
        // are queued at once, the ordering rule in esp_sim_send moves the later ones to the time
        // of the first one's second half or after.
        size_t half = wire.size() / 2;
        esp_sim_send(now, bytes_t(wire.begin(), wire.begin() + (long)half));
        esp_sim_send(now + ESP_SIM_SPLIT_MS, bytes_t(wire.begin() + (long)half, wire.end()));
        return;
    }
    esp_sim_send(now, wire);
}

// Checks one FLASH_DATA packet's data and writes its block; the error byte or 0.
static uint8_t esp_sim_flash_block(const uint8_t *data, size_t n, uint32_t checksum)
{
    // The data starts with a 16-byte header whose first word is the block length. The size test
    // must come first: it keeps the reads in bounds and stops n - 16 from wrapping. Each block
    // must have the announced size, so a shorter last block has to be padded by the sender.
    if (n < 16 || esp_sim_u32(data) != n - 16 || esp_sim_u32(data) != esp_sim.block_size)
        return 0x05; // malformed
    uint32_t seq = esp_sim_u32(data + 4);
    // Before any FLASH_BEGIN the block count is zero, so any number is refused here.
    if (seq != esp_sim.next_seq || seq >= esp_sim.blocks) {
        esp_sim_log("FLASH_DATA seq=" + std::to_string(seq) + " out of order (want " +
                    std::to_string(esp_sim.next_seq) + ")");
        return 0x05;
    }
    if (esp_sim_checksum(data + 16, n - 16) != (checksum & 0xFF)) {
        esp_sim_log("FLASH_DATA seq=" + std::to_string(seq) + " bad checksum");
        return 0x07;
    }
    // Opened for update so that earlier blocks survive; the file must already exist, which
    // FLASH_BEGIN sees to.
    FILE *f = fopen(ESP_SIM_FLASH, "r+be");
    // Block 3 of 1024 bytes goes to file offset 3072. The flash offset announced by FLASH_BEGIN is
    // not added, so the file begins with the first block.
    if (!f || fseek(f, (long)seq * (long)esp_sim.block_size, SEEK_SET) < 0 || fwrite(data + 16, 1, n - 16, f) != n - 16) {
        if (f)
            fclose(f);
        return 0x08;
    }
    fclose(f);
    esp_sim.next_seq++;
    esp_sim.flashed += (long)(n - 16);
    return 0;
}

// Handles one decoded packet. p points into the decoder's own buffer, so nothing may read it after
// a mode change.
static void esp_sim_loader_packet(const uint8_t *p, size_t n)
{
    if (n < ESP_SIM_ROM_HEADER_LEN || p[0] != ESP_SIM_DIR_REQUEST) {
        esp_sim_log("loader: not a command (" + std::to_string(n) + " bytes)");
        return;
    }
    uint8_t cmd = p[1];
    size_t len = p[2] | p[3] << 8;
    uint32_t checksum = esp_sim_u32(p + 4);
    const uint8_t *data = p + ESP_SIM_ROM_HEADER_LEN;
    // The length field counts the data after the 8-byte header: a FLASH_BEGIN with 16 data bytes
    // must arrive as 24.
    if (len != n - ESP_SIM_ROM_HEADER_LEN) {
        esp_sim_log("loader: length " + std::to_string(len) + " but " + std::to_string(n - 8) + " data bytes");
        esp_sim_reply(cmd, 1, 0x05);
        return;
    }
    // Comes before the switch, so a packet met with silence is neither counted nor carried out.
    if (esp_sim.fault == LOADER_SILENT) {
        esp_sim_log("loader: silent, cmd " + std::to_string(cmd));
        return;
    }
    bool fail = esp_sim.fault == LOADER_FAIL && esp_sim.fault_cmd == cmd;
    // Under a forced failure the cases below skip their work and this error goes into the reply.
    uint8_t err = fail ? 0x06 : 0;
    switch (cmd) {
    case ESP_SIM_CMD_SYNC:
        esp_sim.syncs++;
        esp_sim_log("loader: SYNC");
        for (int i = 0; i < (fail ? 1 : ESP_SIM_SYNC_REPLIES); i++)
            esp_sim_reply(cmd, fail ? 1 : 0, err);
        return;
    case ESP_SIM_CMD_FLASH_BEGIN:
        // The data is four words: erase size, block count, block size and offset. A wrong length
        // is reported as such even under a forced failure.
        if (len != 16) {
            err = 0x05;
        } else if (!fail) {
            esp_sim.blocks = esp_sim_u32(data + 4);
            esp_sim.block_size = esp_sim_u32(data + 8);
            esp_sim.next_seq = 0;
            esp_sim.flashed = 0;
            // Opening for writing empties the file, so nothing of an earlier image remains behind
            // a shorter new one.
            FILE *f = fopen(ESP_SIM_FLASH, "we"); // erased
            if (f)
                fclose(f);
            esp_sim_log("loader: FLASH_BEGIN erase=" + std::to_string(esp_sim_u32(data)) + " blocks=" +
                        std::to_string(esp_sim.blocks) + " offset=" + std::to_string(esp_sim_u32(data + 12)));
        }
        break;
    case ESP_SIM_CMD_FLASH_DATA:
        if (!fail)
            err = esp_sim_flash_block(data, len, checksum);
        break;
    case ESP_SIM_CMD_FLASH_END:
        if (!fail) {
            esp_sim_log("loader: FLASH_END flashed=" + std::to_string(esp_sim.flashed));
            esp_sim_reply(cmd, 0, 0);
            // A first word of 0 starts the firmware; another value, or data shorter than a word,
            // leaves the loader running. The word is read before the mode change empties the
            // packet buffer.
            if (len >= 4 && esp_sim_u32(data) == 0)
                esp_sim_set_mode(MODE_FIRMWARE);
            return;
        }
        break;
    default:
        err = 0x05;
        break;
    }
    esp_sim_reply(cmd, err ? 1 : 0, err);
}

static void esp_sim_received(const uint8_t *b, size_t n)
{
    // The bytes have already been read from the terminal and are simply dropped, so a sender does
    // not fill the line while the chip is off or in firmware.
    if (esp_sim.mode != MODE_LOADER)
        return; // the firmware reads nothing from this line
    int speed = k4x7_line_speed(esp_sim.slave);
    // At a wrong speed the whole read is dropped and the decoder is not fed. The speed is the one
    // set when the bytes are read, not when they were sent.
    if (speed != ESP_SIM_ROM_BAUD) {
        esp_sim_log("loader: " + std::to_string(n) + " bytes garbled (line at " + std::to_string(speed) + " baud)");
        return;
    }
    // One read may hold part of a packet or several. Each finished packet is handled at once,
    // because the next byte fed clears it.
    for (size_t i = 0; i < n; i++)
        if (esp_sim_slip_feed(&esp_sim.slip, b[i]))
            esp_sim_loader_packet(esp_sim.slip.packet.data(), esp_sim.slip.packet.size());
}

// Answers one control command: 0 with the result in reply, or -1 with the reason. args[0] is the
// board word, so the verb is args[1].
static int esp_sim_cmd(const std::vector<std::string> &args, std::string &reply)
{
    std::string verb = args.size() > 1 ? args[1] : "";
    if (verb == "state") {
        reply = std::string("mode=") + esp_sim_mode_names[esp_sim.mode] +
                " speed=" + std::to_string(k4x7_line_speed(esp_sim.slave)) + " frames=" + std::to_string(esp_sim.frames) +
                " syncs=" + std::to_string(esp_sim.syncs) + " flashed=" + std::to_string(esp_sim.flashed);
        return 0;
    }
    if (verb == "loader" && args.size() > 2) {
        static const std::map<std::string, int> cmds = {{"sync", ESP_SIM_CMD_SYNC},
                                                        {"begin", ESP_SIM_CMD_FLASH_BEGIN},
                                                        {"data", ESP_SIM_CMD_FLASH_DATA},
                                                        {"end", ESP_SIM_CMD_FLASH_END}};
        const std::string &how = args[2];
        if (how == "ok" || how == "silent" || how == "split") {
            esp_sim.fault = how == "ok" ? LOADER_OK : how == "silent" ? LOADER_SILENT : LOADER_SPLIT;
        } else if ((how == "fail" || how == "hold") && args.size() > 3 && cmds.count(args[3])) {
            // The behaviour stays until the next loader command; power cycles do not clear it.
            esp_sim.fault = how == "fail" ? LOADER_FAIL : LOADER_HOLD;
            esp_sim.fault_cmd = cmds.at(args[3]);
        } else {
            reply = "usage: esp loader ok|silent|split|fail|hold sync|begin|data|end";
            return -1;
        }
        // Any behaviour other than hold releases the kept reply, "silent" included. Holding a
        // different command leaves it waiting.
        if (esp_sim.fault != LOADER_HOLD && !esp_sim.held.empty()) {
            esp_sim_log("loader: sending the held reply");
            esp_sim_send(esp_sim_now_ms(), esp_sim.held);
            esp_sim.held.clear();
        }
        reply = "loader " + how;
        return 0;
    }
    if (verb == "rc" || verb == "sweep" || verb == "garbage" || verb == "badcrc" || verb == "other" ||
        verb == "split") {
        if (esp_sim.mode != MODE_FIRMWARE) {
            reply = std::string("chip is ") + esp_sim_mode_names[esp_sim.mode] + ", no CRSF";
            return -1;
        }
        return esp_sim_crsf_cmd(args, reply);
    }
    reply = "usage: esp state | esp rc [CH1..CH16] | esp sweep N | esp garbage|badcrc|other|split | "
            "esp loader ok|silent|split|fail|hold sync|begin|data|end";
    return -1;
}

static int esp_sim_open_pty()
{
    esp_sim.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (esp_sim.master < 0 || grantpt(esp_sim.master) < 0 || unlockpt(esp_sim.master) < 0)
        return -1;
    // ptsname returns a static buffer, so the name is copied for the check at exit.
    const char *name = ptsname(esp_sim.master);
    if (!name)
        return -1;
    esp_sim.pty_path = name;
    esp_sim.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (esp_sim.slave < 0)
        return -1;
    struct termios t;
    tcgetattr(esp_sim.master, &t);
    // Raw mode stops the terminal from echoing bytes back or translating line ends, which would
    // corrupt binary packets.
    cfmakeraw(&t);
    tcsetattr(esp_sim.master, TCSANOW, &t);
    // symlink fails on an existing name, so a link left by an earlier run has to go first.
    unlink(esp_sim.link_path.c_str());
    return symlink(name, esp_sim.link_path.c_str());
}

static void esp_sim_flush_due()
{
    long long now = esp_sim_now_ms();
    while (!esp_sim.tx.empty() && esp_sim.tx.begin()->first <= now) {
        const bytes_t &b = esp_sim.tx.begin()->second;
        // A failed or short write is reported and the entry is still dropped, so the queue cannot
        // stall on it. b refers to the queue's entry, so the erase must come after.
        if (write(esp_sim.master, b.data(), b.size()) != (ssize_t)b.size())
            fprintf(stderr, "esp8285_sim: write: %s\n", strerror(errno));
        esp_sim.tx.erase(esp_sim.tx.begin());
    }
}

// Does no more than set the flag, which is safe in a signal handler; the signal also interrupts
// poll, so the loop notices it.
static void esp_sim_stop(int) { esp_sim.running = 0; }

static int esp_sim_run()
{
    int ctl = board_peer_listen("esp");
    if (ctl < 0)
        return 1;
    if (esp_sim_open_pty() < 0) {
        fprintf(stderr, "esp8285_sim: pty at %s: %s\n", esp_sim.link_path.c_str(), strerror(errno));
        return 1;
    }
    std::vector<std::string> pins;
    // The order of the names fixes which entry of pins is which.
    if (esp_pins_open(ESP_SIM_CTRL_DIR, {"chip_en", "boot"}, &pins) < 0) {
        fprintf(stderr, "esp8285_sim: watch %s: %s\n", ESP_SIM_CTRL_DIR, strerror(errno));
        return 1;
    }
    fprintf(stderr, "esp8285_sim: radio bridge on %s (%s)\n", esp_sim.link_path.c_str(), esp_sim.pty_path.c_str());
    // The board powered it up with the boot pin high, unless chip_en holds it off.
    esp_sim.chip_en = pins[0].c_str()[0] == '0' ? '0' : '1';
    esp_sim.boot = pins[1].c_str()[0] == '0' ? '0' : '1';
    esp_sim_set_mode(esp_sim.chip_en == '0' ? MODE_OFF : MODE_FIRMWARE);
    esp_sim.running = 1;
    while (esp_sim.running) {
        int timeout = 1000;
        if (!esp_sim.tx.empty()) {
            long long wait = esp_sim.tx.begin()->first - esp_sim_now_ms();
            // Sleeps until the first queued bytes are due, at most a second: 20 for a piece due in
            // 20 ms, 0 for one overdue.
            timeout = wait < 0 ? 0 : wait < 1000 ? (int)wait : 1000;
        }
        int pin_sig, pin_note;
        esp_pins_fds(&pin_sig, &pin_note);
        struct pollfd p[4] = {
            {esp_sim.master, POLLIN, 0}, {ctl, POLLIN, 0}, {pin_sig, POLLIN, 0}, {pin_note, POLLIN, 0}};
        int n = poll(p, 4, timeout);
        // Pins go first so that a power-up written before the loader's bytes has set the mode by
        // the time those bytes are read.
        if (n > 0 && ((p[2].revents | p[3].revents) & POLLIN))
            esp_pins_service(esp_sim_pin_written);
        if (n > 0 && (p[0].revents & POLLIN)) {
            uint8_t buf[2048];
            ssize_t got = read(esp_sim.master, buf, sizeof buf);
            if (got > 0)
                esp_sim_received(buf, (size_t)got);
        }
        if (n > 0 && (p[1].revents & POLLIN))
            board_peer_serve_one(ctl, esp_sim_cmd);
        // Comes last so that replies queued in this pass leave without waiting for another poll.
        esp_sim_flush_due();
    }
    char target[PATH_MAX];
    ssize_t len = readlink(esp_sim.link_path.c_str(), target, sizeof target - 1);
    // The link is removed only if it still points at this terminal; another instance may have
    // taken the name since. readlink does not terminate the text, hence the explicit length.
    if (len > 0 && std::string(target, (size_t)len) == esp_sim.pty_path)
        unlink(esp_sim.link_path.c_str());
    unlink((std::string(BOARD_PEER_DIR) + "/esp.sock").c_str());
    close(ctl);
    return 0;
}

int main(int argc, char **argv)
{
    esp_sim.link_path = ESP_SIM_CRSF_DEVICE;
    const char *log_path = ESP_SIM_LOG;
    int opt;
    while ((opt = getopt(argc, argv, "d:l:h")) != -1) {
        switch (opt) {
        case 'd':
            esp_sim.link_path = optarg;
            break;
        case 'l':
            log_path = optarg;
            break;
        default:
            fprintf(stderr, "usage: %s [-d LINK] [-l LOG]   (defaults %s, %s)\n", argv[0], ESP_SIM_CRSF_DEVICE,
                    ESP_SIM_LOG);
            return opt == 'h' ? 0 : 2;
        }
    }
    esp_sim.log = fopen(log_path, "a");
    if (!esp_sim.log) {
        fprintf(stderr, "esp8285_sim: %s: %s\n", log_path, strerror(errno));
        return 1;
    }
    struct sigaction sa = {};
    sa.sa_handler = esp_sim_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A write to a peer that has hung up then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return esp_sim_run();
}
