// hud_app in the board with the real vq_devctl, the simulated K4X7 module, the SD card
// and the panels: the overlay origin restored, the link in /vq_osd_data and on the
// panels, "rec_on" showing the REC indicator, a card mounted, a clean stop; the signal
// bars only while the link is up, from power-on; the bitrate whole while the latency
// widget is hidden (device control faked for a bitrate of 999); without /dev/fb0 the
// program runs blind with its FIFO and /vq_osd_data. And the framebuffer back-end's
// flush of areas wider than the row buffer or the line.
#include "devctl_client.h"
#include "fake_server.h"
#include "fb_disp.h"
#include "lv_test.h"
#include "osd_shm.h"
#include "testkit.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#define OUT "/var/log/hud_app.out"
#define ICONS "/oem/usr/share/hud_app/"
#define FIFO "/tmp/osd_cmd"
#define FB "/dev/fb0"
#define FPGA "/sys/bus/spi/devices/spi0.0/"
#define PANEL_X 560
#define PANEL_Y 900
#define STRIP_X 78 // the container's x on the 800 x 80 screen

namespace {
// A solid, opaque w x h icon of colour rgb.
void icon(const std::string &name, uint32_t rgb, int size = 32)
{
    std::vector<uint8_t> px((size_t)size * size * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = (uint8_t)(rgb >> 16);
        px[i + 1] = (uint8_t)(rgb >> 8);
        px[i + 2] = (uint8_t)rgb;
        px[i + 3] = 0xFF;
    }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = img.height = (png_uint_32)size;
    img.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&img, (ICONS + name).c_str(), 0, px.data(), 0, nullptr)) << name;
}

uint8_t fb_byte(int x, int y)
{
    uint8_t b = 0;
    int fd = open(FB, O_RDONLY);
    if (fd >= 0) {
        if (pread(fd, &b, 1, (off_t)y * 800 + x) != 1)
            b = 0;
        close(fd);
    }
    return b;
}

// Waits until the framebuffer byte at (x, y) of the strip's container is want.
bool wait_fb(int x, int y, uint8_t want)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 20) {
        if (fb_byte(STRIP_X + x, y) == want)
            return true;
        usleep(20 * 1000);
    }
    return false;
}

// The left panel's pixel (0xRRGGBB) in a snapshot.
uint32_t panel_px(int x, int y)
{
    std::string reply = tk_board("snapshot /tmp/panel.png");
    EXPECT_EQ(reply.rfind("OK", 0), 0u) << reply;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, "/tmp/panel.png"))
        return 0xFFFFFFFFu;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr);
    const uint8_t *p = &rgb[((size_t)y * img.width + x) * 3];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}

void flush_ready(lv_disp_drv_t *drv, const lv_area_t *, lv_color_t *) { lv_disp_flush_ready(drv); }

// Draws text as the strip's white labels are drawn, at (x, y) of the container, on a
// transparent screen of our own, and waits until /dev/fb0 holds the same bytes in the
// label's box (its first rows rows).
bool wait_label(const char *text, const lv_font_t *font, int x, int y, int rows)
{
    static std::vector<lv_color_t> buf(800 * 80);
    lv_disp_draw_buf_t draw_buf;
    lv_disp_drv_t drv;
    lv_init();
    lv_disp_draw_buf_init(&draw_buf, buf.data(), nullptr, 800 * 80);
    lv_disp_drv_init(&drv);
    drv.hor_res = 800;
    drv.ver_res = 80;
    drv.screen_transp = 1;
    drv.draw_buf = &draw_buf;
    drv.flush_cb = flush_ready;
    lv_disp_drv_register(&drv);
    lv_obj_set_style_bg_opa(lv_scr_act(), LV_OPA_TRANSP, 0);
    lv_obj_t *label = lv_label_create(lv_scr_act());
    lv_label_set_text(label, text);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_pos(label, STRIP_X + x, y);
    lv_test_frame_capture(true);
    lv_refr_now(nullptr);
    lv_obj_update_layout(label);
    int w = lv_obj_get_width(label);
    std::vector<uint8_t> want;
    int lit = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < w; c++) {
            want.push_back(fb_disp_pixel(lv_test_frame_px(STRIP_X + x + c, y + r).full));
            lit += want.back() != 0;
        }
    lv_test_frame_capture(false);
    lv_deinit();
    if (w <= 0 || lit == 0)
        return false;
    std::vector<uint8_t> got(want.size());
    for (int waited = 0; waited < TK_WAIT_MS; waited += 50) {
        int fd = open(FB, O_RDONLY);
        for (int r = 0; r < rows && fd >= 0; r++)
            if (pread(fd, &got[(size_t)r * w], (size_t)w, (off_t)(y + r) * 800 + STRIP_X + x) != w)
                break;
        if (fd >= 0)
            close(fd);
        if (got == want)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// One command line to the overlay's FIFO, whole.
bool send_command(const char *line)
{
    int fd = open(FIFO, O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ssize_t n = write(fd, line, strlen(line));
    close(fd);
    return n == (ssize_t)strlen(line);
}

bool wait_osd_record(vq_osd_shm_t *out)
{
    for (int waited = 0; waited < 2 * TK_WAIT_MS; waited += 100) {
        const vq_osd_shm_t *shm = vq_osd_shm_open_reader();
        int ok = shm ? vq_osd_shm_read(shm, vq_osd_now_ms(), out) : -1;
        if (shm)
            munmap((void *)shm, VQ_OSD_SHM_SIZE);
        if (ok == 0 && out->link == 1)
            return true;
        usleep(100 * 1000);
    }
    return false;
}
}

TEST(FbDispFlush, WideAreasAndAreasPastTheLineKeepTheirRows)
{
    lv_init();
    ASSERT_EQ(fb_disp_register(0), 0);
    lv_disp_drv_t *drv = lv_disp_get_default()->driver;
    int fd = open(FB, O_RDWR);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> zero(800 * 80, 0), fb(800 * 80);
    ASSERT_EQ(pwrite(fd, zero.data(), zero.size(), 0), (ssize_t)zero.size());

    // 1000 x 2: each row starts with its own first pixel; 800 bytes per row, no skew.
    std::vector<lv_color_t> px(1000 * 2);
    for (size_t i = 0; i < px.size(); i++)
        px[i].full = i < 1000 ? 0xFFFF0000u : 0xFF00FF00u; // row 0 red, row 1 green
    lv_area_t wide = {0, 10, 999, 11};
    fb_disp_flush(drv, &wide, px.data());
    // 200 x 1 from x 700: the last 100 pixels would reach into the next line.
    std::vector<lv_color_t> blue(200);
    for (auto &c : blue)
        c.full = 0xFF0000FFu;
    lv_area_t past = {700, 20, 899, 20};
    fb_disp_flush(drv, &past, blue.data());

    ASSERT_EQ(pread(fd, fb.data(), fb.size(), 0), (ssize_t)fb.size());
    close(fd);
    for (int x : {0, 799}) {
        EXPECT_EQ(fb[10 * 800 + x], 0xC3) << x;
        EXPECT_EQ(fb[11 * 800 + x], 0x33) << x;
    }
    EXPECT_EQ(fb[12 * 800], 0x00);
    EXPECT_EQ(fb[20 * 800 + 699], 0x00);
    EXPECT_EQ(fb[20 * 800 + 700], 0x0F);
    EXPECT_EQ(fb[20 * 800 + 799], 0x0F);
    EXPECT_EQ(fb[21 * 800], 0x00);
    lv_deinit();
    fb_disp_release();
}

static bool wait_card_mounted(bool mounted)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 100) {
        if ((tk_read_file("/proc/mounts").find(" /mnt/sdcard ") != std::string::npos) == mounted)
            return true;
        usleep(100 * 1000);
    }
    return false;
}

TEST(HudApp, LinkRecordingAndCardOnTheBoard)
{
    icon("ic_link.png", 0xFF0000);
    icon("ic_recording.png", 0x00FF00);
    for (int level = 0; level <= 4; level++)
        icon("ic_signal_" + std::to_string(level) + ".png", 0x0000FF);
    unlink(ICONS "ic_mask.png"); // one icon missing: drawn as the grey square
    ASSERT_EQ(tk_write_file(FPGA "osd_pos_x", "0\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA "osd_out1_enable", "1\n"), 0);
    ASSERT_EQ(tk_write_file("/sys/class/graphics/fb0/force_flush", "0\n"), 0);

    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    pid_t sd = tk_start({"sd_sim"}, "/var/log/sd_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_devctl.sock"));

    pid_t hud = tk_start({"hud_app"}, OUT);
    ASSERT_GT(hud, 0);
    ASSERT_TRUE(tk_wait_text(OUT, "[OSD] Running... (Ctrl+C to exit)\n"));
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] overlay origin restored to (560, 900) (was 0, 900)\n"));
    EXPECT_EQ(tk_read_file(FPGA "osd_pos_x"), "560\n");
    EXPECT_TRUE(tk_wait_text(OUT, "fb_disp: /dev/fb0 800x80 8bpp line_length=800\n"));
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] battery ADC=iio:device0 scale=1.758 mV/raw divider=21.0\n"));
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] battery detected: 2S (boot=7.79V, fallback=3S)\n"));
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] WARN: icon missing: P:/oem/usr/share/hud_app/ic_mask.png\n"));

    // The module's answer in the shared memory and the link icons on the panel.
    vq_osd_shm_t rec{};
    ASSERT_TRUE(wait_osd_record(&rec));
    EXPECT_EQ(rec.bitrate, 4877u);
    EXPECT_EQ(rec.distance, 4362u);
    EXPECT_EQ(rec.channel, 5);
    EXPECT_EQ(rec.signal_level, 4);
    EXPECT_EQ(rec.air_temp, 42);
    EXPECT_EQ(rec.ground_temp, 35);
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD_SIG] link=1 signal_level=4 -> sig_4\n"));
    ASSERT_TRUE(wait_fb(154 + 5, 4 + 5, 0xC3)) << "link icon";
    ASSERT_TRUE(wait_fb(78 + 5, 30 + 5, 0x0F)) << "signal icon";
    EXPECT_EQ(panel_px(PANEL_X + STRIP_X + 154 + 5, PANEL_Y + 4 + 5), 0xFF0000u);
    EXPECT_TRUE(wait_label("CH5", &lv_font_montserrat_22, 86, 8, 22)) << "channel label";
    EXPECT_TRUE(wait_label("4Mbps", &lv_font_montserrat_22, 154, 46, 24)) << "bitrate label";
    EXPECT_TRUE(wait_label("4362m", &lv_font_montserrat_22, 321, 46, 24)) << "distance label";

    // The settings file hides the distance; the FIFO shows it until the next read.
    ASSERT_EQ(tk_write_file("/userdata/visor_menu_settings.json",
                            "{\n  \"osd_latency\": true,\n  \"osd_distance\": false,\n  \"auto_record\": false\n}\n"),
              0);
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] show_distance -> 0\n"));
    EXPECT_TRUE(wait_fb(321 + 10, 46 + 10, 0x00)) << "distance label hidden";
    EXPECT_EQ(panel_px(PANEL_X + STRIP_X + 78 + 5, PANEL_Y + 30 + 5), 0x0000FFu);

    // "rec_on": the forced refresh and the blinking indicator.
    EXPECT_EQ(fb_byte(STRIP_X + 550 + 5, 10 + 5), 0x00);
    ASSERT_TRUE(send_command("rec_on\n"));
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] Recording ON (force refresh)\n"));
    EXPECT_TRUE(tk_wait_equal("/sys/class/graphics/fb0/force_flush", "1\n"));
    EXPECT_TRUE(wait_fb(550 + 5, 10 + 5, 0x33)) << "REC icon";

    // A card inserted is mounted. A pulled card's mount stays behind: it is detached, so
    // that the next card inserted is mounted in its place.
    ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
    EXPECT_TRUE(wait_card_mounted(true));
    ASSERT_EQ(tk_board("sd remove").rfind("OK", 0), 0u);
    EXPECT_TRUE(wait_card_mounted(false)) << "the pulled card's mount stayed";
    ASSERT_EQ(tk_board("sd insert").rfind("OK", 0), 0u);
    EXPECT_TRUE(wait_card_mounted(true)) << "the card inserted again was not mounted";

    EXPECT_EQ(tk_exit_code(tk_stop(hud, SIGTERM)), 0);
    EXPECT_TRUE(tk_wait_text(OUT, "[OSD] Exit\n"));
    EXPECT_NE(access(FIFO, F_OK), 0);
    tk_stop(devctl);
    tk_stop(sd);
    tk_stop(sim);
    tk_stop(panel);
}

// Goggles on before the drone: with no device control ("NC") and with the module
// answering while the link is down ("CH5", "0Kbps"), no signal bars are drawn; they come
// with the link and go when it is lost.
TEST(HudApp, SignalBarsOnlyWhileTheLinkIsUp)
{
    for (int level = 0; level <= 4; level++)
        icon("ic_signal_" + std::to_string(level) + ".png", 0x0000FF);
    ASSERT_EQ(tk_write_file(FPGA "osd_out1_enable", "1\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA "osd_out3_enable", "1\n"), 0);
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));
    const int bars_x = 78 + 16, bars_y = 30 + 16; // inside the signal icon
    const int panel_x = PANEL_X + STRIP_X + bars_x, panel_y = PANEL_Y + bars_y;

    pid_t hud = tk_start({"hud_app"}, OUT ".nc");
    ASSERT_GT(hud, 0);
    ASSERT_TRUE(tk_wait_text(OUT ".nc", "[OSD] Running... (Ctrl+C to exit)\n"));
    ASSERT_TRUE(wait_label("NC", &lv_font_montserrat_24, 86, 8, 20)) << "NC label"; // above the icon
    EXPECT_EQ(fb_byte(STRIP_X + bars_x, bars_y), 0x00) << "signal bars next to NC";
    EXPECT_NE(panel_px(panel_x, panel_y), 0x0000FFu);
    EXPECT_EQ(tk_board("snapshot /tmp/osd_nc.png").rfind("OK", 0), 0u);
    EXPECT_EQ(tk_exit_code(tk_stop(hud, SIGTERM)), 0);

    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    ASSERT_TRUE(tk_wait_path("/board/.frame/link.sock"));
    ASSERT_EQ(tk_board("link down").rfind("OK", 0), 0u);
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_devctl.sock"));
    hud = tk_start({"hud_app"}, OUT ".link");
    ASSERT_GT(hud, 0);
    ASSERT_TRUE(tk_wait_text(OUT ".link", "[OSD_SIG] link_status=0 -> sig_0\n"));
    ASSERT_TRUE(wait_label("CH5", &lv_font_montserrat_22, 86, 8, 22)) << "channel label";
    ASSERT_TRUE(wait_label("0Kbps", &lv_font_montserrat_22, 154, 46, 24)) << "bitrate label";
    EXPECT_EQ(fb_byte(STRIP_X + bars_x, bars_y), 0x00) << "signal bars while the link is down";
    EXPECT_NE(panel_px(panel_x, panel_y), 0x0000FFu);
    EXPECT_EQ(tk_board("snapshot /tmp/osd_link_down.png").rfind("OK", 0), 0u);

    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    EXPECT_TRUE(tk_wait_text(OUT ".link", "[OSD_SIG] link=1 signal_level=4 -> sig_4\n"));
    EXPECT_TRUE(wait_fb(bars_x, bars_y, 0x0F)) << "signal bars with the link up";
    EXPECT_EQ(panel_px(panel_x, panel_y), 0x0000FFu);
    EXPECT_EQ(tk_board("snapshot /tmp/osd_link_up.png").rfind("OK", 0), 0u);

    size_t seen = tk_read_file(OUT ".link").size();
    ASSERT_EQ(tk_board("link down").rfind("OK", 0), 0u);
    EXPECT_TRUE(tk_wait_text(OUT ".link", "[OSD_SIG] link_status=0 -> sig_0\n", TK_WAIT_MS, seen));
    EXPECT_TRUE(wait_fb(bars_x, bars_y, 0x00)) << "signal bars after the link was lost";
    EXPECT_NE(panel_px(panel_x, panel_y), 0x0000FFu);

    EXPECT_EQ(tk_exit_code(tk_stop(hud, SIGTERM)), 0);
    EXPECT_TRUE(tk_wait_text(OUT ".link", "[OSD] Exit\n"));
    tk_stop(devctl);
    tk_stop(sim);
    tk_stop(panel);
}

// The latency widget switched off in the settings: "999Kbps" drawn whole in its room;
// switched on again from the FIFO (as the menu's OSD page does), it ends in dots before
// the latency.
TEST(HudApp, BitrateWholeWhileTheLatencyIsHidden)
{
    if (!lv_test_montserrat_installed())
        GTEST_SKIP() << "Montserrat is not installed (scripts/setup): 999Kbps fits beside the latency in "
                     << lv_test_builtin_family();
    // Device control's answer to event 16: result 0, then bitrate 999 kbit/s (E7 03 00 00),
    // distance 4362 m (0A 11), channel 5, link 1, level 4, 42 and 35 degrees.
    const uint8_t reply[DEVCTL_RESPONSE_SIZE] = {0, 0, 0, 0, 0xE7, 0x03, 0, 0, 0x0A, 0x11, 5, 1, 4, 42, 35};
    fake_server_t devctl;
    ASSERT_EQ(fake_server_start(&devctl, DEVCTL_SOCK_PATH, DEVCTL_REQUEST_SIZE), 0);
    fake_server_set_reply(&devctl, reply, sizeof reply);
    const char *settings = "/userdata/visor_menu_settings.json";
    ASSERT_EQ(tk_write_file(settings, "{\n  \"osd_latency\": false,\n  \"osd_distance\": true\n}\n"), 0);
    ASSERT_EQ(tk_write_file(FPGA "osd_out1_enable", "1\n"), 0);
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));

    pid_t hud = tk_start({"hud_app"}, OUT ".bitrate");
    ASSERT_GT(hud, 0);
    ASSERT_TRUE(tk_wait_text(OUT ".bitrate", "[OSD] show_delay -> 0\n"));
    EXPECT_TRUE(wait_label("999Kbps", &lv_font_montserrat_22, 154, 46, 24)) << "bitrate cut";
    EXPECT_EQ(tk_board("snapshot /tmp/osd_latency_hidden.png").rfind("OK", 0), 0u);

    ASSERT_EQ(tk_write_file(settings, "{\n  \"osd_latency\": true,\n  \"osd_distance\": true\n}\n"), 0);
    ASSERT_TRUE(send_command("show_delay 1\n"));
    EXPECT_TRUE(tk_wait_text(OUT ".bitrate", "[OSD] show_delay -> 1 (fifo)\n"));
    EXPECT_TRUE(wait_label("999K...", &lv_font_montserrat_22, 154, 46, 24)) << "bitrate beside the latency";
    EXPECT_TRUE(wait_label("0ms", &lv_font_montserrat_22, 250, 46, 24)) << "latency label";
    EXPECT_EQ(tk_board("snapshot /tmp/osd_latency_shown.png").rfind("OK", 0), 0u);

    EXPECT_EQ(tk_exit_code(tk_stop(hud, SIGTERM)), 0);
    EXPECT_TRUE(tk_wait_text(OUT ".bitrate", "[OSD] Exit\n"));
    fake_server_stop(&devctl);
    tk_stop(panel);
}

TEST(HudApp, RunsBlindWithoutAFramebuffer)
{
    // /dev/fb0 is gone: nothing is drawn, but the FIFO and /vq_osd_data still work.
    struct Away {
        Away() { rename(FB, FB ".away"); }
        ~Away() { rename(FB ".away", FB); }
    } away;
    ASSERT_NE(access(FB, F_OK), 0);
    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    ASSERT_TRUE(tk_wait_path("/board/.frame/link.sock"));
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_devctl.sock"));

    // A new segment under a strict umask still opens for readers of other users.
    shm_unlink(VQ_OSD_SHM_NAME);
    mode_t mask = umask(077);
    pid_t hud = tk_start({"hud_app"}, OUT ".blind");
    umask(mask);
    ASSERT_GT(hud, 0);
    ASSERT_TRUE(tk_wait_text(OUT ".blind", "[OSD] display FB_DISP failed; nothing will be drawn\n"));
    ASSERT_TRUE(tk_wait_text(OUT ".blind", "[OSD] Running... (Ctrl+C to exit)\n"));
    ASSERT_TRUE(send_command("rec_on\n"));
    EXPECT_TRUE(tk_wait_text(OUT ".blind", "[OSD] Recording ON (force refresh)\n"));
    vq_osd_shm_t rec{};
    EXPECT_TRUE(wait_osd_record(&rec));
    EXPECT_EQ(rec.channel, 5);
    struct stat st;
    ASSERT_EQ(stat("/dev/shm" VQ_OSD_SHM_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(tk_exit_code(tk_stop(hud, SIGTERM)), 0);
    EXPECT_TRUE(tk_wait_text(OUT ".blind", "[OSD] Exit\n"));
    EXPECT_NE(access(FB, F_OK), 0);
    tk_stop(devctl);
    tk_stop(sim);
}

TEST(HudApp, ASettingsFifoIsNoSettingsFile)
{
    // A FIFO where the settings file belongs: the overlay does not wait on it, keeps its
    // flags and takes its commands.
    const char *settings = "/userdata/visor_menu_settings.json";
    unlink(settings);
    ASSERT_EQ(mkfifo(settings, 0644), 0);
    pid_t hud = tk_start({"hud_app"}, OUT ".fifo");
    ASSERT_GT(hud, 0);
    ASSERT_TRUE(tk_wait_text(OUT ".fifo", "[OSD] Running... (Ctrl+C to exit)\n"));
    ASSERT_TRUE(send_command("rec_on\n"));
    EXPECT_TRUE(tk_wait_text(OUT ".fifo", "[OSD] Recording ON (force refresh)\n"));
    EXPECT_EQ(tk_read_file(OUT ".fifo").find("[OSD] show_"), std::string::npos);
    EXPECT_EQ(tk_exit_code(tk_stop(hud, SIGTERM)), 0);
    unlink(settings);
}
