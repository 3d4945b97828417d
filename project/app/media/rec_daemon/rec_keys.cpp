// The recorder's key subscription on /tmp/vq_keyboard.sock: the connection and the
// 44-byte records put together across short reads.
#include "rec_daemon.h"
#include "rec_log.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int kb_connect(void)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        rec_err(REC_TAG_MAIN, "socket() failed: %s\n", strerror(errno));
        return -1;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", VQ_KEYBOARD_SOCK);
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
        rec_err(REC_TAG_MAIN, "connect(%s) failed: %s\n", VQ_KEYBOARD_SOCK, strerror(errno));
        close(fd);
        return -1;
    }
    rec_log(REC_TAG_MAIN, "connected to keyboard IPC: %s\n", VQ_KEYBOARD_SOCK);
    return fd;
}

size_t rec_kb_room(const rec_kb_assembly_t *a)
{
    return sizeof a->buf - a->fill;
}

int rec_kb_add(rec_kb_assembly_t *a, size_t got, keyboard_event_t *ev)
{
    a->fill += got < rec_kb_room(a) ? got : rec_kb_room(a);
    if (a->fill < sizeof a->buf)
        return 0;
    memcpy(ev, a->buf, sizeof *ev);
    a->fill = 0;
    return 1;
}

int rec_kb_is_rec(const keyboard_event_t *ev)
{
    return ev->key_id == KEY_REC && ev->state == KEY_STATE_RELEASED && ev->press_type == PRESS_SHORT;
}
