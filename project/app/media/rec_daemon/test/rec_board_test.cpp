// Recorder control against the board's files: the GRF lane fix-up and the FPGA
// reset with its fallbacks read back from the file-backed /dev/mem and the GPIO and
// SPI nodes, the OSD notice on its FIFO, and the link check with its aging latch.
#include "devctl_client.h"
#include "fake_server.h"
#include "rec_daemon.h"
#include "rec_log.h"
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define LOG_PATH "/tmp/rec_board_test.log"
#define GPIO_DIR "/sys/class/gpio/gpio134"
#define SPI_RESET "/sys/bus/spi/devices/spi0.0/reset"

static FILE *log_file;

static void log_begin()
{
    if (log_file)
        fclose(log_file);
    log_file = fopen(LOG_PATH, "w");
    rec_log_redirect(log_file);
}

static std::string log_text()
{
    return tk_read_file(LOG_PATH);
}

static uint32_t mem_read(uint64_t phys)
{
    uint32_t v = 0;
    int fd = open(REC_DEVMEM, O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, &v, 4, (off_t)phys), 4);
    close(fd);
    return v;
}

static void mem_write(uint64_t phys, uint32_t v)
{
    int fd = open(REC_DEVMEM, O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &v, 4, (off_t)phys), 4);
    close(fd);
}

TEST(RecRegs, GrfFixSetsOnlyMissingLanes)
{
    const uint64_t lanes = REC_GRF_BASE + REC_GRF_LANES_OFF;
    struct {
        uint32_t before, after;
        bool forced;
    } cases[] = {
        {0x00000000, 0x01F001F0, true},  // reset value: nothing enabled
        {0x000000F0, 0x01F001F0, true},  // data lanes, no clock lane
        {0x00000170, 0x01F001F0, true},  // three data lanes
        {0x000001F0, 0x000001F0, false}, // already right
        {0xABCD0FFF, 0xABCD0FFF, false}, // right, with other bits the board owns
    };
    for (const auto &c : cases) {
        mem_write(lanes - 4, 0x11111111);
        mem_write(lanes, c.before);
        mem_write(lanes + 4, 0x22222222);
        log_begin();
        grf_fix();
        EXPECT_EQ(mem_read(lanes), c.after) << std::hex << c.before;
        EXPECT_EQ(mem_read(lanes - 4), 0x11111111u);
        EXPECT_EQ(mem_read(lanes + 4), 0x22222222u);
        char line[96];
        snprintf(line, sizeof line, "[rec_main] grf_fix: forcing DATALANE_EN=0xf CLKLANE_EN=1 (was 0x%08x)\n", c.before);
        EXPECT_EQ(log_text().find(line) != std::string::npos, c.forced) << log_text();
    }
}

TEST(RecRegs, FpgaResetTakesGpioThenPhysicalMemoryThenSpi)
{
    const uint64_t gpio4 = REC_GPIO4_BASE;
    mem_write(gpio4, 0);
    tk_write_file(SPI_RESET, "0\n");

    // GPIO 134 exported: the pulse ends high, memory and SPI are left alone.
    log_begin();
    tk_write_file(GPIO_DIR "/direction", "in\n");
    rec_fpga_reset();
    EXPECT_EQ(tk_read_file(GPIO_DIR "/direction"), "high");
    EXPECT_EQ(tk_read_file(GPIO_DIR "/value"), "1");
    EXPECT_EQ(mem_read(gpio4), 0u);
    EXPECT_NE(log_text().find("[rec_main] FPGA reset: pulse 20ms, settle 200ms\n"), std::string::npos);

    // No such GPIO: exported (in vain), then pin 6 of GPIO4 through /dev/mem.
    ASSERT_EQ(tk_sh("rm -rf " GPIO_DIR), 0);
    tk_write_file("/sys/class/gpio/export", "");
    log_begin();
    rec_fpga_reset();
    EXPECT_EQ(tk_read_file("/sys/class/gpio/export"), "134");
    EXPECT_NE(log_text().find("[rec_main][ERROR] fpga_rst: cannot set gpio134 direction: No such file or directory\n"),
              std::string::npos);
    EXPECT_EQ(mem_read(gpio4), 0x00400040u);
    EXPECT_EQ(tk_read_file(SPI_RESET), "0\n");

    // No export file and no /dev/mem: the SPI soft reset.
    std::string mem_target;
    ASSERT_EQ(tk_sh("readlink " REC_DEVMEM, &mem_target), 0);
    while (!mem_target.empty() && mem_target.back() == '\n')
        mem_target.pop_back();
    ASSERT_EQ(rename("/sys/class/gpio/export", "/sys/class/gpio/export.away"), 0);
    ASSERT_EQ(unlink(REC_DEVMEM), 0);
    log_begin();
    rec_fpga_reset();
    EXPECT_EQ(tk_read_file(SPI_RESET), "1");
    std::string log = log_text();
    for (const char *line : {"[rec_main][ERROR] fpga_rst: cannot open gpio export: No such file or directory\n",
                             "[rec_main][ERROR] fpga_rst: open /dev/mem: No such file or directory\n",
                             "[rec_main][ERROR] FPGA reset: devmem failed, trying SPI soft-reset\n",
                             "[rec_main] fpga_rst: SPI soft-reset (reg 0x02) sent\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;

    // Nothing at all: every step logged, start-up goes on.
    ASSERT_EQ(rename(SPI_RESET, SPI_RESET ".away"), 0);
    log_begin();
    rec_fpga_reset();
    EXPECT_NE(log_text().find("[rec_main][ERROR] fpga_rst: cannot open " SPI_RESET ": No such file or directory\n"),
              std::string::npos);

    rename(SPI_RESET ".away", SPI_RESET);
    rename("/sys/class/gpio/export.away", "/sys/class/gpio/export");
    EXPECT_EQ(symlink(mem_target.c_str(), REC_DEVMEM), 0);
    EXPECT_EQ(tk_sh("mkdir -p " GPIO_DIR " && printf 'out\\n' > " GPIO_DIR "/direction && printf '0\\n' > " GPIO_DIR
                    "/value"),
              0);
}

TEST(RecOsd, OneLinePerNoticeOnlyIntoAFifo)
{
    unlink(REC_OSD_FIFO);
    log_begin();
    osd_notify("rec_on"); // no FIFO: lost without a line
    EXPECT_EQ(log_text(), "");

    ASSERT_EQ(mkfifo(REC_OSD_FIFO, 0666), 0);
    osd_notify("rec_on"); // no reader: lost
    int rd = open(REC_OSD_FIFO, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    osd_notify("rec_on");
    osd_notify("rec_off");
    char buf[64] = {};
    EXPECT_EQ(read(rd, buf, sizeof buf - 1), 15);
    EXPECT_STREQ(buf, "rec_on\nrec_off\n");
    close(rd);
    std::string log = log_text();
    EXPECT_NE(log.find("[rec_main] OSD notify: rec_off\n"), std::string::npos);
    unlink(REC_OSD_FIFO);

    // A plain file or a link planted at the path is not written.
    tk_write_file("/tmp/victim", "keep");
    ASSERT_EQ(symlink("/tmp/victim", REC_OSD_FIFO), 0);
    osd_notify("rec_on");
    unlink(REC_OSD_FIFO);
    tk_write_file(REC_OSD_FIFO, "keep");
    osd_notify("rec_on");
    EXPECT_EQ(tk_read_file("/tmp/victim"), "keep");
    EXPECT_EQ(tk_read_file(REC_OSD_FIFO), "keep");
    unlink(REC_OSD_FIFO);
}

// Runs last in this binary: the aging latch holds for the rest of the process.
TEST(RecLink, DeviceControlThenAgingLatch)
{
    unlink(REC_AGING_STATE);
    EXPECT_EQ(rec_link_up(), 0); // no device-control daemon: no link

    fake_server_t srv;
    ASSERT_EQ(fake_server_start(&srv, DEVCTL_SOCK_PATH, DEVCTL_REQUEST_SIZE), 0);
    uint8_t reply[DEVCTL_RESPONSE_SIZE] = {};
    reply[4 + 7] = 1; // link byte of the OSD data
    fake_server_set_reply(&srv, reply, sizeof reply);
    EXPECT_EQ(rec_link_up(), 1);
    reply[4 + 7] = 0;
    fake_server_set_reply(&srv, reply, sizeof reply);
    EXPECT_EQ(rec_link_up(), 0);
    reply[0] = 0xFF, reply[1] = 0xFF, reply[2] = 0xFF, reply[3] = 0xFF; // result -1 with the link byte set
    reply[4 + 7] = 1;
    fake_server_set_reply(&srv, reply, sizeof reply);
    EXPECT_EQ(rec_link_up(), 0);
    std::vector<std::string> requests = fake_server_requests(&srv);
    ASSERT_FALSE(requests.empty());
    const uint8_t event16[12] = {0x43, 0x44, 0x51, 0x56, 16, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(requests[0].substr(0, 12), std::string((const char *)event16, 12));
    const int asked = fake_server_connections(&srv);

    tk_write_file(REC_AGING_STATE, "idle\n");
    EXPECT_EQ(rec_link_up(), 0);
    EXPECT_FALSE(rec_aging_mode());
    log_begin();
    tk_write_file(REC_AGING_STATE, "testing\n");
    EXPECT_EQ(rec_link_up(), 1);
    EXPECT_TRUE(rec_aging_mode());
    EXPECT_NE(log_text().find("[rec_main] aging mode detected, k4x7 link check disabled\n"), std::string::npos);
    const int before = fake_server_connections(&srv);
    EXPECT_EQ(before, asked + 1); // the "idle" check only
    tk_write_file(REC_AGING_STATE, "done\n");
    EXPECT_EQ(rec_link_up(), 1);
    unlink(REC_AGING_STATE);
    EXPECT_EQ(rec_link_up(), 1);
    EXPECT_EQ(fake_server_connections(&srv), before); // no query once latched
    fake_server_stop(&srv);
}
