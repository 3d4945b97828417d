// Client side of a local stream socket: a missing socket fails at the connect, a whole
// reply comes back zero-padded into the caller's record, a short reply is told apart.
#include "unix_client.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

TEST(UnixClient, MissingSocketFailsAtTheConnect)
{
    std::string path = testing::TempDir() + "/unix_client_no_such.sock";
    bool socket_failed = true;
    errno = 0;
    EXPECT_EQ(unix_client_connect(path.c_str(), 1, 1, &socket_failed), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(socket_failed);
}

TEST(UnixClient, ExchangeTellsAWholeReplyFromAShortOne)
{
    struct {
        size_t reply_len;
        int rc;
        ssize_t got;
    } cases[] = {{8, 0, 8}, {5, -1, 5}, {0, -1, 0}};
    for (const auto &c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const char reply[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
        ASSERT_EQ(write(sv[1], reply, c.reply_len), (ssize_t)c.reply_len);
        shutdown(sv[1], SHUT_WR);
        const char req[4] = {1, 2, 3, 4};
        char resp[8];
        memset(resp, 0x55, sizeof resp);
        unix_client_io_t io;
        EXPECT_EQ(unix_client_exchange(sv[0], req, sizeof req, resp, sizeof resp, &io), c.rc) << c.reply_len;
        EXPECT_TRUE(io.sent);
        EXPECT_EQ(io.got, c.got);
        EXPECT_EQ(memcmp(resp, reply, c.reply_len), 0);
        for (size_t i = c.reply_len; i < sizeof resp; i++)
            EXPECT_EQ(resp[i], 0) << i;
        char seen[4] = {};
        EXPECT_EQ(read(sv[1], seen, sizeof seen), (ssize_t)sizeof seen);
        EXPECT_EQ(memcmp(seen, req, sizeof req), 0);
        close(sv[1]);
    }
}

TEST(UnixClient, SendToAClosedPeerFailsWithoutASignal)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    char req[4] = {}, resp[4];
    unix_client_io_t io;
    errno = 0;
    EXPECT_EQ(unix_client_exchange(sv[0], req, sizeof req, resp, sizeof resp, &io), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(io.sent);
    EXPECT_EQ(io.got, -1);
}
