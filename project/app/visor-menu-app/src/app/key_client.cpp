// The menu's key-daemon subscription (through the shared subscriber helper), its
// reconnect at most once per second, and the receive loop: long-press rules, dispatch
// by app state, the discarding of records queued during a dispatch over 200 ms, and the
// keys held when the connection is lost taken as released.
#include "key_client.h"

#include "app_state.h"
#include "keyboard_subscriber.h"
#include "long_press.h"
#include "main_time.h"

#include <cstdio>
#include <cstring>

static struct {
    keyboard_subscriber_t sub;
    bool sub_ready = false;
    uint32_t last_attempt = 0;
    uint32_t held = 0; // bit per key id: pressed on this connection, release not yet read
} keys;

static keyboard_subscriber_t *key_sub()
{
    if (!keys.sub_ready) {
        keyboard_subscriber_init(&keys.sub);
        keys.sub_ready = true;
    }
    return &keys.sub;
}

int tcp_subscribe()
{
    keyboard_subscriber_t *s = key_sub();
    int r = keyboard_subscriber_connect(s, VQ_KEYBOARD_INJECT_PORT);
    switch (r) {
    case KEYBOARD_SUB_OK:
        printf("[VQKEY] tcp_subscribe: -> %s\n", s->reply);
        return s->fd;
    case KEYBOARD_SUB_SOCKET:
        printf("[VQKEY] tcp_subscribe: socket() failed: %s\n", strerror(s->error));
        break;
    case KEYBOARD_SUB_CONNECT:
        printf("[VQKEY] tcp_subscribe: connect failed: %s\n", strerror(s->error));
        break;
    case KEYBOARD_SUB_SEND:
        printf("[VQKEY] tcp_subscribe: send failed: %s\n", strerror(s->error));
        break;
    case KEYBOARD_SUB_NO_REPLY:
        printf("[VQKEY] tcp_subscribe: no response\n");
        break;
    default:
        printf("[VQKEY] tcp_subscribe: -> %s\n", s->reply);
        printf("[VQKEY] tcp_subscribe: rejected\n");
        break;
    }
    return -1;
}

void key_socket_close()
{
    keyboard_subscriber_close(key_sub());
    keys.held = 0; // a release can only come on the connection that brought the press
}

int key_socket_fd()
{
    return key_sub()->fd;
}

void force_reconnect()
{
    key_socket_close();
    keys.last_attempt = 0;
    printf("[VQKEY] force_reconnect via TCP SUBSCRIBE...\n");
    int fd = tcp_subscribe();
    if (fd >= 0)
        printf("[VQKEY] force_reconnect: subscribed (fd=%d)\n", fd);
    else
        printf("[VQKEY] force_reconnect: failed\n");
}

static const char *key_state_name(int state)
{
    switch (state) {
    case KEY_STATE_RELEASED: return "RELEASED";
    case KEY_STATE_PRESSED: return "PRESSED";
    case KEY_STATE_HELD: return "HELD";
    default: return "UNKNOWN";
    }
}

static void key_track_held(const keyboard_event_t *ev)
{
    if (ev->key_id <= 0 || ev->key_id >= 32)
        return;
    uint32_t bit = 1u << ev->key_id;
    if (ev->state == KEY_STATE_PRESSED)
        keys.held |= bit;
    else if (ev->state == KEY_STATE_RELEASED)
        keys.held &= ~bit;
}

// The key daemon has gone (killed, crashed, restarted) or the stream broke: the release of
// a key held now will never come. Such a key is taken as released without its hold action
// and without its short-press action; otherwise its hold timer would run out and act
// (the diopter screen, the video input switched away from the live feed).
static void key_connection_lost()
{
    int held = __builtin_popcount(keys.held);
    if (held > 0) {
        printf("[VQKEY] connection lost with %d key(s) held: taken as released\n", held);
        long_press_reset();
    }
    key_socket_close();
}

// Throws away the records that piled up while a dispatch blocked.
static void key_stale_drain(uint32_t took_ms)
{
    keyboard_event_t ev;
    int discarded = 0;
    while (keyboard_subscriber_read(key_sub(), &ev) == 1)
        discarded++;
    if (discarded > 0)
        printf("[VQKEY] stale-drain: discarded %d events after %u ms transition\n", discarded, took_ms);
}

void key_client_poll(uint32_t now)
{
    keyboard_subscriber_t *s = key_sub();
    if (s->fd < 0) {
        if (keys.last_attempt != 0 && now - keys.last_attempt < KEY_CLIENT_RETRY_MS)
            return;
        keys.last_attempt = now ? now : 1;
        printf("[VQKEY] attempting TCP SUBSCRIBE ...\n");
        int fd = tcp_subscribe();
        if (fd < 0)
            return;
        printf("[VQKEY] connected via TCP SUBSCRIBE (fd=%d)\n", fd);
    }
    for (;;) {
        keyboard_event_t ev;
        int fd = s->fd;
        int r = keyboard_subscriber_read(s, &ev);
        if (r == 0)
            return;
        if (r == -1) {
            printf("[VQKEY] recv returned 0 -> server disconnected (fd=%d)\n", fd);
            key_connection_lost();
            return;
        }
        if (r < 0) {
            printf("[VQKEY] recv failed: %s (errno=%d, fd=%d)\n", strerror(s->error), s->error, fd);
            key_connection_lost();
            return;
        }
        printf("[VQKEY] recv OK: %zd bytes, key=%.16s(%d) state=%s(%d)\n", (ssize_t)KEYBOARD_EVENT_SIZE,
               ev.key_name, ev.key_id, key_state_name(ev.state), ev.state);
        key_track_held(&ev);
        if (long_press_apply(&ev))
            continue;
        uint32_t start = now_ms();
        parse_keyboard_event(&ev);
        uint32_t took = now_ms() - start;
        if (took > APP_DISPATCH_STALE_MS && s->fd >= 0)
            key_stale_drain(took);
        if (s->fd < 0)
            return; // the dispatch closed the connection (playback)
    }
}
