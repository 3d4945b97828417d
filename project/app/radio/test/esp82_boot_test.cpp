// The start-up update of the radio module on a whole board started as the boot script
// starts it: the watchdog starts the radio daemon and the menu in the same pass, and the
// menu's power request for the module (remote on or off) comes while the daemon puts
// the chip into its loader. Every boot flashes the newer installed image.
#include "vendor_storage.h"

#include "testkit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char MESSAGES[] = "/var/log/messages";
const char MENU_LOG[] = "/userdata/visor_menu.log";
const char SIM_LOG[] = "/var/log/esp8285_sim.log";
const char FLASHED[] = "/var/log/esp8285_flash.bin";
const char FW_DIR[] = "/oem/usr/share/esp8285";
const char SETTINGS[] = "/userdata/visor_menu_settings.json";

// An update that fails spends 20 SYNC attempts of a second each, and the boot starts a
// dozen programs.
const int BOOT_WAIT_MS = 120000;

std::string image(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i % 7 == 3 ? 0xC0 : (uint8_t)(i * 13 + 1));
    s[0] = (char)0xE9;
    return s;
}

std::string stored_version()
{
    char ver[32] = "";
    return vq_vendor_read_esp82_ver(ver, sizeof ver) == 0 ? ver : "<none>";
}

} // namespace

TEST(Esp82Boot, EveryBootFlashesTheNewerInstalledImage)
{
    unsetenv("DISPLAY"); // the panels stay off-screen
    mkdir("/oem/usr/share", 0755);
    mkdir(FW_DIR, 0755);
    const std::string img = image(2500);
    ASSERT_EQ(tk_write_file(std::string(FW_DIR) + "/esp_rx_v2.0.bin", img), 0);
    std::string padded = img;
    padded.resize(3 * 1024, (char)0xFF);

    for (bool remote : {true, false})
        for (int boot_no = 1; boot_no <= 3; boot_no++) {
            SCOPED_TRACE(std::string("remote_enabled ") + (remote ? "true" : "false") + ", boot " +
                         std::to_string(boot_no));
            ASSERT_EQ(tk_write_file(SETTINGS, std::string("{\n  \"remote_enabled\": ") + (remote ? "true" : "false") +
                                                  "\n}\n"),
                      0);
            ASSERT_EQ(vq_vendor_write_esp82_ver("1.0"), 0);
            unlink(FLASHED);
            size_t from = tk_read_file(MESSAGES).size();
            size_t menu_from = tk_read_file(MENU_LOG).size();
            size_t sim_from = tk_read_file(SIM_LOG).size();
            tk_sh("rm -f /var/run/*.pid"); // a reboot leaves none behind

            pid_t boot = tk_start({VQ_BOOT_SCRIPT}, "/var/log/boot.out");
            ASSERT_GT(boot, 0);
            bool ended = tk_wait_text(MESSAGES, "ESP82 daemon running (PID ", BOOT_WAIT_MS, from);
            bool asked = tk_wait_text(MENU_LOG, std::string("[MAIN] Applied remote power: ") + (remote ? "on" : "off"),
                                      BOOT_WAIT_MS, menu_from);
            std::string log = tk_read_file(MESSAGES).substr(from);
            std::string sim = tk_read_file(SIM_LOG).substr(sim_from);
            EXPECT_EQ(tk_exit_code(tk_stop(boot, SIGTERM, 30000)), 0);

            EXPECT_TRUE(ended) << "the daemon never got past its start-up update";
            EXPECT_TRUE(asked) << "the menu never asked for the module's power";
            EXPECT_NE(log.find("ESP AutoOTA: upgrading 1.0 -> 2.0"), std::string::npos) << log;
            EXPECT_NE(log.find("ESP OTA: === OTA SUCCESS ==="), std::string::npos) << sim;
            EXPECT_NE(log.find("ESP AutoOTA: success, writing ver=2.0 to vendor storage"), std::string::npos);
            EXPECT_EQ(log.find("ESP AutoOTA: OTA failed"), std::string::npos);
            EXPECT_TRUE(tk_read_file(FLASHED) == padded) << "the module does not hold the image";
            EXPECT_EQ(stored_version(), "2.0");
        }
}
