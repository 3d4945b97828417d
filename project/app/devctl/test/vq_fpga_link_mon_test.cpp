// Link monitor's loop on a fake clock and fake device-control answers: the markers it
// publishes and when, the one-time switch with and without the UI lock, and the
// marker files themselves against planted links.
#include "../src/vq_fpga_link_mon.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static struct {
    std::string script; // one poll each: U link up, D link down, F query failed
    size_t next;
    long long now_ms;
    bool ui_lock;
    int version_rc;
    int osd_rc;
    int marker_rc;
    std::vector<std::string> events; // "@ms what"
    std::vector<std::string> logs;
} fake;

static void fake_event(const std::string &what) { fake.events.push_back("@" + std::to_string(fake.now_ms) + " " + what); }

static int fake_query(uint8_t *link)
{
    char c = fake.next < fake.script.size() ? fake.script[fake.next] : 'D';
    fake.next++;
    if (c == 'F')
        return -1;
    *link = c == 'U' ? 1 : 0;
    return 0;
}

static int fake_version(uint8_t *air_fw, uint8_t *ground_fw, char air[11], char ground[11])
{
    if (fake.version_rc != 0)
        return fake.version_rc;
    *air_fw = 17;
    *ground_fw = 19;
    strcpy(air, "K4X7-AIR");
    strcpy(ground, "K4X7-GND");
    return 0;
}

static bool fake_ui_lock() { return fake.ui_lock; }

static int fake_osd(const char *text)
{
    if (fake.osd_rc != 0) {
        errno = ENOENT;
        return -1;
    }
    fake_event(std::string("osd_out1=") + text);
    return 0;
}

static int fake_marker(const char *path, int value)
{
    std::string name = strcmp(path, LINK_MON_PRESENT_MARKER) == 0 ? "present" : "reachable";
    fake_event(name + "=" + std::to_string(value));
    return fake.marker_rc;
}

static void fake_sleep(int ms) { fake.now_ms += ms; }
static void fake_log(int, const char *text) { fake.logs.push_back(text); }

static const link_mon_ops_t fake_ops = {fake_query, fake_version, fake_ui_lock, fake_osd,
                                        fake_marker, fake_sleep,  fake_log};

// Runs one pass per poll of script.
static void run(const std::string &script, bool ui_lock = false)
{
    fake.script = script;
    fake.next = 0;
    fake.now_ms = 0;
    fake.ui_lock = ui_lock;
    fake.version_rc = fake.osd_rc = fake.marker_rc = 0;
    fake.events.clear();
    fake.logs.clear();
    link_mon_start(&fake_ops);
    for (size_t i = 0; i < script.size(); i++)
        link_mon_pass();
}

static std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const auto &e : v)
        s += (s.empty() ? "" : ", ") + e;
    return s;
}

static bool logged(const std::string &text)
{
    for (const auto &l : fake.logs)
        if (l == text)
            return true;
    return false;
}

TEST(LinkMonLoop, MarkersAndSwitchOverPollSequences)
{
    // Each poll lasts 1000 ms; the switch waits 3000 ms before presence and the OSD write.
    struct {
        const char *what;
        const char *script;
        bool ui_lock;
        const char *events;
    } cases[] = {
        {"link down for ever", "DDDDDD", false, "@0 present=0, @0 reachable=1"},
        {"three ups switch once", "UUUUUU", false,
         "@0 present=0, @0 reachable=1, @5000 present=1, @5000 osd_out1=0\n"},
        {"a down restarts the count", "UUDUUUU", false,
         "@0 present=0, @0 reachable=1, @8000 present=1, @8000 osd_out1=0\n"},
        {"daemon never answers", "FFFFF", false, "@0 present=0"},
        {"daemon goes away and comes back", "DFFDD", false,
         "@0 present=0, @0 reachable=1, @1000 reachable=0, @3000 reachable=1"},
        {"a failure after answers counts as down", "UUFUUU", false,
         "@0 present=0, @0 reachable=1, @2000 reachable=0, @3000 reachable=1, @8000 present=1, @8000 osd_out1=0\n"},
        {"an answer after failures starts from zero", "FFUUU", false,
         "@0 present=0, @2000 reachable=1, @7000 present=1, @7000 osd_out1=0\n"},
        {"after the switch only reachability changes", "UUUDFUUUU", false,
         "@0 present=0, @0 reachable=1, @5000 present=1, @5000 osd_out1=0\n, @7000 reachable=0, @8000 reachable=1"},
        {"UI lock held: presence without the OSD write", "UUUU", true,
         "@0 present=0, @0 reachable=1, @5000 present=1"},
    };
    for (const auto &c : cases) {
        run(c.script, c.ui_lock);
        EXPECT_EQ(joined(fake.events), c.events) << c.what;
    }
}

TEST(LinkMonLoop, SwitchLogsVersionsAndFailures)
{
    run("UUU");
    EXPECT_TRUE(logged("[LINK] K4X7 detected, waiting 3s before switch"));
    EXPECT_TRUE(logged("[LINK] published K4X7 presence=1"));
    EXPECT_TRUE(logged("[LINK] " LINK_MON_OSD_OUT1 " = 0"));
    EXPECT_TRUE(logged("[LINK] K4X7 ground product='K4X7-GND' fw=19 (air='K4X7-AIR' fw=17)"));
    EXPECT_TRUE(link_mon_state().switched);

    run("UUU", true);
    EXPECT_TRUE(logged("[LINK] skip osd_out1=0 (UI lock held by visor-menu-app)"));

    // Every write fails: still logged as published (the value counts as published).
    fake.script = "UUU";
    fake.next = 0;
    fake.ui_lock = false;
    fake.version_rc = -1;
    fake.osd_rc = -1;
    fake.marker_rc = -1;
    fake.logs.clear();
    link_mon_start(&fake_ops);
    for (int i = 0; i < 3; i++)
        link_mon_pass();
    EXPECT_TRUE(logged("[LINK] published K4X7 presence=0")) << joined(fake.logs);
    EXPECT_TRUE(logged("[LINK] published K4X7 reachable=1"));
    EXPECT_TRUE(logged("[LINK] published K4X7 presence=1"));
    EXPECT_TRUE(logged("[LINK] write " LINK_MON_OSD_OUT1 "=0 failed: No such file or directory")) << joined(fake.logs);
    EXPECT_TRUE(logged("[LINK] K4X7 inserted but devctl_get_version_full failed: rc=-1"));
    EXPECT_TRUE(link_mon_state().switched);
}

class LinkMarker : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/link_marker_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        run("");
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
    static std::string slurp(const std::string &path)
    {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(LinkMarker, ReplacesPlantedLinksWithoutWritingThroughThem)
{
    std::string marker = dir + "/vq_fpga_k4x7_present", victim = dir + "/victim";
    std::ofstream(victim) << "precious";
    ASSERT_EQ(symlink(victim.c_str(), (marker + ".tmp").c_str()), 0);
    ASSERT_EQ(link_marker_write(marker.c_str(), 1), 0);
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(marker), "1\n");
    struct stat st;
    ASSERT_EQ(lstat(marker.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_NE(access((marker + ".tmp").c_str(), F_OK), 0);

    // A link planted at the marker itself is replaced, not followed.
    unlink(marker.c_str());
    ASSERT_EQ(symlink(victim.c_str(), marker.c_str()), 0);
    ASSERT_EQ(link_marker_write(marker.c_str(), 0), 0);
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(marker), "0\n");
}

TEST_F(LinkMarker, FailuresAreLoggedAndLeaveNoTemporaryFile)
{
    std::string missing = dir + "/nodir/marker";
    EXPECT_EQ(link_marker_write(missing.c_str(), 1), -1);
    EXPECT_TRUE(logged("[LINK] cannot open " + missing + ".tmp: No such file or directory")) << joined(fake.logs);

    // A non-empty directory at the marker's path cannot be renamed over.
    std::string blocked = dir + "/blocked";
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    std::ofstream(blocked + "/x") << "x";
    EXPECT_EQ(link_marker_write(blocked.c_str(), 1), -1);
    EXPECT_TRUE(logged("[LINK] rename " + blocked + ".tmp failed: Is a directory")) << joined(fake.logs);
    EXPECT_NE(access((blocked + ".tmp").c_str(), F_OK), 0);
}
