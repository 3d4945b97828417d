// linkhost in the board with the simulated K4X7 module in its older firmware mode, a
// CRSF source on a pty and the simulated ESP8285: the polled values printed and
// published, control frames in the module's line, the replies the older protocol
// rejects, the command line, and SD-card updates with the loader entered by hand.
#include "link_shm.h"

#include "testkit.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define HOST_OUT "/var/log/linkhost.out"
#define K4X7_LOG "/var/log/k4x7_sim.log"
#define FLASHED "/var/log/esp8285_flash.bin"
#define OTA_DIR "/mnt/sdcard/esp_ota"
#define TRIGGER OTA_DIR "/esp_ota_trigger"
#define CARD_IMAGE OTA_DIR "/esp_firmware.bin"
#define CTRL "/sys/class/misc/esp8285_ctrl/"
#define UPDATE_WAIT_MS 60000 // an update takes a few seconds of reply waits

typedef std::vector<uint8_t> bytes_t;

// An RC channels frame with all 16 channels at 992; as a control frame the sticks
// are 512 each and switches 6, 7 and 8 in the middle: AB 80 07 00 02 08 20 80 A8 85.
static const bytes_t rc_centre = {0xC8, 0x18, 0x16, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F,
                                  0x7C, 0xE0, 0x03, 0x1F, 0xF8, 0xC0, 0x07, 0x3E, 0xF0, 0x81, 0x0F, 0x7C, 0xAD};

static bool board_ok(const std::string &cmd) { return tk_board(cmd).rfind("OK", 0) == 0; }

static size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

static bool shm_exists()
{
    int fd = shm_open(VQ_UART_SHM_NAME, O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Waits until the memory holds all three kinds, then copies it under the read lock.
static bool read_published(vq_uart_shm_t *out)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 100, usleep(100 * 1000)) {
        void *rec = shm_template_open(VQ_UART_SHM_NAME, VQ_UART_SHM_MAGIC, "reader");
        if (!rec)
            continue;
        vq_uart_shm_t *shm = (vq_uart_shm_t *)rec;
        shm_rwlock_rdlock(&shm->lock);
        memcpy((void *)out, rec, sizeof *out);
        shm_rwlock_unlock(&shm->lock);
        shm_template_unmap(rec);
        if (out->osd_valid && out->version_valid && out->devid_valid)
            return true;
    }
    return false;
}

static std::string image(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i % 7 == 3 ? 0xC0 : i % 11 == 5 ? 0xDB : (uint8_t)(i * 31 + 7));
    s[0] = (char)0xE9;
    return s;
}

static bool esp_mode_is(const std::string &mode)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 50, usleep(50 * 1000))
        if (tk_board("esp state").find("mode=" + mode) != std::string::npos)
            return true;
    return false;
}

// The operator's hand on the ESP8285: power it off, then up with the boot pin low. The
// chip follows a change of chip_en's level, so the off state is let take hold first.
static bool enter_loader_by_hand()
{
    tk_write_file(CTRL "chip_en", "0");
    if (!esp_mode_is("off"))
        return false;
    tk_write_file(CTRL "boot", "0");
    tk_write_file(CTRL "chip_en", "1");
    return esp_mode_is("loader");
}

class Linkhost : public ::testing::Test {
  protected:
    static pid_t k4x7, esp;
    static void SetUpTestSuite()
    {
        k4x7 = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        esp = tk_start({"esp8285_sim"}, "/var/log/esp8285_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        ASSERT_TRUE(tk_wait_path("/dev/ttyS6"));
        ASSERT_TRUE(board_ok("link legacy on"));
    }
    static void TearDownTestSuite()
    {
        tk_stop(esp);
        tk_stop(k4x7);
    }
    void SetUp() override
    {
        ASSERT_TRUE(board_ok("link fault none"));
        unlink(HOST_OUT);
    }
    static pid_t start(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {"linkhost"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = tk_start(argv, HOST_OUT);
        if (pid > 0 && !tk_wait_text(HOST_OUT, "All threads started. Press Ctrl+C to stop."))
            return -1;
        return pid;
    }
};
pid_t Linkhost::k4x7 = -1;
pid_t Linkhost::esp = -1;

TEST_F(Linkhost, PollsPrintsPublishesAndForwards)
{
    std::string crsf;
    int src = tk_pty_open(crsf);
    ASSERT_GE(src, 0);
    pid_t h = start({"-d", "/dev/ttyS5", "-b", "1152000", "-c", crsf});
    ASSERT_GT(h, 0);
    std::string out = tk_read_file(HOST_OUT);
    EXPECT_NE(out.find("K4X7 Serial Device: /dev/ttyS5\nK4X7 Baud Rate: 1152000\nCRSF Serial Device: " + crsf +
                       "\nCRSF Baud Rate: 420000\n"),
              std::string::npos);
    EXPECT_NE(out.find("Shared memory created: /vq_uart_k4x7_shm\n"), std::string::npos);
    EXPECT_NE(out.find("CRSF forward thread started: " + crsf + " -> compressed -> UART1\n"), std::string::npos);

    // The values hold 0x0D, 0x0A, 0x11 and 0x13: only a fully raw line carries them.
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "TX: 0xAB 0x60 0x01 0x61 (4 bytes)\n"));
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "=== OSD Information ===\nBitrate: 4877 Kbps\nDistance: 4362 meters\n"
                                       "Current Channel: 5\nLink Status: Connected\nSignal Level: 4/4\n"));
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "RX: 0xAB 0x63 0x03 0x11 0x13 0x62 (6 bytes)\n"));
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "Air Firmware Version: 17\nGround Firmware Version: 19\n"));
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "=== Device ID Information ===\n"));

    vq_uart_shm_t rec;
    ASSERT_TRUE(read_published(&rec));
    const uint8_t *b = (const uint8_t *)&rec;
    const uint8_t magic[] = {0x37, 0x58, 0x34, 0x4B};
    EXPECT_EQ(memcmp(b, magic, 4), 0);
    const uint8_t payload[48] = {0x0D, 0x13, 0x00, 0x00, 0x0A, 0x11, 0x05, 0x01, 0x04, 0, 0, 0, 0x11, 0x13,
                                 // air id, data bytes 0..15, and its NUL
                                 0x4B, 0x34, 0x0D, 0x0A, 0x11, 0x13, 0x41, 0x31, 0x00, 0x7F, 0x80, 0xFF, 0x0D, 0x0D,
                                 0x0A, 0x0A, 0x00,
                                 // ground id, data bytes 17..32, and its NUL
                                 'G', 'N', 'D', '-', 0x13, 0x11, 0x0A, 0x0D, '0', '1', '2', '3', 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(b + 60, payload, sizeof payload), 0);
    long now = (long)time(nullptr);
    EXPECT_LE(labs(now - rec.osd_time), 60);
    EXPECT_LE(labs(now - rec.devid_time), 60);

    // RC frames become control frames in the module's line; a bad CRC is counted.
    size_t from = tk_read_file(K4X7_LOG).size();
    bytes_t bad = rc_centre;
    bad.back() ^= 0x01;
    ASSERT_EQ(write(src, rc_centre.data(), rc_centre.size()), (ssize_t)rc_centre.size());
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "CRSF rx=1 fwd=1 crc_err=0 CH1-9: 992 992 992 992 992 992 992 992 992\n"));
    ASSERT_EQ(write(src, bad.data(), bad.size()), (ssize_t)bad.size());
    ASSERT_EQ(write(src, rc_centre.data(), rc_centre.size()), (ssize_t)rc_centre.size());
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "CRSF rx=2 fwd=2 crc_err=1 CH1-9:"));
    // Both forwarded frames reach the module's log, in their own time.
    const char *forwarded = "] rx AB 80 07 00 02 08 20 80 A8 85\n";
    for (int i = 0; i < TK_WAIT_MS / 20 && count_of(tk_read_file(K4X7_LOG).substr(from), forwarded) < 2u; i++)
        usleep(20000);
    EXPECT_EQ(count_of(tk_read_file(K4X7_LOG).substr(from), forwarded), 2u);

    EXPECT_EQ(tk_exit_code(tk_stop(h)), 0);
    out = tk_read_file(HOST_OUT);
    EXPECT_NE(out.find("\nReceived signal 15, shutting down...\n"), std::string::npos);
    EXPECT_NE(out.find("CRSF forward thread stopped (rx=2 fwd=2 crc_err=1)\n"), std::string::npos);
    EXPECT_NE(out.find("K4X7 polling thread stopped\n"), std::string::npos);
    EXPECT_NE(out.find("Application terminated.\n"), std::string::npos);
    EXPECT_FALSE(shm_exists());
    close(src);
}

TEST_F(Linkhost, RepliesTheOlderProtocolRejects)
{
    struct {
        const char *fault;
        const char *baud;
        const char *printed;
    } cases[] = {
        {"noise", "1152000", "Invalid frame header byte: 0x00 (expected 0xAB)\nFailed to parse response\n"},
        {"quirk", "1152000", "Checksum verification failed!\nFailed to parse response\n"},
        {"split", "1152000", "Failed to parse response\n"},
        {"silent", "1152000", "No response received\n"},
        // The module answers garbage at the default 115200.
        {"none", "115200", "Invalid frame header byte: 0xF1 (expected 0xAB)\nFailed to parse response\n"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(board_ok(std::string("link fault ") + c.fault));
        unlink(HOST_OUT);
        pid_t h = start({"-d", "/dev/ttyS5", "-b", c.baud, "-c", "/dev/missing"});
        ASSERT_GT(h, 0) << c.fault;
        // Line by line: the updater's start-up lines may come between them.
        std::string lines = c.printed;
        for (size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1)
            EXPECT_TRUE(tk_wait_text(HOST_OUT, "\n" + lines.substr(at, nl + 1 - at))) << c.fault;
        EXPECT_EQ(tk_exit_code(tk_stop(h)), 0) << c.fault;
        std::string out = tk_read_file(HOST_OUT);
        EXPECT_EQ(out.find("=== OSD Information ==="), std::string::npos) << c.fault;
        EXPECT_NE(out.find("Warning: Failed to start CRSF thread, RC forwarding disabled\n"), std::string::npos);
    }
}

TEST_F(Linkhost, CommandLine)
{
    std::string out;
    EXPECT_EQ(tk_sh("linkhost -b 100000", &out), 1);
    EXPECT_NE(out.find("Unsupported baud rate: 100000\n"), std::string::npos);
    EXPECT_FALSE(shm_exists()) << "an early exit leaves no memory behind";

    std::string missing;
    EXPECT_EQ(tk_sh("linkhost -d /dev/nothere 2>&1", &missing), 1);
    EXPECT_NE(missing.find("open_serial_port_k4x7: No such file or directory\n"), std::string::npos);
    EXPECT_NE(missing.find("Failed to initialize K4X7 serial port on /dev/nothere\nFailed to start K4X7 thread\n"),
              std::string::npos);
    EXPECT_FALSE(shm_exists());

    std::string help;
    EXPECT_EQ(tk_sh("linkhost -h", &help), 0);
    EXPECT_NE(help.find("  -d <device>    Serial device for K4X7 (default: /dev/ttv51)\n"
                        "  -b <baudrate>  Baud rate for K4X7 (default: 115200)\n"
                        "  -c <device>    Serial device for CRSF input (default: /dev/ttyS2)\n"),
              std::string::npos);
    EXPECT_NE(help.find("  CHECKSUM: XOR of CMD + LEN + DATA bytes\n"), std::string::npos);
    EXPECT_EQ(tk_sh("linkhost -q >/dev/null 2>&1"), 1);
}

TEST_F(Linkhost, CardUpdateWithTheLoaderEnteredByHand)
{
    mkdir(OTA_DIR, 0755);
    pid_t h = start({"-d", "/dev/ttyS5", "-b", "1152000", "-c", "/dev/ttyS6"});
    ASSERT_GT(h, 0);
    ASSERT_TRUE(tk_wait_text(HOST_OUT, "ESP OTA: Watching for trigger: " TRIGGER "\n"));

    // A good image: flashed, done file, trigger gone, forwarding restarted.
    ASSERT_TRUE(enter_loader_by_hand());
    std::string img = image(3000);
    tk_write_file(CARD_IMAGE, img);
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "ESP OTA: === OTA SUCCESS ===\n", UPDATE_WAIT_MS));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_done", "OTA SUCCESS\n"));
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));
    std::string padded = img;
    padded.resize(3072, (char)0xFF);
    EXPECT_TRUE(tk_read_file(FLASHED) == padded) << "flashed bytes differ";
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "CRSF forward thread started\n", TK_WAIT_MS,
                             tk_read_file(HOST_OUT).find("ESP OTA: === OTA SUCCESS ===")));
    std::string out = tk_read_file(HOST_OUT);
    EXPECT_NE(out.find("assuming manual bootloader entry"), std::string::npos);
    EXPECT_NE(out.find("ESP OTA: 100% (3/3 blocks)\n"), std::string::npos);
    EXPECT_EQ(tk_read_file(CTRL "chip_en"), "1") << "the host never drives the pins";
    std::string log = tk_read_file(OTA_DIR "/esp_ota_log.txt");
    EXPECT_NE(log.find("ESP OTA: Firmware 3000 bytes, 3 blocks, offset=0x00000000\n\n"), std::string::npos);
    size_t from = tk_read_file(K4X7_LOG).size();
    ASSERT_TRUE(board_ok("esp rc"));
    EXPECT_TRUE(tk_wait_text(K4X7_LOG, "] rx AB 80 07 00 02 08 20 80 A8 85\n", TK_WAIT_MS, from));

    // A failed update leaves forwarding stopped, and its log lines carry no "ERR: ".
    ASSERT_TRUE(board_ok("esp loader fail data"));
    ASSERT_TRUE(enter_loader_by_hand());
    size_t mark = tk_read_file(HOST_OUT).size();
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(tk_wait_text(HOST_OUT, "ESP OTA: === OTA FAILED ===\n", UPDATE_WAIT_MS, mark));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_fail", "OTA FAILED\n"));
    EXPECT_FALSE(tk_wait_path(OTA_DIR "/esp_ota_done", true, 0));
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));
    log = tk_read_file(OTA_DIR "/esp_ota_log.txt");
    EXPECT_NE(log.find("\nESP OTA: FLASH_DATA seq=0 failed\n\n"), std::string::npos);
    EXPECT_EQ(log.find("ERR: "), std::string::npos);
    ASSERT_TRUE(board_ok("esp loader ok"));

    // A folder or a FIFO named like the image is no image: the trigger goes, no SYNC is sent.
    unlink(CARD_IMAGE);
    ASSERT_TRUE(enter_loader_by_hand());
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "FIFO");
        ASSERT_EQ(folder ? mkdir(CARD_IMAGE, 0755) : mkfifo(CARD_IMAGE, 0644), 0);
        std::string state = tk_board("esp state");
        std::string syncs = state.substr(state.find("syncs="));
        size_t at = tk_read_file(HOST_OUT).size();
        tk_write_file(TRIGGER, "");
        EXPECT_TRUE(tk_wait_text(HOST_OUT, "ESP OTA: Firmware not found: " CARD_IMAGE "\n", TK_WAIT_MS, at));
        EXPECT_TRUE(tk_wait_path(TRIGGER, false));
        state = tk_board("esp state");
        EXPECT_EQ(state.substr(state.find("syncs=")), syncs);
        EXPECT_EQ(tk_read_file(HOST_OUT).find("Trigger detected", at), std::string::npos);
        EXPECT_EQ(remove(CARD_IMAGE), 0);
    }
    EXPECT_EQ(tk_exit_code(tk_stop(h)), 0);
    out = tk_read_file(HOST_OUT).substr(mark);
    EXPECT_NE(out.find("CRSF forwarding stays stopped after the failed update"), std::string::npos);
    EXPECT_EQ(out.find("CRSF forward thread started"), std::string::npos);
}
