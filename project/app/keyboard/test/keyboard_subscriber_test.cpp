// Key subscriber over a socket pair standing in for the key daemon: records that
// arrive with the reply or in pieces come out whole and in order; rejections, a
// missing reply and a closed connection are told apart.
#include "keyboard_subscriber.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

static std::string record(int key_id, int state)
{
    keyboard_event_t ev;
    keyboard_event_fill(&ev, key_id, 100 + key_id, state, PRESS_SHORT, 80, 1700000000, 5);
    return std::string((const char *)&ev, sizeof ev);
}

class KeyboardSubscriber : public ::testing::Test {
  protected:
    int daemon_fd = -1, client_fd = -1;
    keyboard_subscriber_t sub;
    void SetUp() override
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        client_fd = sv[0];
        daemon_fd = sv[1];
        keyboard_subscriber_init(&sub);
    }
    void TearDown() override
    {
        keyboard_subscriber_close(&sub);
        if (daemon_fd >= 0)
            close(daemon_fd);
    }
    void daemon_send(const std::string &bytes) { ASSERT_EQ(write(daemon_fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    std::string daemon_heard()
    {
        char buf[64];
        ssize_t n = recv(daemon_fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, (size_t)n) : std::string();
    }
    std::string next()
    {
        keyboard_event_t ev;
        int r = keyboard_subscriber_read(&sub, &ev);
        return r == 1 ? std::string((const char *)&ev, sizeof ev) : "result " + std::to_string(r);
    }
};

TEST_F(KeyboardSubscriber, RecordsSentWithTheReplyStayWholeAndAligned)
{
    std::string a = record(KEY_OK, KEY_STATE_RELEASED), b = record(KEY_BACK, KEY_STATE_PRESSED),
                c = record(KEY_REC, KEY_STATE_RELEASED);
    // The reply, one record and the first 5 bytes of the next in one segment.
    daemon_send("OK SUBSCRIBED\n" + a + b.substr(0, 5));
    ASSERT_EQ(keyboard_subscriber_start(&sub, client_fd), KEYBOARD_SUB_OK);
    EXPECT_EQ(daemon_heard(), "SUBSCRIBE\n");
    EXPECT_STREQ(sub.reply, "OK SUBSCRIBED");
    EXPECT_EQ(next(), a);
    EXPECT_EQ(next(), "result 0"); // part of b only
    daemon_send(b.substr(5, 30));
    EXPECT_EQ(next(), "result 0");
    daemon_send(b.substr(35) + c);
    EXPECT_EQ(next(), b);
    EXPECT_EQ(next(), c);
    EXPECT_EQ(next(), "result 0");
    close(daemon_fd);
    daemon_fd = -1;
    EXPECT_EQ(next(), "result -1");
}

TEST_F(KeyboardSubscriber, ReplyInPiecesIsReadToItsNewline)
{
    std::string a = record(KEY_LEFT_UP, KEY_STATE_RELEASED);
    daemon_send("OK SUB");
    std::thread late([&] {
        usleep(20000);
        daemon_send("SCRIBED\n" + a);
    });
    EXPECT_EQ(keyboard_subscriber_start(&sub, client_fd), KEYBOARD_SUB_OK);
    late.join();
    EXPECT_STREQ(sub.reply, "OK SUBSCRIBED");
    // The record left in the same write as the reply's newline.
    EXPECT_EQ(next(), a);
}

TEST_F(KeyboardSubscriber, RejectionAndSilenceCloseTheSocket)
{
    daemon_send("ERR subscribe failed\n");
    EXPECT_EQ(keyboard_subscriber_start(&sub, client_fd), KEYBOARD_SUB_REJECTED);
    EXPECT_STREQ(sub.reply, "ERR subscribe failed");
    EXPECT_EQ(sub.fd, -1);
    EXPECT_EQ(next(), "result -1");

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]); // the daemon goes before it answers
    EXPECT_EQ(keyboard_subscriber_start(&sub, sv[0]), KEYBOARD_SUB_SEND);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    shutdown(sv[1], SHUT_WR); // hears the request, never answers
    EXPECT_EQ(keyboard_subscriber_start(&sub, sv[0]), KEYBOARD_SUB_NO_REPLY);
    EXPECT_EQ(sub.fd, -1);
    close(sv[1]);
}

TEST_F(KeyboardSubscriber, ConnectWithoutDaemonFails)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A port that was just free: bound, read back, closed.
    ASSERT_EQ(bind(fd, (struct sockaddr *)&addr, sizeof addr), 0);
    ASSERT_EQ(getsockname(fd, (struct sockaddr *)&addr, &len), 0);
    close(fd);
    EXPECT_EQ(keyboard_subscriber_connect(&sub, ntohs(addr.sin_port)), KEYBOARD_SUB_CONNECT);
    EXPECT_EQ(sub.error, ECONNREFUSED);
    EXPECT_EQ(sub.fd, -1);
}
