// hud_shm_mock as the writer of /vq_osd_data: the record's bytes after one publish, the
// adoption of a left-over or foreign segment, the sweep, the options, stopping, and that
// the readers' rule accepts what it publishes.
#include "osd_shm.h"
#include "testkit.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#define SEGMENT "/dev/shm/vq_osd_data"

struct ToolRun {
    int rc;
    std::string out, err;
};

static ToolRun mock(const std::string &args)
{
    ToolRun r;
    r.rc = tk_sh("hud_shm_mock " + args + " 2>/tmp/mock.err", &r.out);
    r.err = tk_read_file("/tmp/mock.err");
    return r;
}

static uint64_t le64(const std::string &b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | (uint8_t)b[at + i];
    return v;
}

// The record as published with the defaults, bytes 0..15 and 24..39 (the time stamp apart).
static const std::string HEAD_SEQ2("\x31\x44\x53\x4F" "\x01\0\0\0" "\x02\0\0\0" "\0\0\0\0", 16);
static const std::string DEFAULT_VALUES("\x50\x46\0\0" "\x20\x03" "\x05" "\x01" "\xC4" "\x23" "\x1E" "\0\0\0\0\0", 16);

class HudShmMock : public ::testing::Test {
protected:
    void SetUp() override
    {
        shm_unlink(VQ_OSD_SHM_NAME);
        rmdir(SEGMENT);
    }
};

TEST_F(HudShmMock, OncePublishesOneFreshRecordTheReaderAccepts)
{
    uint64_t before = vq_osd_now_ms();
    ToolRun r = mock("--once");
    uint64_t after = vq_osd_now_ms();
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("[mock] shm opened at /dev/shm/vq_osd_data\n"
              "[mock] #0  br=18000kbps  dist=800m  ch=5  link=1  sig=-60dBm  air=35C  ground=30C\n"
              "[mock] exiting\n",
              r.out);
    std::string rec = tk_read_file(SEGMENT);
    ASSERT_EQ(40u, rec.size());
    EXPECT_EQ(HEAD_SEQ2, rec.substr(0, 16));
    EXPECT_EQ(DEFAULT_VALUES, rec.substr(24));
    uint64_t stamp = le64(rec, 16);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    // The readers' rule (the menu's channel page) takes it while it is fresh.
    const vq_osd_shm_t *shm = vq_osd_shm_open_reader();
    ASSERT_NE(nullptr, shm);
    vq_osd_shm_t got{};
    EXPECT_EQ(0, vq_osd_shm_read(shm, stamp, &got));
    EXPECT_EQ(5u, got.channel);
    EXPECT_EQ(0, vq_osd_shm_read(shm, stamp + 5000, &got));
    EXPECT_EQ(-1, vq_osd_shm_read(shm, stamp + 5001, &got));

    // Every option in both forms, written unchecked in their low bits.
    r = mock("--bitrate 1234 --distance 65 --channel 7 --link 0 --signal 3 --air-temp -5 --ground-temp 41 "
             "--interval 10 --once");
    EXPECT_EQ("[mock] shm opened at /dev/shm/vq_osd_data\n"
              "[mock] #0  br=1234kbps  dist=65m  ch=7  link=0  sig=3dBm  air=-5C  ground=41C\n"
              "[mock] exiting\n",
              r.out);
    rec = tk_read_file(SEGMENT);
    EXPECT_EQ(std::string("\x04\0\0\0", 4), rec.substr(8, 4));
    EXPECT_EQ(std::string("\xD2\x04\0\0" "\x41\0" "\x07" "\x00" "\x03" "\xFB" "\x29" "\0\0\0\0\0", 16), rec.substr(24));
    EXPECT_EQ(0, vq_osd_shm_read(shm, le64(rec, 16), &got));
    EXPECT_EQ(7u, got.channel);

    r = mock("-b 5 -d 70000 -c 200 -l 2 -s -100 -a -5 -g 300 -i 10 -O");
    EXPECT_EQ(0, r.rc);
    EXPECT_NE(std::string::npos,
              r.out.find("[mock] #0  br=5kbps  dist=70000m  ch=200  link=2  sig=-100dBm  air=-5C  ground=300C\n"));
    rec = tk_read_file(SEGMENT);
    EXPECT_EQ(std::string("\x05\0\0\0" "\x70\x11" "\xC8" "\x02" "\x9C" "\xFB" "\x2C" "\0\0\0\0\0", 16), rec.substr(24));
    // A channel above 18 is refused by every reader.
    EXPECT_EQ(-1, vq_osd_shm_read(shm, le64(rec, 16), &got));
    munmap(const_cast<vq_osd_shm_t *>(shm), VQ_OSD_SHM_SIZE);
}

TEST_F(HudShmMock, AdoptsALeftOverSegmentAndClearsAForeignOne)
{
    // Left mid-write by a writer that died: seq 7, old values, an old time stamp.
    std::string old = std::string("\x31\x44\x53\x4F" "\x01\0\0\0" "\x07\0\0\0" "\0\0\0\0", 16) +
                      std::string("\x39\x30\0\0\0\0\0\0", 8) + DEFAULT_VALUES;
    ASSERT_EQ(0, tk_write_file(SEGMENT, old));
    ToolRun r = mock("--once --channel 3");
    EXPECT_EQ(0, r.rc);
    std::string rec = tk_read_file(SEGMENT);
    EXPECT_EQ(std::string("\x0A\0\0\0", 4), rec.substr(8, 4)); // 7 -> 8 on adoption, +2 per publish
    EXPECT_EQ(3, rec[30]);
    EXPECT_NE(12345u, le64(rec, 16));

    struct {
        const char *what;
        std::string bytes;
    } foreign[] = {
        {"another record", std::string(40, '\xAB')},
        {"a short file", std::string("0123456789")},
        {"an empty file", std::string()},
    };
    for (const auto &f : foreign) {
        ASSERT_EQ(0, tk_write_file(SEGMENT, f.bytes));
        // Readers do not map a segment too short to hold the record.
        const vq_osd_shm_t *early = vq_osd_shm_open_reader();
        if (f.bytes.size() < 40) {
            EXPECT_EQ(nullptr, early) << f.what;
        } else if (early) {
            munmap(const_cast<vq_osd_shm_t *>(early), VQ_OSD_SHM_SIZE);
        }
        r = mock("-O");
        EXPECT_EQ(0, r.rc) << f.what;
        rec = tk_read_file(SEGMENT);
        ASSERT_EQ(40u, rec.size()) << f.what;
        EXPECT_EQ(HEAD_SEQ2, rec.substr(0, 16)) << f.what;
        EXPECT_EQ(DEFAULT_VALUES, rec.substr(24)) << f.what;
    }
}

TEST_F(HudShmMock, SweepRunsItsRangesUntilStopped)
{
    pid_t pid = tk_start({"hud_shm_mock", "--sweep", "--interval", "1", "-c", "2"}, "/tmp/sweep.out");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tk_wait_text("/tmp/sweep.out", "[mock] #121 "));

    // While it publishes, a reader gets consistent, fresh records.
    const vq_osd_shm_t *shm = vq_osd_shm_open_reader();
    ASSERT_NE(nullptr, shm);
    bool accepted = false;
    for (int i = 0; i < TK_WAIT_MS && !accepted; i++) {
        vq_osd_shm_t got;
        if (vq_osd_shm_read(shm, vq_osd_now_ms(), &got) == 0) {
            accepted = true;
            EXPECT_EQ(2u, got.channel);
            EXPECT_GE(got.bitrate, 8000u);
            EXPECT_LE(got.bitrate, 30000u);
            EXPECT_LE(got.distance, 3000u);
        } else {
            usleep(1000);
        }
    }
    EXPECT_TRUE(accepted);
    munmap(const_cast<vq_osd_shm_t *>(shm), VQ_OSD_SHM_SIZE);

    EXPECT_EQ(0, tk_exit_code(tk_stop(pid, SIGTERM)));
    std::string out = tk_read_file("/tmp/sweep.out");
    const char *lines[] = {
        "[mock] #0  br=8000kbps  dist=0m  ch=2  link=1  sig=-30dBm  air=35C  ground=30C\n",
        "[mock] #1  br=8550kbps  dist=50m  ch=2  link=1  sig=-32dBm  air=35C  ground=30C\n",
        "[mock] #29  br=23950kbps  dist=1450m  ch=2  link=1  sig=-88dBm  air=35C  ground=30C\n",
        "[mock] #30  br=24500kbps  dist=1500m  ch=2  link=1  sig=-90dBm  air=35C  ground=30C\n",
        "[mock] #39  br=29450kbps  dist=1950m  ch=2  link=1  sig=-72dBm  air=35C  ground=30C\n",
        "[mock] #40  br=30000kbps  dist=2000m  ch=2  link=1  sig=-70dBm  air=35C  ground=30C\n",
        "[mock] #59  br=19550kbps  dist=2950m  ch=2  link=1  sig=-32dBm  air=35C  ground=30C\n",
        "[mock] #60  br=19000kbps  dist=3000m  ch=2  link=1  sig=-30dBm  air=35C  ground=30C\n",
        "[mock] #79  br=8550kbps  dist=2050m  ch=2  link=1  sig=-68dBm  air=35C  ground=30C\n",
        "[mock] #80  br=8000kbps  dist=2000m  ch=2  link=1  sig=-70dBm  air=35C  ground=30C\n",
        "[mock] #119  br=29450kbps  dist=50m  ch=2  link=1  sig=-32dBm  air=35C  ground=30C\n",
        "[mock] #120  br=30000kbps  dist=0m  ch=2  link=1  sig=-30dBm  air=35C  ground=30C\n",
    };
    for (const char *line : lines)
        EXPECT_NE(std::string::npos, out.find(line)) << line;
    EXPECT_EQ(0u, out.find("[mock] shm opened at /dev/shm/vq_osd_data\n"));
    EXPECT_EQ(out.size() - 15, out.rfind("[mock] exiting\n"));
    // The segment outlives the writer.
    EXPECT_EQ(40u, tk_read_file(SEGMENT).size());
}

TEST_F(HudShmMock, HelpUnknownOptionsAndASegmentThatCannotBeOpened)
{
    const std::string usage = "Usage: hud_shm_mock [options]\n"
                              "  --bitrate <kbps>       (default 18000)\n"
                              "  --distance <meters>    (default 800)\n"
                              "  --channel <0-18>       (default 5)\n"
                              "  --link <0|1>           (default 1)\n"
                              "  --signal <dBm>         (default -60)\n"
                              "  --air-temp <C>         (default 35)\n"
                              "  --ground-temp <C>      (default 30)\n"
                              "  --interval <ms>        publish rate (default 1000)\n"
                              "  --sweep                sweep signal/distance/bitrate across ranges\n"
                              "  --once                 publish once and exit\n"
                              "  -h, --help\n";
    for (const char *args : {"-h", "--help"}) {
        ToolRun r = mock(args);
        EXPECT_EQ(0, r.rc) << args;
        EXPECT_EQ("", r.out) << args;
        EXPECT_EQ(usage, r.err) << args;
    }
    for (const char *args : {"--bogus", "-x", "--channel"}) {
        ToolRun r = mock(args);
        EXPECT_EQ(1, r.rc) << args;
        EXPECT_EQ("", r.out) << args;
        EXPECT_NE(std::string::npos, r.err.find(usage)) << args;
    }
    EXPECT_FALSE(tk_wait_path(SEGMENT, true, 0));

    ASSERT_EQ(0, mkdir(SEGMENT, 0755));
    ToolRun r = mock("--once");
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("[vq_osd_shm] shm_open(writer) failed: Invalid argument\n[mock] failed to open shm\n", r.err);
    rmdir(SEGMENT);
}

TEST_F(HudShmMock, StopsOnSigintOrSigtermBetweenPublishes)
{
    for (int sig : {SIGINT, SIGTERM}) {
        pid_t pid = tk_start({"hud_shm_mock"}, "/tmp/stop.out");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(tk_wait_text("/tmp/stop.out", "[mock] #0 "));
        EXPECT_EQ(0, tk_exit_code(tk_stop(pid, sig))) << sig;
        EXPECT_TRUE(tk_wait_text("/tmp/stop.out", "[mock] exiting\n")) << sig;
        unlink("/tmp/stop.out");
    }
}
