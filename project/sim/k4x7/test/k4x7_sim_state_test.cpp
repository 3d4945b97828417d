// The simulated video-link module keeps its channel, channel mode and transmit power
// in the board, as the real module keeps them itself: a channel picked through the
// device-control daemon is still the module's channel when the module starts again on
// the same board, and the kept state is read from the bytes of its file.
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char STATE[] = "/board/.frame/k4x7.ttyS5.state";

pid_t start_module()
{
    unlink("/dev/ttyS5");
    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    EXPECT_TRUE(tk_wait_path("/dev/ttyS5"));
    EXPECT_TRUE(tk_wait_path("/board/.frame/link.sock"));
    return sim;
}

void stop(pid_t pid) { EXPECT_EQ(tk_exit_code(tk_stop(pid)), 0); }

// Device control as its clients speak it: 88-byte request ("VQDC", event, value), 68-byte reply.
int devctl(uint32_t event, int32_t value)
{
    uint8_t req[88] = {'C', 'D', 'Q', 'V'}, reply[68] = {};
    for (int i = 0; i < 4; i++) {
        req[4 + i] = (uint8_t)(event >> (8 * i));
        req[8 + i] = (uint8_t)((uint32_t)value >> (8 * i));
    }
    int fd = tk_connect_unix("/tmp/vq_devctl.sock");
    if (fd < 0)
        return -1000;
    bool ok = send(fd, req, sizeof req, MSG_NOSIGNAL) == (ssize_t)sizeof req &&
              tk_read_exact(fd, reply, sizeof reply) == sizeof reply;
    close(fd);
    return ok ? (int32_t)(reply[0] | reply[1] << 8 | reply[2] << 16 | (uint32_t)reply[3] << 24) : -1000;
}

std::string module_state() { return tk_board("link state"); }

}

TEST(K4x7SimState, PickedChannelOutlivesTheModuleRestart)
{
    pid_t sim = start_module();
    EXPECT_EQ(module_state().rfind("OK channel=5 mode=manual power=1 link=up", 0), 0u) << module_state();
    pid_t daemon = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_syslog("server listening on /tmp/vq_devctl.sock"));
    ASSERT_EQ(devctl(1, 12), 0); // SET_CHANNEL
    ASSERT_EQ(devctl(3, 2), 0);  // SET_POWER
    EXPECT_TRUE(tk_wait_equal(STATE, "channel=12 mode=manual power=2\n")) << tk_read_file(STATE); // saved once the reply is out
    stop(daemon);
    stop(sim);

    sim = start_module();
    EXPECT_EQ(module_state().rfind("OK channel=12 mode=manual power=2 link=up", 0), 0u) << module_state();
    daemon = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_syslog("server listening on /tmp/vq_devctl.sock"));
    ASSERT_EQ(devctl(2, 0), 0); // SET_AUTO_CHANNEL
    stop(daemon);
    stop(sim);

    sim = start_module();
    EXPECT_EQ(module_state().rfind("OK channel=12 mode=auto power=2", 0), 0u) << module_state();
    stop(sim);
}

TEST(K4x7SimState, KeptStateReadFromItsFile)
{
    struct {
        const char *file, *state;
    } cases[] = {
        {"channel=0 mode=auto power=0\n", "OK channel=0 mode=auto power=0"},
        {"channel=18 mode=manual power=2", "OK channel=18 mode=manual power=2"},
        // No valid state: the module's defaults.
        {"channel=19 mode=manual power=1\n", "OK channel=5 mode=manual power=1"},
        {"channel=3 mode=fixed power=1\n", "OK channel=5 mode=manual power=1"},
        {"channel=3 mode=auto power=3\n", "OK channel=5 mode=manual power=1"},
        {"channel=3\n", "OK channel=5 mode=manual power=1"},
        {"", "OK channel=5 mode=manual power=1"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(tk_write_file(STATE, c.file), 0);
        pid_t sim = start_module();
        EXPECT_EQ(module_state().rfind(c.state, 0), 0u) << "file \"" << c.file << "\": " << module_state();
        stop(sim);
    }
}
