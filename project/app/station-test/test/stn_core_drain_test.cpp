// The wait of serial_write_all for the port's output queue to drain, with a port whose
// queue this test sets (a pseudo-terminal's always reads 0): it ends once the queue is
// empty, on a stop, after a stall, and when the queue cannot be read.
#include "stn_link.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

// The queue the port reports, one value per query (the last one repeats); a stop is
// requested at query stop_at.
static struct {
    std::vector<int> queue;
    size_t queries;
    size_t stop_at;
    volatile sig_atomic_t run;
} drain_port;

int serial_output_queued(int)
{
    size_t at = drain_port.queries++;
    if (at + 1 == drain_port.stop_at)
        drain_port.run = 0;
    return drain_port.queue[at < drain_port.queue.size() ? at : drain_port.queue.size() - 1];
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
        drain_port.queue = c.queue;
        drain_port.queries = 0;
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
