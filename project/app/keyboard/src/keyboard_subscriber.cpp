// Key subscriber of the key daemon's TCP server: the SUBSCRIBE exchange and the
// record stream after it, with the bytes that arrive with the reply kept in order.
#include "keyboard_subscriber.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

void keyboard_subscriber_init(keyboard_subscriber_t *s)
{
    memset(s, 0, sizeof *s);
    s->fd = -1;
}

void keyboard_subscriber_close(keyboard_subscriber_t *s)
{
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
    s->have = 0;
}

static int keyboard_subscriber_fail(keyboard_subscriber_t *s, int fd, int result, int error)
{
    close(fd);
    s->fd = -1;
    s->error = error;
    return result;
}

int keyboard_subscriber_connect(keyboard_subscriber_t *s, int port)
{
    keyboard_subscriber_close(s);
    s->reply[0] = '\0';
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        s->error = errno;
        return KEYBOARD_SUB_SOCKET;
    }
    struct timeval tv = {KEYBOARD_SUBSCRIBER_TIMEOUT_S, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0)
        return keyboard_subscriber_fail(s, fd, KEYBOARD_SUB_CONNECT, errno);
    return keyboard_subscriber_start(s, fd);
}

int keyboard_subscriber_start(keyboard_subscriber_t *s, int fd)
{
    keyboard_subscriber_close(s);
    s->reply[0] = '\0';
    s->error = 0;
    static const char request[] = "SUBSCRIBE\n";
    if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != (ssize_t)(sizeof request - 1))
        return keyboard_subscriber_fail(s, fd, KEYBOARD_SUB_SEND, errno);
    // The reply may come in pieces and may carry the first records after its newline.
    char in[KEYBOARD_SUBSCRIBER_REPLY_MAX];
    size_t got = 0;
    const char *nl = nullptr;
    while (got < sizeof in && !nl) {
        ssize_t n = recv(fd, in + got, sizeof in - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nl = (const char *)memchr(in + got, '\n', (size_t)n);
        got += (size_t)n;
    }
    if (got == 0)
        return keyboard_subscriber_fail(s, fd, KEYBOARD_SUB_NO_REPLY, 0);
    size_t line = nl ? (size_t)(nl - in) : got;
    memcpy(s->reply, in, line);
    s->reply[line] = '\0';
    if (strncmp(s->reply, "OK", 2) != 0)
        return keyboard_subscriber_fail(s, fd, KEYBOARD_SUB_REJECTED, 0);
    if (nl) {
        s->have = got - line - 1;
        memcpy(s->buf, nl + 1, s->have);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    s->fd = fd;
    return KEYBOARD_SUB_OK;
}

int keyboard_subscriber_read(keyboard_subscriber_t *s, keyboard_event_t *ev)
{
    while (s->have < KEYBOARD_EVENT_SIZE) {
        if (s->fd < 0)
            return -1;
        ssize_t n = recv(s->fd, s->buf + s->have, KEYBOARD_EVENT_SIZE - s->have, MSG_DONTWAIT);
        if (n > 0) {
            s->have += (size_t)n;
            continue;
        }
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        s->error = errno;
        return -2;
    }
    memcpy(ev, s->buf, KEYBOARD_EVENT_SIZE);
    s->have -= KEYBOARD_EVENT_SIZE;
    memmove(s->buf, s->buf + KEYBOARD_EVENT_SIZE, s->have);
    return 1;
}
