// The wait of serial_write_all for the port's output queue to drain, with a port whose
// queue and waits this test holds (a pseudo-terminal's queue always reads 0): it ends once
// the queue is empty, on a stop, after a stall, and when the queue cannot be read; on a
// line that carries the bytes at the port's rate it waits for their time on the line.
#include "stn_link.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

// The queue the port reports, one value per query (the last one repeats), or, with
// line_bytes set, the bytes the line has not carried in the waits asked so far at
// line_rate; a stop is requested at query stop_at.
static struct {
    std::vector<int> queue;
    size_t queries;
    size_t stop_at;
    volatile sig_atomic_t run;
    int line_bytes;
    long line_rate;
    long waited_us; // the sum of the waits asked
} drain_port;

int serial_output_queued(int)
{
    size_t at = drain_port.queries++;
    if (at + 1 == drain_port.stop_at)
        drain_port.run = 0;
    if (drain_port.line_bytes) {
        long carried = (long)((long long)drain_port.waited_us * drain_port.line_rate / 10 / 1000000);
        return carried >= drain_port.line_bytes ? 0 : drain_port.line_bytes - (int)carried;
    }
    return drain_port.queue[at < drain_port.queue.size() ? at : drain_port.queue.size() - 1];
}

// The waits pass for real, so a stall still takes its 3 s of the program's clock.
void serial_output_wait(int, long us)
{
    drain_port.waited_us += us;
    usleep((useconds_t)us);
}

TEST(StnSerialDrain, TheWriteWaitsForTheQueueUnlessStoppedOrStalled)
{
    struct {
        const char *name;
        std::vector<int> queue;
        size_t stop_at; // 0: never
        int rc;
        const char *line; // logged on standard error, "" for none
        size_t min_queries;
    } cases[] = {
        {"drains", {300, 200, 100, 0}, 0, 0, "", 4},
        {"drains slowly", {300, 300, 300, 299, 299, 250, 0}, 0, 0, "", 7},
        {"unreadable", {-1}, 0, 0, "", 1},
        // The queue holds earlier writes' bytes too: the lines count this write's only.
        {"stopped", {64}, 3, -1, "[STN][E] serial_write_all: stopped, 4 of 4 bytes not sent\n", 3},
        {"stopped in its last bytes", {64, 3, 2}, 3, -1, "[STN][E] serial_write_all: stopped, 2 of 4 bytes not sent\n", 3},
        {"stalled", {64, 32}, 0, -1, "[STN][E] serial_write_all: the line took no bytes for 3000 ms, 4 of 4 bytes not sent\n", 3},
    };
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    int fd = serial_open(name, 115200);
    ASSERT_GE(fd, 0);
    serial_watch_run_flag(&drain_port.run);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        drain_port = {};
        drain_port.queue = c.queue;
        drain_port.stop_at = c.stop_at;
        drain_port.run = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(serial_write_all(fd, "ping", 4), c.rc);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, c.line);
        EXPECT_GE(drain_port.queries, c.min_queries);
        if (c.rc == 0) { // it stops asking once the queue is empty
            EXPECT_EQ(drain_port.queries, c.queue.size());
        }
        char sent[8];
        EXPECT_EQ(read(master, sent, sizeof sent), 4);
    }
    serial_watch_run_flag(nullptr);
    serial_close(fd);
    close(slave);
    close(master);
}

// A reply on a line at the port's rate: the write returns once the line has carried it,
// after waits that add up to the bytes' time on the line, not in steps longer than that.
TEST(StnSerialDrain, TheWriteWaitsForTheQueuedBytesTimeOnTheLine)
{
    const struct {
        long rate;
        int bytes;
        size_t max_queries; // the looks: one per 5 ms of line time at most, and the last
    } cases[] = {{115200, 9, 2}, {115200, 17, 2}, {115200, 300, 7}, {9600, 9, 3}, {57600, 1, 2}};
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.rate));
        int fd = serial_open(name, (int)c.rate);
        ASSERT_GE(fd, 0);
        drain_port = {};
        drain_port.run = 1;
        drain_port.line_bytes = c.bytes;
        drain_port.line_rate = c.rate;
        serial_watch_run_flag(&drain_port.run);
        EXPECT_EQ(serial_write_all(fd, "ping", 4), 0);
        long line_us = (long)((long long)c.bytes * 10 * 1000000 / c.rate);
        long byte_us = 10 * 1000000 / c.rate + 1;
        EXPECT_GE(drain_port.waited_us, line_us);
        EXPECT_LE(drain_port.waited_us, line_us + byte_us) << "waited longer than the line needed";
        EXPECT_LE(drain_port.queries, c.max_queries);
        char sent[8];
        EXPECT_EQ(read(master, sent, sizeof sent), 4);
        serial_watch_run_flag(nullptr);
        serial_close(fd);
    }
    close(slave);
    close(master);
}
