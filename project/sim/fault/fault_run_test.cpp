// Fault run of the whole simulated goggles: the board and services as the boot script
// starts them, keys pressed and a recording running, then the faults a unit meets in
// the field one after the other: every watched service killed, the key daemon restarted
// under its subscribers, the card pulled mid-recording and put back, the video-link
// module silent, the menu killed while it saves. Afterwards everything runs and answers
// again, nothing stale is left and every closed recording is a playable MP4.
#include "testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The watchdog checks every 5 s and starts a service at most every 10 s.
const int RESTART_WAIT_MS = 40000;

const char *const WATCHED[] = {"vq_devctl",  "vq_esp82_daemon",  "vq_keyboard",
                               "vq_rgbled",  "vq_fpga_link_mon", "visor_menu_app"};
const char *const BOOT_STARTED[] = {"hud_app", "vq_htk_daemon", "pixel_shifter", "vq_rec_daemon"};

const char MENU_LOG[] = "/userdata/visor_menu.log";
const char REC_LOG[] = "/userdata/rec_debug.log";
const char SETTINGS[] = "/userdata/visor_menu_settings.json";

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

size_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

pid_t pid_file(const char *name)
{
    return (pid_t)atoi(tk_read_file(std::string("/var/run/") + name + ".pid").c_str());
}

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// First process whose /proc comm is exactly name; 0 when none.
pid_t find_process(const std::string &name)
{
    DIR *d = opendir("/proc");
    pid_t found = 0;
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        pid_t pid = (pid_t)atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string comm = tk_read_file("/proc/" + std::string(e->d_name) + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name.substr(0, 15)) {
            found = pid;
            break;
        }
    }
    if (d)
        closedir(d);
    return found;
}

// Waits until the watchdog has a live instance of name other than old.
bool wait_restarted(const char *name, pid_t old)
{
    for (int waited = 0; waited < RESTART_WAIT_MS; waited += 100) {
        pid_t now = pid_file(name);
        if (now > 0 && now != old && alive(now))
            return true;
        sleep_ms(100);
    }
    return false;
}

void press(const char *key, int ms = 150) { tk_board(std::string("press ") + key + " " + std::to_string(ms)); }

// Waits for needle in a log after byte offset from; the menu rotates its log when it
// starts, so a log shorter than from is searched from its beginning.
bool wait_log(const std::string &log, const std::string &needle, size_t from, int timeout_ms = TK_WAIT_MS)
{
    for (int waited = 0; waited < timeout_ms; waited += 500) {
        if (file_size(log) < from)
            from = 0;
        if (tk_wait_text(log, needle, 500, from))
            return true;
    }
    return false;
}

const char UI_LOCK[] = "/tmp/lvgl_ui_active";

// Presses key every 1.5 s until path exists (exists) or is gone (bounded).
bool press_until_path(const char *key, const char *path, bool exists)
{
    for (int i = 0; i < 20; i++) {
        if ((access(path, F_OK) == 0) == exists)
            return true;
        press(key, key[0] == 'R' ? 200 : 150);
        tk_wait_path(path, exists, 1500);
    }
    return (access(path, F_OK) == 0) == exists;
}

// The menu shows on OK and leaves on BACK; its UI lock exists while it is shown.
bool menu_show() { return press_until_path("OK", UI_LOCK, true); }
bool menu_hide() { return press_until_path("BACK", UI_LOCK, false); }

// Writes text into a FIFO once its reader is there (bounded), as the system's writers do.
bool fifo_write(const char *path, const std::string &text)
{
    for (int waited = 0; waited < TK_WAIT_MS; waited += 100) {
        int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
            close(fd);
            return ok;
        }
        sleep_ms(100);
    }
    return false;
}

// Exact-size request and reply over one unix connection, as the system's clients do.
bool ask_unix(const char *path, const void *req, size_t req_len, void *reply, size_t reply_len)
{
    int fd = tk_connect_unix(path, 5000);
    if (fd < 0)
        return false;
    bool ok = send(fd, req, req_len, MSG_NOSIGNAL) == (ssize_t)req_len &&
              tk_read_exact(fd, reply, reply_len, 5000) == reply_len;
    close(fd);
    return ok;
}

void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

int32_t get_le32(const uint8_t *p) { return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

// Device control: the link-status query (event 16); its result.
int devctl_link_query()
{
    uint8_t req[88] = {}, reply[68];
    put_le32(req, 0x56514443); // "VQDC"
    put_le32(req + 4, 16);
    return ask_unix("/tmp/vq_devctl.sock", req, sizeof req, reply, sizeof reply) ? get_le32(reply) : -1000;
}

// LED daemon: ping (operation 5); its result.
int rgbled_ping()
{
    uint8_t req[32] = {}, reply[36];
    put_le32(req, 0x5651524C); // "VQRL"
    put_le32(req + 4, 5);
    return ask_unix("/tmp/vq_rgbled.sock", req, sizeof req, reply, sizeof reply) ? get_le32(reply) : -1000;
}

// Key daemon: PING on the inject port, and a unix subscriber accepted.
bool keyboard_answers(std::string &reply)
{
    int fd = tk_connect_tcp(22345, 5000);
    if (fd < 0)
        return false;
    bool ok = send(fd, "PING\n", 5, MSG_NOSIGNAL) == 5 && tk_read_line(fd, reply, 5000);
    close(fd);
    int ufd = tk_connect_unix("/tmp/vq_keyboard.sock", 5000);
    if (ufd >= 0)
        close(ufd);
    return ok && ufd >= 0;
}

// Head tracker: a zero command byte gets no reply and the daemon closes the connection.
bool htk_answers()
{
    int fd = tk_connect_unix("/tmp/vq_htk.sock", 5000);
    if (fd < 0)
        return false;
    char zero = 0, byte;
    bool ok = send(fd, &zero, 1, MSG_NOSIGNAL) == 1 && tk_read_exact(fd, &byte, 1, 5000) == 0;
    close(fd);
    return ok;
}

// The recordings' acceptance rule: at least 65536 bytes, no "~" in the name, a "moov"
// box among the first 32 top-level boxes.
bool mp4_acceptable(const std::string &path, std::string &why)
{
    std::string data = tk_read_file(path);
    if (data.size() < 65536 || path.find('~') != std::string::npos) {
        why = "size " + std::to_string(data.size());
        return false;
    }
    const uint8_t *p = (const uint8_t *)data.data();
    uint64_t off = 0;
    for (int box = 0; box < 32 && off + 8 <= data.size(); box++) {
        uint64_t size = (uint64_t)p[off] << 24 | p[off + 1] << 16 | p[off + 2] << 8 | p[off + 3];
        std::string type(data, off + 4, 4);
        if (type == "moov")
            return true;
        if (size == 1 && off + 16 <= data.size()) {
            size = 0;
            for (int i = 0; i < 8; i++)
                size = size << 8 | p[off + 8 + i];
        }
        if (size < 8)
            break;
        off += size;
    }
    why = "no moov box";
    return false;
}

std::vector<std::string> recordings()
{
    std::vector<std::string> out;
    DIR *d = opendir("/mnt/sdcard/video");
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mp4") == 0)
            out.push_back("/mnt/sdcard/video/" + n);
    }
    if (d)
        closedir(d);
    return out;
}

// A recording's video frames as ffprobe decodes them (-1 on a decoding error).
int decoded_frames(const std::string &path)
{
    std::string out;
    int rc = tk_sh("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
                   "-of default=nokey=1:noprint_wrappers=1 '" + path + "' 2>&1",
                   &out);
    return rc == 0 && !out.empty() && isdigit((unsigned char)out[0]) ? atoi(out.c_str()) : -1;
}

// The value text of "key": in the settings file, as the menu writes it.
std::string settings_value(const std::string &text, const std::string &key)
{
    size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos)
        return "";
    at = text.find_first_not_of(' ', at + key.size() + 3);
    size_t end = text.find_first_of(",\n}", at);
    return text.substr(at, end - at);
}

// A settings file the menu wrote whole: one object with the seventeen keys.
bool settings_whole(const std::string &text)
{
    size_t keys = 0;
    for (size_t at = 0; (at = text.find("\":", at)) != std::string::npos; at++)
        keys++;
    return text.find('{') == 0 && text.find("}\n") == text.size() - 2 && keys == 17;
}

bool recording() { return access("/tmp/recording_active", F_OK) == 0; }

// A recording starts and stops on REC (the recorder debounces REC for 2 s).
bool start_recording()
{
    size_t from = file_size(REC_LOG);
    return press_until_path("REC", "/tmp/recording_active", true) && wait_log(REC_LOG, "file created", from);
}

bool stop_recording() { return press_until_path("REC", "/tmp/recording_active", false); }

} // namespace

TEST(FaultRun, GogglesRecoverFromEveryFault)
{
    unsetenv("DISPLAY"); // the panels stay off-screen
    pid_t boot = tk_start({VQ_BOOT_SCRIPT}, "/var/log/boot.out");
    ASSERT_GT(boot, 0);
    for (const char *name : WATCHED)
        ASSERT_TRUE(wait_restarted(name, 0)) << name << " never started";
    for (const char *sock : {"/tmp/vq_devctl.sock", "/tmp/vq_keyboard.sock", "/tmp/vq_rgbled.sock", "/tmp/vq_htk.sock"})
        ASSERT_TRUE(tk_wait_path(sock)) << sock;

    // The link comes up; the menu opens, moves and closes on keys; a recording runs.
    ASSERT_EQ(tk_board("link up").rfind("OK", 0), 0u);
    ASSERT_TRUE(tk_wait_equal("/tmp/vq_fpga_k4x7_present", "1\n"));
    ASSERT_TRUE(menu_show());
    press("RIGHT_DOWN");
    ASSERT_TRUE(menu_hide());
    ASSERT_TRUE(start_recording());

    // Each watched service killed in turn (the menu while it is shown, so its UI lock
    // stays behind); the watchdog starts it again.
    for (const char *name : WATCHED) {
        bool menu = strcmp(name, "visor_menu_app") == 0;
        bool keys = strcmp(name, "vq_keyboard") == 0;
        if (menu) {
            ASSERT_TRUE(menu_show());
        }
        pid_t old = pid_file(name);
        ASSERT_TRUE(alive(old)) << name;
        ASSERT_EQ(kill(old, SIGKILL), 0) << name;
        ASSERT_TRUE(wait_restarted(name, old)) << name << " not restarted";
        if (keys) {
            // The recorder and the menu were subscribed: both take keys again.
            ASSERT_TRUE(stop_recording());
            ASSERT_TRUE(menu_show());
            ASSERT_TRUE(menu_hide());
        }
        if (menu) {
            ASSERT_TRUE(tk_wait_path(UI_LOCK, false)) << "the restarted menu left the UI lock of the killed one";
        }
    }
    ASSERT_TRUE(start_recording());

    // The card pulled mid-recording ends the recording; once the overlay has seen the slot
    // empty and let go of the old mount, a new card is mounted and records again.
    size_t from = file_size(REC_LOG), log_from = file_size("/var/log/messages");
    ASSERT_EQ(tk_board("sd remove").rfind("OK", 0), 0u);
    ASSERT_TRUE(tk_wait_path("/tmp/recording_active", false));
    ASSERT_TRUE(wait_log(REC_LOG, "SD card lost", from));
    ASSERT_TRUE(wait_log("/var/log/messages", "SD card unmounted", log_from));
    log_from = file_size("/var/log/messages");
    std::string reply = tk_board("sd insert 512");
    ASSERT_EQ(reply.rfind("OK", 0), 0u) << reply;
    ASSERT_TRUE(wait_log("/var/log/messages", "SD card mounted at /mnt/sdcard", log_from));
    ASSERT_TRUE(start_recording());
    sleep_ms(3000); // a few seconds of video in the new card's recording
    ASSERT_TRUE(stop_recording());

    // The video-link module silent for 10 s; device control answers again afterwards.
    ASSERT_EQ(tk_board("link fault silent").rfind("OK", 0), 0u);
    sleep_ms(10000);
    ASSERT_EQ(tk_board("link fault none").rfind("OK", 0), 0u);
    int rc = -1;
    for (int i = 0; i < 75 && (rc = devctl_link_query()) != 0; i++)
        sleep_ms(200);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(tk_wait_equal("/tmp/vq_fpga_k4x7_reachable", "1\n"));

    // The menu killed while it saves a stream of setting changes: the file stays whole,
    // and the last change the next menu saves is what the file holds.
    pid_t menu = pid_file("visor_menu_app");
    ASSERT_TRUE(alive(menu));
    std::string tokens;
    for (int i = 0; i < 200; i++)
        tokens += i % 2 ? "LED_ON\n" : "LED_OFF\n";
    ASSERT_TRUE(fifo_write("/tmp/lvgl_input", tokens));
    sleep_ms(20);
    kill(menu, SIGKILL);
    EXPECT_TRUE(settings_whole(tk_read_file(SETTINGS))) << tk_read_file(SETTINGS);
    ASSERT_TRUE(wait_restarted("visor_menu_app", menu));
    std::string want = settings_value(tk_read_file(SETTINGS), "led_enabled") == "true" ? "false" : "true";
    ASSERT_TRUE(fifo_write("/tmp/lvgl_input", want == "true" ? "LED_ON\n" : "LED_OFF\n"));
    for (int i = 0; i < 150 && settings_value(tk_read_file(SETTINGS), "led_enabled") != want; i++)
        sleep_ms(100);

    // Afterwards: every service runs, every socket answers, nothing stale is left.
    for (const char *name : WATCHED)
        EXPECT_TRUE(alive(pid_file(name))) << name;
    for (const char *name : BOOT_STARTED)
        EXPECT_GT(find_process(name), 0) << name;
    EXPECT_EQ(devctl_link_query(), 0);
    EXPECT_EQ(rgbled_ping(), 0);
    std::string ping;
    EXPECT_TRUE(keyboard_answers(ping));
    EXPECT_EQ(ping.rfind("OK", 0), 0u) << ping;
    EXPECT_TRUE(htk_answers());
    EXPECT_FALSE(recording()) << "stale /tmp/recording_active";
    EXPECT_NE(access(UI_LOCK, F_OK), 0) << "stale UI lock with the menu hidden";
    for (const char *tmp : {"/tmp/vq_fpga_k4x7_present.tmp", "/tmp/vq_fpga_k4x7_reachable.tmp"})
        EXPECT_NE(access(tmp, F_OK), 0) << tmp;
    std::string settings = tk_read_file(SETTINGS);
    EXPECT_TRUE(settings_whole(settings)) << settings;
    EXPECT_EQ(settings_value(settings, "led_enabled"), want);

    std::vector<std::string> files = recordings();
    EXPECT_FALSE(files.empty());
    for (const std::string &f : files) {
        std::string why;
        EXPECT_TRUE(mp4_acceptable(f, why)) << f << ": " << why;
        EXPECT_GT(decoded_frames(f), 0) << f;
    }

    EXPECT_EQ(tk_exit_code(tk_stop(boot, SIGTERM, 30000)), 0);
}
