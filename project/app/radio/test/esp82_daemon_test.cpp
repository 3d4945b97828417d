// vq_esp82_daemon live in the board with the simulated ESP8285 (CRSF source and ROM
// loader) and the simulated K4X7 module: the start-up update from the installed images
// and vendor item 29, against power writes of other programs and a stop, CRSF frames in
// and control frames out (in order, whole, under another process's flock), SD-card
// updates and the refused ones, and test mode.
#include "devctl_client.h"
#include "vendor_storage.h"

#include "testkit.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define K4X7_LOG "/var/log/k4x7_sim.log"
#define SIM_LOG "/var/log/esp8285_sim.log"
#define FLASHED "/var/log/esp8285_flash.bin"
#define MESSAGES "/var/log/messages"
#define FW_DIR "/oem/usr/share/esp8285"
#define OTA_DIR "/mnt/sdcard/esp_ota"
#define TRIGGER OTA_DIR "/esp_ota_trigger"
#define CARD_IMAGE OTA_DIR "/esp_firmware.bin"
#define DAEMON_OUT "/var/log/vq_esp82_daemon.out"
#define CTRL_DIR "/sys/class/misc/esp8285_ctrl/"
#define UPDATE_WAIT_MS 60000 // an update takes a few seconds of pin and reply waits

typedef std::vector<uint8_t> bytes_t;

// An image of n bytes: the ESP magic, then a pattern holding the SLIP bytes C0 and DB.
static std::string image(size_t n, uint8_t first = 0xE9)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i % 7 == 3 ? 0xC0 : i % 11 == 5 ? 0xDB : (uint8_t)(i * 31 + 7));
    if (n)
        s[0] = (char)first;
    return s;
}

static std::string padded(const std::string &img)
{
    std::string s = img;
    s.resize((img.size() + 1023) / 1024 * 1024, (char)0xFF);
    return s;
}

static size_t mark() { return tk_read_file(MESSAGES).size(); }
static bool wait_log(const std::string &text, size_t from, int ms = TK_WAIT_MS)
{
    return tk_wait_text(MESSAGES, text, ms, from);
}

// The lines of a module log, without their time stamps.
static std::vector<std::string> sim_steps(const std::string &log)
{
    std::vector<std::string> steps;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("] ");
        steps.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return steps;
}

static size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// The control frames the module has received, from log offset from on.
static std::vector<bytes_t> control_frames(size_t from = 0)
{
    std::vector<bytes_t> frames;
    std::string log = tk_read_file(K4X7_LOG).substr(from);
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find("] rx AB 80 ");
        if (at == std::string::npos)
            continue;
        std::istringstream hex(line.substr(at + 5));
        bytes_t f;
        unsigned b;
        while (hex >> std::hex >> b)
            f.push_back((uint8_t)b);
        frames.push_back(f);
    }
    return frames;
}

static bool wait_frames(size_t from, size_t n)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 50) {
        if (control_frames(from).size() >= n)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

static bool board_ok(const std::string &cmd) { return tk_board(cmd).rfind("OK", 0) == 0; }

// Whether a writer waits on a lease of the module's pin nodes.
static bool wait_lease_breaking()
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        if (tk_read_file("/proc/locks").find("BREAKING") != std::string::npos)
            return true;
        usleep(20 * 1000);
    }
    return false;
}

// Writes the levels to chip_en one after the other, back to back, from a writer that
// starts while the module is stopped (its first open waits for the module); the module
// runs again once the writer waits. Whether the writer was seen waiting.
static bool write_chip_en_while_stopped(pid_t esp, const std::vector<std::string> &levels)
{
    if (kill(esp, SIGSTOP) != 0)
        return false;
    std::thread writer([&levels] {
        for (const std::string &l : levels)
            EXPECT_EQ(tk_write_file(CTRL_DIR "chip_en", l + "\n"), 0);
    });
    bool waited = wait_lease_breaking();
    kill(esp, SIGCONT);
    writer.join();
    return waited;
}

static std::string stored_version()
{
    char ver[32] = "";
    if (vq_vendor_read_esp82_ver(ver, sizeof ver) != 0)
        return "<none>";
    return ver;
}

class Esp82 : public ::testing::Test {
  protected:
    static pid_t k4x7, esp;
    static void SetUpTestSuite()
    {
        k4x7 = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
        esp = tk_start({"esp8285_sim"}, "/var/log/esp8285_sim.out");
        ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
        ASSERT_TRUE(tk_wait_path("/dev/ttyS6"));
        mkdir(FW_DIR, 0755);
        tk_write_file(FW_DIR "/esp_rx_v1.10.bin", image(3000));
        tk_write_file(FW_DIR "/esp_rx_v1.9.bin", image(1500));
        tk_write_file(FW_DIR "/readme.txt", "images\n");
    }
    static void TearDownTestSuite()
    {
        tk_stop(esp);
        tk_stop(k4x7);
    }
    // Starts the daemon and waits until it forwards.
    static pid_t start_daemon(size_t from, int wait_ms = TK_WAIT_MS)
    {
        pid_t pid = tk_start({"vq_esp82_daemon"}, DAEMON_OUT);
        if (pid > 0 && !wait_log("ESP82 daemon running (PID " + std::to_string(pid) + ")", from, wait_ms))
            return -1;
        return pid;
    }
    // Starts the daemon and a card update of img whose loader holds its reply to the
    // command hold ("begin" 2, "data" 3) until the next loader word; from and sim_from
    // get the log offsets at the trigger. The daemon's pid, or -1.
    static pid_t start_held_card_update(const std::string &img, const char *hold, int cmd, size_t *from,
                                        size_t *sim_from)
    {
        mkdir(OTA_DIR, 0755);
        size_t m = mark();
        pid_t d = start_daemon(m);
        if (d < 0 || !wait_log("ESP OTA: Watching for trigger: " TRIGGER, m))
            return -1;
        unlink(OTA_DIR "/esp_ota_done");
        unlink(OTA_DIR "/esp_ota_fail");
        tk_write_file(CARD_IMAGE, img);
        if (!board_ok(std::string("esp loader hold ") + hold))
            return -1;
        *sim_from = tk_read_file(SIM_LOG).size();
        *from = mark();
        tk_write_file(TRIGGER, "");
        if (!tk_wait_text(SIM_LOG, "loader: holding the reply to cmd " + std::to_string(cmd), UPDATE_WAIT_MS,
                          *sim_from))
            return -1;
        return d;
    }
};
pid_t Esp82::k4x7 = -1;
pid_t Esp82::esp = -1;

TEST_F(Esp82, StartUpUpdateFromTheHighestInstalledImage)
{
    // A blank board and a loader that refuses data: the update fails, item 29 stays blank.
    ASSERT_TRUE(board_ok("esp loader fail data"));
    size_t m = mark();
    pid_t d = start_daemon(m, UPDATE_WAIT_MS);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(wait_log("ESP AutoOTA: found esp_rx_v1.10.bin  ver=1.10", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: vendor storage empty (blank board), assume 0.0", m));
    EXPECT_TRUE(wait_log("ESP OTA: cmd=0x03 status=0x01 err=0x06", m));
    EXPECT_TRUE(wait_log("ESP OTA: FLASH_DATA seq=0 failed", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: OTA failed, vendor storage not updated", m));
    EXPECT_EQ(stored_version(), "<none>");
    EXPECT_TRUE(wait_log("UART5 configured: 1152000 8N1 raw", m));
    EXPECT_NE(tk_board("esp state").find("mode=firmware speed=420000"), std::string::npos);
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);

    // Every block taken but the loader refuses to finish: still a failure, item 29 blank.
    ASSERT_TRUE(board_ok("esp loader fail end"));
    m = mark();
    d = start_daemon(m, UPDATE_WAIT_MS);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(wait_log("ESP OTA: 100% (3/3 blocks)", m));
    EXPECT_TRUE(wait_log("ESP OTA: FLASH_END failed", m));
    EXPECT_TRUE(wait_log("ESP OTA: === OTA FAILED ===", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: OTA failed, vendor storage not updated", m));
    EXPECT_EQ(tk_read_file(MESSAGES).find("ESP AutoOTA: success", m), std::string::npos);
    EXPECT_EQ(stored_version(), "<none>");
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);

    // Now the loader takes it: three blocks, the last padded, then item 29.
    ASSERT_TRUE(board_ok("esp loader ok"));
    m = mark();
    d = start_daemon(m, UPDATE_WAIT_MS);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(wait_log("ESP AutoOTA: upgrading 0.0 -> 1.10", m));
    EXPECT_TRUE(wait_log("ESP OTA: Firmware 3000 bytes, 3 blocks, offset=0x00000000", m));
    EXPECT_TRUE(wait_log("ESP OTA: 33% (1/3 blocks)", m));
    EXPECT_TRUE(wait_log("ESP OTA: 66% (2/3 blocks)", m));
    EXPECT_TRUE(wait_log("ESP OTA: 100% (3/3 blocks)", m));
    EXPECT_TRUE(wait_log("ESP OTA: === OTA SUCCESS ===", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: success, writing ver=1.10 to vendor storage", m));
    EXPECT_TRUE(tk_read_file(FLASHED) == padded(image(3000))) << "flashed bytes differ";
    EXPECT_EQ(stored_version(), "1.10");
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);

    // The same version again is skipped.
    m = mark();
    d = start_daemon(m);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(wait_log("ESP AutoOTA: vendor storage ver=1.10", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: fw 1.10 <= installed 1.10, skip", m));
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);

    // Vendor storage that cannot be read counts as blank; a failed write only loses the version.
    tk_write_file("/board/.frame/vendor_storage.fail", "read write");
    m = mark();
    d = start_daemon(m, UPDATE_WAIT_MS);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(wait_log("ESP AutoOTA: vendor_read ioctl failed: Input/output error", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: vendor storage empty (blank board), assume 0.0", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: vendor_write ioctl failed: Input/output error", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: vendor_write failed (version not saved)", m));
    unlink("/board/.frame/vendor_storage.fail");
    EXPECT_EQ(stored_version(), "1.10");
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
}

// Only a regular file is an installed image: a folder or a FIFO named like a newer image
// is passed over before anything is opened or the chip touched.
TEST_F(Esp82, AFolderOrAFifoInTheInstallFolderIsNoImage)
{
    ASSERT_EQ(rename(FW_DIR, FW_DIR ".kept"), 0);
    const struct {
        const char *folder, *fifo, *good; // entries of the install folder; no good image when null
    } rows[] = {
        {"esp_rx_v9.1.bin", "esp_rx_v9.0.bin", "esp_rx_v7.0.bin"},
        {"esp_rx_v9.0.bin", "esp_rx_v9.1.bin", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.good ? r.good : "no good image");
        const std::string dir = FW_DIR "/";
        ASSERT_EQ(mkdir(FW_DIR, 0755), 0);
        ASSERT_EQ(mkdir((dir + r.folder).c_str(), 0755), 0);
        ASSERT_EQ(mkfifo((dir + r.fifo).c_str(), 0644), 0);
        if (r.good) {
            ASSERT_EQ(tk_write_file(dir + r.good, image(2500)), 0);
        }
        ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
        std::string state = tk_board("esp state");
        std::string syncs = state.substr(state.find("syncs="));
        size_t sim_from = tk_read_file(SIM_LOG).size();

        size_t m = mark();
        pid_t d = tk_start({"vq_esp82_daemon"}, DAEMON_OUT);
        ASSERT_GT(d, 0);
        bool running = wait_log("ESP82 daemon running (PID " + std::to_string(d) + ")", m, UPDATE_WAIT_MS);
        int status = tk_stop(d, running ? SIGTERM : SIGKILL);
        EXPECT_TRUE(running) << "the start is held";
        EXPECT_EQ(tk_exit_code(status), 0);
        std::string log = tk_read_file(MESSAGES).substr(m);
        std::string sim = tk_read_file(SIM_LOG).substr(sim_from);
        state = tk_board("esp state");
        if (r.good) {
            EXPECT_NE(log.find(std::string("ESP AutoOTA: found ") + r.good + "  ver=7.0"), std::string::npos) << log;
            EXPECT_NE(log.find("ESP AutoOTA: success, writing ver=7.0 to vendor storage"), std::string::npos) << log;
            EXPECT_TRUE(tk_read_file(FLASHED) == padded(image(2500))) << "flashed bytes differ";
            EXPECT_EQ(count_of(sim, "loader: FLASH_BEGIN"), 1u) << sim;
            EXPECT_EQ(stored_version(), "7.0");
        } else {
            EXPECT_NE(log.find("ESP AutoOTA: no versioned firmware in " FW_DIR), std::string::npos) << log;
            EXPECT_EQ(state.substr(state.find("syncs=")), syncs) << "no SYNC is sent";
            EXPECT_EQ(sim.find("loader: SYNC"), std::string::npos) << sim;
            EXPECT_EQ(stored_version(), "1.10");
        }
        EXPECT_EQ(log.find("ESP OTA: Cannot open firmware"), std::string::npos) << log;
        EXPECT_NE(state.find("mode=firmware"), std::string::npos) << state;

        unlink((dir + r.fifo).c_str());
        rmdir((dir + r.folder).c_str());
        if (r.good)
            unlink((dir + r.good).c_str());
        ASSERT_EQ(rmdir(FW_DIR), 0);
    }
    ASSERT_EQ(rename(FW_DIR ".kept", FW_DIR), 0);
    ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
}

// The menu asks device control for the radio module's power at boot, while the start-up
// update may hold the chip in its loader: a write of the level chip_en already has
// changes nothing, and the update goes on; "0" then "1" is a power cycle.
TEST_F(Esp82, ARemotePowerRequestDuringTheStartUpUpdateChangesNothing)
{
    size_t m = mark();
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_GT(devctl, 0);
    ASSERT_TRUE(wait_log("server listening on " DEVCTL_SOCK_PATH, m));
    ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
    ASSERT_EQ(tk_write_file(FW_DIR "/esp_rx_v8.0.bin", image(2500)), 0);
    ASSERT_TRUE(board_ok("esp loader hold begin"));
    size_t sim_from = tk_read_file(SIM_LOG).size();
    m = mark();
    pid_t d = tk_start({"vq_esp82_daemon"}, DAEMON_OUT);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "loader: holding the reply to cmd 2", UPDATE_WAIT_MS, sim_from));
    EXPECT_EQ(devctl_esp_set_power(1), 0);
    EXPECT_NE(tk_board("esp state").find("mode=loader"), std::string::npos);
    // Two writes of "1" while the module is stopped (a busy machine) are no power cycle
    // either: the held update goes on.
    size_t pins_from = tk_read_file(SIM_LOG).size();
    EXPECT_TRUE(write_chip_en_while_stopped(esp, {"1", "1"}));
    EXPECT_NE(tk_board("esp state").find("mode=loader"), std::string::npos);
    std::string pins = tk_read_file(SIM_LOG).substr(pins_from);
    EXPECT_EQ(count_of(pins, "pin chip_en=1"), 2u) << pins;
    EXPECT_EQ(pins.find("mode "), std::string::npos) << pins;
    EXPECT_TRUE(board_ok("esp loader ok")); // the held FLASH_BEGIN reply goes out
    EXPECT_TRUE(wait_log("ESP OTA: === OTA SUCCESS ===", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(wait_log("ESP AutoOTA: success, writing ver=8.0 to vendor storage", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(tk_read_file(FLASHED) == padded(image(2500))) << "flashed bytes differ";
    EXPECT_TRUE(wait_log("ESP82 daemon running (PID " + std::to_string(d) + ")", m, UPDATE_WAIT_MS));
    EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);

    // Off and on again is a power cycle: the chip restarts into its firmware.
    size_t from = tk_read_file(SIM_LOG).size();
    EXPECT_EQ(devctl_esp_set_power(0), 0);
    EXPECT_NE(tk_board("esp state").find("mode=off"), std::string::npos);
    EXPECT_EQ(devctl_esp_set_power(1), 0);
    EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);
    EXPECT_NE(tk_read_file(SIM_LOG).find("mode off", from), std::string::npos);

    // "0" then "1" while the module is stopped is a power cycle all the same: the module
    // takes in both writes, in order.
    from = tk_read_file(SIM_LOG).size();
    EXPECT_TRUE(write_chip_en_while_stopped(esp, {"0", "1"}));
    EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);
    std::string cycle = tk_read_file(SIM_LOG).substr(from);
    size_t off = cycle.find("mode off");
    EXPECT_NE(off, std::string::npos) << cycle;
    EXPECT_NE(cycle.find("mode firmware", off == std::string::npos ? 0 : off), std::string::npos) << cycle;

    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
    EXPECT_EQ(tk_exit_code(tk_stop(devctl)), 0);
    unlink(FW_DIR "/esp_rx_v8.0.bin");
    ASSERT_TRUE(board_ok("esp loader ok"));
    ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
}

// A power write of another program (the menu's request through device control) at each
// point of the loader entry, right after the module took in the daemon's write: a "1"
// leaves the entry whole (the chip never starts its firmware before the first SYNC) and
// flashes within it; a "0" after the final "1" switches the loader off, which one more
// entry mends.
TEST_F(Esp82, APowerWriteAtEachPointOfTheLoaderEntry)
{
    const struct {
        const char *node, *level; // the daemon's write the power write follows
        const char *power;
        bool again;    // the bootloader is entered once more
        bool off_time; // the power write comes before the entry's final "1"
    } rows[] = {
        {"boot", "0", "1", false, true},    // boot pin low, the chip still running its firmware
        {"chip_en", "0", "1", false, true}, // inside the off time: the chip comes up early
        {"chip_en", "0", "0", false, true},
        {"chip_en", "1", "1", false, false}, // the chip in its loader
        {"boot", "1", "1", false, false},
        {"chip_en", "1", "0", true, false}, // the loader switched off
    };
    ASSERT_EQ(tk_write_file(FW_DIR "/esp_rx_v8.0.bin", image(2500)), 0);
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string("\"") + r.power + "\" after " + r.node + " \"" + r.level + "\"");
        ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
        unlink(FLASHED);
        size_t sim_from = tk_read_file(SIM_LOG).size();
        size_t m = mark();
        pid_t d = tk_start({"vq_esp82_daemon"}, DAEMON_OUT);
        ASSERT_GT(d, 0);
        // The daemon waits 50 ms or more after each write, the module logs each write it
        // takes in: the first such write of the entry is the daemon's.
        const std::string daemon_write = std::string("pin ") + r.node + "=" + r.level;
        bool seen = tk_wait_text(SIM_LOG, daemon_write, UPDATE_WAIT_MS, sim_from);
        if (seen) {
            EXPECT_EQ(tk_write_file(CTRL_DIR "chip_en", std::string(r.power) + "\n"), 0);
        }
        EXPECT_TRUE(seen);
        EXPECT_TRUE(wait_log("ESP82 daemon running (PID " + std::to_string(d) + ")", m, 2 * UPDATE_WAIT_MS));
        std::string log = tk_read_file(MESSAGES).substr(m);
        EXPECT_NE(log.find("ESP OTA: === OTA SUCCESS ==="), std::string::npos) << log;
        EXPECT_EQ(log.find("ESP OTA: entering the bootloader once more") != std::string::npos, r.again) << log;
        std::string sim = tk_read_file(SIM_LOG).substr(sim_from);
        size_t entry = sim.find("pin "), sync = sim.find("loader: SYNC"); // the entry's first write
        EXPECT_NE(entry, std::string::npos) << sim;
        EXPECT_NE(sync, std::string::npos) << sim;
        if (entry != std::string::npos && sync != std::string::npos) {
            std::vector<std::string> steps = sim_steps(sim.substr(entry, sync - entry));
            EXPECT_EQ(std::find(steps.begin(), steps.end(), "mode firmware"), steps.end()) << sim;
            // A power-up inside the off time is taken back: the loader that answers comes up
            // at the entry's final "1", from off.
            auto last_on = std::find(steps.rbegin(), steps.rend(), "pin chip_en=1");
            if (r.off_time) {
                EXPECT_TRUE(last_on != steps.rend() && last_on != steps.rbegin() && *(last_on - 1) == "mode loader")
                    << sim;
            }
        }
        EXPECT_TRUE(tk_read_file(FLASHED) == padded(image(2500))) << "flashed bytes differ";
        EXPECT_EQ(stored_version(), "8.0");
        EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);
        EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
    }
    unlink(FW_DIR "/esp_rx_v8.0.bin");
    ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
}

TEST_F(Esp82, StopDuringTheStartUpUpdateEndsTheDaemon)
{
    // A newer image and a loader that never answers: SIGTERM arrives while the update
    // tries to sync, which ends the update at the next attempt.
    ASSERT_EQ(tk_write_file(FW_DIR "/esp_rx_v9.9.bin", image(1500)), 0);
    ASSERT_TRUE(board_ok("esp loader silent"));
    size_t sim_from = tk_read_file(SIM_LOG).size();
    size_t m = mark();
    pid_t d = tk_start({"vq_esp82_daemon"}, DAEMON_OUT);
    ASSERT_GT(d, 0);
    EXPECT_TRUE(tk_wait_text(SIM_LOG, "loader: silent, cmd 8", UPDATE_WAIT_MS, sim_from));
    size_t stop_at = tk_read_file(SIM_LOG).size();
    ASSERT_EQ(kill(d, SIGTERM), 0);
    int status = tk_wait_exit(d, 2 * UPDATE_WAIT_MS);
    if (status < 0)
        tk_stop(d, SIGKILL);
    unlink(FW_DIR "/esp_rx_v9.9.bin");
    std::string sim = tk_read_file(SIM_LOG).substr(stop_at);
    ASSERT_TRUE(board_ok("esp loader ok"));
    EXPECT_EQ(tk_exit_code(status), 0);
    EXPECT_LE(count_of(sim, "loader: silent, cmd 8"), 1u) << "SYNC attempts after the stop: " << sim;
    EXPECT_TRUE(wait_log("ESP OTA: Sync stopped after ", m));
    EXPECT_TRUE(wait_log("ESP OTA: === OTA FAILED ===", m));
    EXPECT_TRUE(wait_log("ESP AutoOTA: OTA failed, vendor storage not updated", m));
    EXPECT_TRUE(wait_log("ESP82 daemon stopped.", m));
    EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);
    // Nothing started after the update: no forwarding, no card watch, no running line.
    std::string log = tk_read_file(MESSAGES).substr(m);
    EXPECT_EQ(log.find("ESP OTA: Sync failed after"), std::string::npos) << log;
    EXPECT_EQ(log.find("ESP OTA: entering the bootloader once more"), std::string::npos) << log;
    EXPECT_EQ(log.find("CRSF thread started"), std::string::npos) << log;
    EXPECT_EQ(log.find("ESP OTA: Monitor thread started"), std::string::npos) << log;
    EXPECT_EQ(log.find("ESP82 daemon running"), std::string::npos) << log;
}

// A card update ended by a stop (SIGTERM, after the block in flight or between SYNC
// attempts) or by SIGKILL: the module may be erased, so neither is a result: the trigger
// stays, no done or fail file, and the next start flashes the image again, whole.
TEST_F(Esp82, StopDuringACardUpdateEndsItBetweenBlocks)
{
    const struct {
        int sig;
        const char *hold; // the loader reply held when the stop comes
        int cmd;
    } rows[] = {{SIGTERM, "data", 3}, {SIGKILL, "data", 3}, {SIGTERM, "sync", 8}};
    for (const auto &r : rows) {
        const int sig = r.sig;
        SCOPED_TRACE(std::string(sig == SIGTERM ? "SIGTERM" : "SIGKILL") + " holding " + r.hold);
        const std::string img = image(5000);
        unlink(FLASHED);
        size_t m, sim_from;
        pid_t d = start_held_card_update(img, r.hold, r.cmd, &m, &sim_from);
        ASSERT_GT(d, 0);
        ASSERT_EQ(kill(d, sig), 0);
        // A block in flight is answered before the update ends; a SYNC attempt ends unanswered.
        int status = tk_wait_exit(d, sig == SIGTERM && r.cmd == 3 ? 0 : UPDATE_WAIT_MS);
        ASSERT_TRUE(board_ok("esp loader ok")); // the held reply goes out
        if (status < 0)
            status = tk_wait_exit(d, UPDATE_WAIT_MS);
        if (status < 0)
            tk_stop(d, SIGKILL);
        if (sig == SIGTERM) {
            EXPECT_EQ(tk_exit_code(status), 0);
            EXPECT_TRUE(
                wait_log(r.cmd == 3 ? "ESP OTA: stopped after 1 of 5 blocks" : "ESP OTA: Sync stopped after ", m));
            EXPECT_TRUE(wait_log("ESP OTA: stopped, the update is repeated at the next start", m));
            EXPECT_TRUE(wait_log("ESP82 daemon stopped.", m));
            EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);
        }
        EXPECT_TRUE(tk_wait_path(TRIGGER, true, 0)) << "the trigger is kept";
        EXPECT_NE(access(OTA_DIR "/esp_ota_fail", F_OK), 0);
        EXPECT_NE(access(OTA_DIR "/esp_ota_done", F_OK), 0);
        EXPECT_LE(tk_read_file(FLASHED).size(), 1024u);
        EXPECT_EQ(tk_read_file(SIM_LOG).find("FLASH_END", sim_from), std::string::npos);

        m = mark();
        d = start_daemon(m);
        ASSERT_GT(d, 0);
        EXPECT_TRUE(wait_log("ESP OTA: Trigger detected, OTA starting...", m));
        EXPECT_TRUE(wait_log("ESP OTA: === OTA SUCCESS ===", m, UPDATE_WAIT_MS));
        EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_done", "OTA SUCCESS\n"));
        EXPECT_TRUE(tk_wait_path(TRIGGER, false));
        EXPECT_TRUE(tk_read_file(FLASHED) == padded(img)) << "flashed bytes differ";
        EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
        unlink(CARD_IMAGE);
    }
}

// A module that never answers costs the 20 SYNC attempts of one entry, then the daemon
// forwards; chip_en still reads "1", so nothing is retried.
TEST_F(Esp82, ASilentModuleCostsOneEntryOfTwentySyncs)
{
    ASSERT_EQ(vq_vendor_write_esp82_ver("1.10"), 0);
    ASSERT_EQ(tk_write_file(FW_DIR "/esp_rx_v9.9.bin", image(1500)), 0);
    ASSERT_TRUE(board_ok("esp loader silent"));
    size_t sim_from = tk_read_file(SIM_LOG).size();
    size_t m = mark();
    pid_t d = start_daemon(m, 4 * UPDATE_WAIT_MS);
    unlink(FW_DIR "/esp_rx_v9.9.bin");
    ASSERT_TRUE(board_ok("esp loader ok"));
    ASSERT_GT(d, 0);
    std::string log = tk_read_file(MESSAGES).substr(m);
    EXPECT_NE(log.find("ESP OTA: Sync failed after 20 attempts"), std::string::npos) << log;
    EXPECT_NE(log.find("ESP AutoOTA: OTA failed, vendor storage not updated"), std::string::npos) << log;
    EXPECT_EQ(log.find("ESP OTA: entering the bootloader once more"), std::string::npos) << log;
    EXPECT_EQ(count_of(log, "ESP OTA: Sync failed after"), 1u) << log;
    EXPECT_EQ(count_of(tk_read_file(SIM_LOG).substr(sim_from), "loader: silent, cmd 8"), 20u);
    EXPECT_EQ(stored_version(), "1.10");
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
}

TEST_F(Esp82, RcFramesBecomeControlFramesInOrderEvenUnderAnotherLock)
{
    size_t m = mark();
    pid_t d = start_daemon(m);
    ASSERT_GT(d, 0);
    ASSERT_TRUE(wait_log("CRSF UART initialized: /dev/ttyS6 @ 420000 baud", m));

    // Another writer of the line holds the lock: nothing gets through meanwhile.
    size_t from = tk_read_file(K4X7_LOG).size();
    int line = open("/dev/ttyS5", O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    ASSERT_EQ(flock(line, LOCK_EX), 0);
    const size_t n = 60;
    ASSERT_TRUE(board_ok("esp sweep " + std::to_string(n)));
    usleep(300 * 1000);
    EXPECT_EQ(control_frames(from).size(), 0u);
    flock(line, LOCK_UN);
    close(line);
    ASSERT_TRUE(wait_frames(from, n));
    std::vector<bytes_t> frames = control_frames(from);
    ASSERT_EQ(frames.size(), n);
    int last = -1;
    for (const bytes_t &f : frames) {
        ASSERT_EQ(f.size(), 10u);
        uint8_t x = 0;
        for (int i = 1; i < 9; i++)
            x ^= f[i];
        EXPECT_EQ(f[9], x);
        int ch1 = f[3] | (f[4] & 0x03) << 8;
        EXPECT_GT(ch1, last); // channel 1 rises frame by frame
        last = ch1;
    }

    // Garbage, a wrong check value and another frame type cost nothing; a split frame
    // and a plain one come through: the golden frame of centred sticks, switches low.
    from = tk_read_file(K4X7_LOG).size();
    ASSERT_TRUE(board_ok("esp garbage"));
    ASSERT_TRUE(board_ok("esp badcrc"));
    ASSERT_TRUE(board_ok("esp other"));
    ASSERT_TRUE(board_ok("esp split"));
    ASSERT_TRUE(board_ok("esp rc 992 992 992 992 172 172 172 172 172"));
    ASSERT_TRUE(wait_frames(from, 2));
    frames = control_frames(from);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][3], 0xFF); // split frame: channel 1 at 1811
    EXPECT_EQ(frames[1], (bytes_t{0xAB, 0x80, 0x07, 0x00, 0x02, 0x08, 0x20, 0x80, 0x00, 0x2D}));

    m = mark();
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
    EXPECT_TRUE(wait_log("CRSF forward thread stopped (rx=" + std::to_string(n + 2) + " fwd=" +
                             std::to_string(n + 2) + " crc_err=1)",
                         m));
    EXPECT_TRUE(wait_log("ESP82 daemon stopped.", m));
}

TEST_F(Esp82, SdCardUpdatesAndTheRefusedOnes)
{
    mkdir(OTA_DIR, 0755);
    size_t m = mark();
    pid_t d = start_daemon(m);
    ASSERT_GT(d, 0);
    ASSERT_TRUE(wait_log("ESP OTA: Watching for trigger: " TRIGGER, m));

    // A good image: flashed, done file, trigger gone, forwarding back, item 29 untouched.
    std::string img = image(2051);
    tk_write_file(CARD_IMAGE, img);
    m = mark();
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(wait_log("ESP OTA: Trigger detected, OTA starting...", m));
    EXPECT_TRUE(wait_log("ESP OTA: === OTA SUCCESS ===", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_done", "OTA SUCCESS\n"));
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));
    EXPECT_TRUE(tk_read_file(FLASHED) == padded(img)) << "flashed bytes differ";
    EXPECT_EQ(stored_version(), "1.10");
    std::string ota_log = tk_read_file(OTA_DIR "/esp_ota_log.txt");
    EXPECT_NE(ota_log.find("=== ESP OTA START === device=/dev/ttyS6 firmware=" CARD_IMAGE "\n\n"), std::string::npos);
    EXPECT_NE(ota_log.find("ESP OTA: 100% (3/3 blocks)\n\n"), std::string::npos);
    EXPECT_TRUE(wait_log("CRSF thread started: /dev/ttyS6 -> UART4 (compressed)", m));
    size_t from = tk_read_file(K4X7_LOG).size();
    ASSERT_TRUE(board_ok("esp rc 1811"));
    EXPECT_TRUE(wait_frames(from, 1));

    // Refused without touching the chip: an image without the ESP magic.
    std::string state = tk_board("esp state");
    std::string syncs = state.substr(state.find("syncs="));
    unlink(OTA_DIR "/esp_ota_fail");
    tk_write_file(CARD_IMAGE, image(2051, 0x00));
    m = mark();
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(wait_log("is not an ESP image (first byte 0x00, expected 0xE9), refused", m));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_fail", "OTA FAILED\n"));
    EXPECT_FALSE(tk_wait_path(OTA_DIR "/esp_ota_done", true, 0)); // the earlier success is not left to contradict it
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));
    state = tk_board("esp state");
    EXPECT_EQ(state.substr(state.find("syncs=")), syncs);

    // Refused after the sync, before anything is erased: one byte too many.
    unlink(OTA_DIR "/esp_ota_fail");
    tk_write_file(CARD_IMAGE, image(1048577));
    size_t sim_from = tk_read_file(SIM_LOG).size();
    m = mark();
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(wait_log("ESP OTA: Invalid firmware size: 1048577", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_fail", "OTA FAILED\n"));
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));
    EXPECT_EQ(tk_read_file(SIM_LOG).find("FLASH_BEGIN", sim_from), std::string::npos);
    EXPECT_NE(tk_read_file(SIM_LOG).find("SYNC", sim_from), std::string::npos);

    // A trigger without an image is only removed.
    unlink(CARD_IMAGE);
    m = mark();
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(wait_log("ESP OTA: Firmware not found: " CARD_IMAGE, m));
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));

    // A card that cannot delete the trigger: acted on once, then left alone until it changes.
    tk_write_file(CARD_IMAGE, image(100, 0x12));
    tk_write_file(TRIGGER, "");
    ASSERT_EQ(mount(OTA_DIR, OTA_DIR, nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, OTA_DIR, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    m = mark();
    EXPECT_TRUE(wait_log("ESP OTA: cannot delete trigger " TRIGGER ": Read-only file system; ignoring it until it changes", m));
    usleep(1200 * 1000); // six monitor passes
    EXPECT_EQ(count_of(tk_read_file(MESSAGES).substr(m), "is not an ESP image"), 1u);
    ASSERT_EQ(umount2(OTA_DIR, 0), 0);
    tk_write_file(TRIGGER, "again"); // a changed trigger is a new request
    m = mark();
    EXPECT_TRUE(wait_log("is not an ESP image", m));
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));

    // A loader that fails mid-way: fail file, and forwarding resumes.
    ASSERT_TRUE(board_ok("esp loader fail data"));
    tk_write_file(CARD_IMAGE, image(5000));
    unlink(OTA_DIR "/esp_ota_fail");
    m = mark();
    tk_write_file(TRIGGER, "");
    EXPECT_TRUE(wait_log("ESP OTA: FLASH_DATA seq=0 failed", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_fail", "OTA FAILED\n"));
    EXPECT_TRUE(wait_log("CRSF thread started", m));
    ASSERT_TRUE(board_ok("esp loader ok"));
    from = tk_read_file(K4X7_LOG).size();
    ASSERT_TRUE(board_ok("esp rc 172"));
    EXPECT_TRUE(wait_frames(from, 1));
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
}

TEST_F(Esp82, AnImageCutDuringTheUpdateOrNotAFileIsNeverASuccess)
{
    // The image is cut to 1500 bytes while the loader erases for 5000: the second block
    // comes short, so the update fails there and nothing more is flashed.
    size_t m, sim_from;
    pid_t d = start_held_card_update(image(5000), "begin", 2, &m, &sim_from);
    ASSERT_GT(d, 0);
    ASSERT_EQ(truncate(CARD_IMAGE, 1500), 0);
    ASSERT_TRUE(board_ok("esp loader ok")); // the held FLASH_BEGIN reply goes out
    EXPECT_TRUE(wait_log("ESP OTA: FLASH_DATA seq=1 failed", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(wait_log("ESP OTA: === OTA FAILED ===", m, UPDATE_WAIT_MS));
    EXPECT_TRUE(tk_wait_equal(OTA_DIR "/esp_ota_fail", "OTA FAILED\n"));
    EXPECT_NE(access(OTA_DIR "/esp_ota_done", F_OK), 0);
    EXPECT_TRUE(tk_wait_path(TRIGGER, false));
    EXPECT_EQ(tk_read_file(CARD_IMAGE), image(5000).substr(0, 1500)) << "the image is left in place";
    EXPECT_EQ(tk_read_file(SIM_LOG).find("FLASH_END", sim_from), std::string::npos);
    EXPECT_EQ(tk_read_file(FLASHED).size(), 1024u);
    EXPECT_TRUE(wait_log("CRSF thread started", m));

    // A folder or a FIFO named like the image is no image: only the trigger goes, the chip
    // is not touched.
    unlink(CARD_IMAGE);
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "FIFO");
        unlink(OTA_DIR "/esp_ota_fail");
        ASSERT_EQ(folder ? mkdir(CARD_IMAGE, 0755) : mkfifo(CARD_IMAGE, 0644), 0);
        std::string state = tk_board("esp state");
        std::string syncs = state.substr(state.find("syncs="));
        m = mark();
        tk_write_file(TRIGGER, "");
        EXPECT_TRUE(wait_log("ESP OTA: Firmware not found: " CARD_IMAGE, m));
        EXPECT_TRUE(tk_wait_path(TRIGGER, false));
        state = tk_board("esp state");
        EXPECT_EQ(state.substr(state.find("syncs=")), syncs);
        EXPECT_NE(access(OTA_DIR "/esp_ota_done", F_OK), 0);
        EXPECT_EQ(tk_read_file(MESSAGES).find("OTA SUCCESS", m), std::string::npos);
        EXPECT_EQ(remove(CARD_IMAGE), 0);
    }
    EXPECT_EQ(tk_exit_code(tk_stop(d)), 0);
}

TEST_F(Esp82, TestModeSyncsWithTheLoader)
{
    std::string out;
    EXPECT_EQ(tk_sh("vq_esp82_daemon -h", &out), 0);
    EXPECT_NE(out.find("  -c <dev>   CRSF input UART6  (default: /dev/ttyS6)\n"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(tk_sh("vq_esp82_daemon -x", &out), 1);

    // A -c path longer than the 63 characters kept is refused: cut, it would name
    // another device, here the radio bridge's own line.
    const std::string cut = "/tmp/" + std::string(58, 'c');
    ASSERT_EQ(cut.size(), 63u);
    ASSERT_EQ(symlink("/dev/ttyS6", cut.c_str()), 0);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"vq_esp82_daemon", "-c", cut + "6"},
                                                  std::vector<std::string>{"vq_esp82_daemon", "-t", "-c", cut + "6"}}) {
        SCOPED_TRACE(args[1]);
        unlink(DAEMON_OUT);
        size_t m = mark();
        pid_t p = tk_start(args, DAEMON_OUT);
        int status = tk_wait_exit(p);
        if (status < 0)
            status = tk_stop(p, SIGKILL);
        EXPECT_EQ(tk_exit_code(status), 1);
        EXPECT_EQ(tk_read_file(DAEMON_OUT), "vq_esp82_daemon: device path too long: " + cut + "6\n");
        EXPECT_EQ(tk_read_file(MESSAGES).find(cut, m), std::string::npos);
    }
    unlink(cut.c_str());

    // The board's help names every behaviour of the loader.
    EXPECT_NE(tk_board("help").find("\n  esp state | esp rc [CH1..CH16] | esp sweep N | esp garbage|badcrc|other|split | "
                                    "esp loader ok|silent|split|fail|hold sync|begin|data|end\n"),
              std::string::npos)
        << tk_board("help");

    // Replies that arrive in pieces are put together.
    ASSERT_TRUE(board_ok("esp loader split"));
    size_t m = mark();
    pid_t t = tk_start({"vq_esp82_daemon", "-t"}, DAEMON_OUT);
    EXPECT_EQ(tk_exit_code(tk_wait_exit(t, UPDATE_WAIT_MS)), 0);
    EXPECT_TRUE(wait_log("UART: /dev/ttyS6 @ 115200 (will stay at this baud)", m));
    EXPECT_TRUE(wait_log("TEST: *** SYNC SUCCESS! ESP bootloader is responding ***", m));
    EXPECT_TRUE(wait_log("=== TEST DONE (result=0) ===", m));
    EXPECT_NE(tk_board("esp state").find("mode=firmware"), std::string::npos);

    ASSERT_TRUE(board_ok("esp loader silent"));
    m = mark();
    t = tk_start({"vq_esp82_daemon", "-t"}, DAEMON_OUT);
    EXPECT_EQ(tk_exit_code(tk_wait_exit(t, 2 * UPDATE_WAIT_MS)), 255);
    EXPECT_TRUE(wait_log("ESP OTA: Sync failed after 20 attempts", m));
    EXPECT_TRUE(wait_log("=== TEST DONE (result=-1) ===", m));
    ASSERT_TRUE(board_ok("esp loader ok"));
}
