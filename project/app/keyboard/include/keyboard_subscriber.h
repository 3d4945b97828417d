// Key subscriber of the key daemon's TCP server: connects to 127.0.0.1, sends
// "SUBSCRIBE\n", reads the reply up to its newline and keeps any bytes after it as
// the start of the 44-byte record stream, so every record read stays whole and aligned.
#pragma once
#include "keyboard_event.h"

#include <stddef.h>
#include <stdint.h>

#define KEYBOARD_SUBSCRIBER_REPLY_MAX 63 // bytes of reply (and early records) taken at once
#define KEYBOARD_SUBSCRIBER_TIMEOUT_S 2  // send and receive time-outs while subscribing

typedef enum {
    KEYBOARD_SUB_OK = 0,
    KEYBOARD_SUB_SOCKET = -1,   // socket() failed (error: errno)
    KEYBOARD_SUB_CONNECT = -2,  // connect failed (error: errno)
    KEYBOARD_SUB_SEND = -3,     // "SUBSCRIBE\n" not sent whole (error: errno)
    KEYBOARD_SUB_NO_REPLY = -4, // nothing came back within the time-out
    KEYBOARD_SUB_REJECTED = -5, // the reply does not begin "OK" (reply holds it)
} keyboard_sub_result_t;

typedef struct {
    int fd;                                   // -1 while not subscribed
    int error;                                // errno of the last failure, 0 otherwise
    char reply[KEYBOARD_SUBSCRIBER_REPLY_MAX + 1]; // the reply line without its newline
    size_t have;                              // bytes of stream waiting in buf
    uint8_t buf[KEYBOARD_SUBSCRIBER_REPLY_MAX + KEYBOARD_EVENT_SIZE];
} keyboard_subscriber_t;

void keyboard_subscriber_init(keyboard_subscriber_t *s);
// Connects to 127.0.0.1:port and subscribes (keyboard_subscriber_start). The socket
// is closed on every failure.
int keyboard_subscriber_connect(keyboard_subscriber_t *s, int port);
// Subscribes on a connected stream socket, which s then owns: sends "SUBSCRIBE\n"
// without SIGPIPE and reads the reply line. On KEYBOARD_SUB_OK the socket is made
// non-blocking; on a failure it is closed.
int keyboard_subscriber_start(keyboard_subscriber_t *s, int fd);
// The next whole record without waiting: 1 with *ev filled; 0 when no whole record
// has arrived yet (a part of one is kept); -1 when the daemon closed the connection
// and -2 on a receive error (error: errno). The caller closes after -1 or -2.
int keyboard_subscriber_read(keyboard_subscriber_t *s, keyboard_event_t *ev);
// Closes the socket (if any) and drops buffered bytes.
void keyboard_subscriber_close(keyboard_subscriber_t *s);
