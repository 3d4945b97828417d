// vq_rgbled's request server on /tmp/vq_rgbled.sock: one 32-byte request and one
// 36-byte reply per connection, served one at a time; presets, colours, effects,
// their queries, reset and ping act on the shared LED state.
#include "rgbled.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

static const struct {
    const char *name;
    int rgb[3];
} rgbled_presets[] = {
    {"default", {0, 0, 50}}, {"blue", {0, 0, 50}},     {"purple", {25, 0, 50}},
    {"yellow", {50, 50, 0}}, {"pink", {50, 10, 25}},   {"silver", {40, 40, 40}},
};

static void rgbled_reply_text(rgbled_response_t &resp, int result, const char *text)
{
    resp.result = result;
    snprintf(resp.data, sizeof resp.data, "%s", text);
}

static void rgbled_set_fill(const int rgb[3], int is_default)
{
    rgbled_state_lock();
    rgbled_state_t *s = rgbled_state_locked();
    for (int c = 0; c < 3; c++)
        s->fill[c] = rgb[c];
    s->is_default = is_default;
    rgbled_state_unlock();
    rgbled_publish_request();
}

void rgbled_handle_request(const rgbled_request_t &req, rgbled_response_t &resp)
{
    memset(&resp, 0, sizeof resp);
    if (req.magic != RGBLED_MAGIC) {
        syslog(LOG_WARNING, "[RGB-IPC] bad magic 0x%08X", req.magic);
        rgbled_reply_text(resp, RGBLED_EINVAL, "bad magic");
        return;
    }
    switch (req.event_type) {
    case RGBLED_OP_SET_FILL_PRESET: {
        if (req.param < 0 || req.param > RGBLED_PRESET_MAX) {
            syslog(LOG_WARNING, "[RGB-IPC] SET_FILL_PRESET: invalid idx=%d", req.param);
            rgbled_reply_text(resp, RGBLED_EINVAL, "bad preset");
            return;
        }
        const auto &p = rgbled_presets[req.param];
        rgbled_set_fill(p.rgb, req.param == 0);
        syslog(LOG_INFO, "[RGB-IPC] preset %s (%d,%d,%d)", p.name, p.rgb[0], p.rgb[1], p.rgb[2]);
        rgbled_reply_text(resp, 0, p.name);
        return;
    }
    case RGBLED_OP_SET_FILL_RGB: {
        int rgb[3] = {(req.param >> 16) & 0xFF, (req.param >> 8) & 0xFF, req.param & 0xFF};
        rgbled_set_fill(rgb, 0);
        syslog(LOG_INFO, "[RGB-IPC] custom rgb (%u,%u,%u)", rgb[0], rgb[1], rgb[2]);
        rgbled_reply_text(resp, 0, "rgb");
        return;
    }
    case RGBLED_OP_GET_FILL: {
        rgbled_state_t s = rgbled_state_copy();
        resp.data[0] = (char)s.fill[0];
        resp.data[1] = (char)s.fill[1];
        resp.data[2] = (char)s.fill[2];
        resp.data[3] = (char)s.is_default;
        return;
    }
    case RGBLED_OP_RESET_FILL: {
        rgbled_state_lock();
        rgbled_state_t *s = rgbled_state_locked();
        s->fill[0] = 0, s->fill[1] = 0, s->fill[2] = 50;
        s->is_default = 1;
        s->speed = 0;
        s->brightness = 0;
        s->effect = RGBLED_EFFECT_WAVE;
        rgbled_state_unlock();
        rgbled_publish_request();
        syslog(LOG_INFO, "[RGB-IPC] reset -> wave/流光华彩 (%d,%d,%d), effect=WAVE", 0, 0, 50);
        rgbled_reply_text(resp, 0, "reset");
        return;
    }
    case RGBLED_OP_PING_DAEMON:
        rgbled_reply_text(resp, 0, "pong");
        return;
    case RGBLED_OP_SET_FILL_EFFECT: {
        if (req.param < 0 || req.param > RGBLED_EFFECT_MAX) {
            syslog(LOG_WARNING, "[RGB-IPC] SET_FILL_EFFECT: invalid eid=%d", req.param);
            rgbled_reply_text(resp, RGBLED_EINVAL, "bad effect");
            return;
        }
        rgbled_state_lock();
        rgbled_state_t *s = rgbled_state_locked();
        bool to_static = s->effect != RGBLED_EFFECT_STATIC && req.param == RGBLED_EFFECT_STATIC;
        s->effect = req.param;
        s->speed = req.speed;
        s->brightness = req.brightness;
        rgbled_state_unlock();
        if (to_static)
            rgbled_publish_request();
        syslog(LOG_INFO, "[RGB-IPC] effect=%d speed=%u brightness=%u", req.param, req.speed, req.brightness);
        rgbled_reply_text(resp, 0, "effect");
        return;
    }
    case RGBLED_OP_GET_FILL_EFFECT: {
        rgbled_state_t s = rgbled_state_copy();
        resp.data[0] = (char)s.effect;
        resp.data[1] = (char)s.speed;
        resp.data[2] = (char)s.brightness;
        return;
    }
    default:
        syslog(LOG_WARNING, "[RGB-IPC] unknown event_type=%u", req.event_type);
        rgbled_reply_text(resp, RGBLED_ENOTSUP, "unknown event");
        return;
    }
}

static void rgbled_serve_client(int fd)
{
    struct timeval tv = {2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    rgbled_request_t req;
    ssize_t n = recv(fd, &req, sizeof req, MSG_WAITALL);
    if (n <= 0) {
        syslog(LOG_WARNING, "[RGB-IPC] client disconnected before request");
        return;
    }
    if ((size_t)n != sizeof req) {
        syslog(LOG_WARNING, "[RGB-IPC] short recv: got %zd want %zu", n, sizeof req);
        return;
    }
    rgbled_response_t resp;
    rgbled_handle_request(req, resp);
    send(fd, &resp, sizeof resp, MSG_NOSIGNAL);
}

void *rgbled_ipc_thread(void *)
{
    unlink(RGBLED_SOCK_PATH);
    int srv = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (srv < 0) {
        syslog(LOG_ERR, "[RGB-IPC] socket() failed: %s", strerror(errno));
        return nullptr;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", RGBLED_SOCK_PATH);
    if (bind(srv, (struct sockaddr *)&addr, sizeof addr) < 0) {
        syslog(LOG_ERR, "[RGB-IPC] bind(%s) failed: %s", RGBLED_SOCK_PATH, strerror(errno));
        close(srv);
        return nullptr;
    }
    chmod(RGBLED_SOCK_PATH, 0666);
    if (listen(srv, 32) < 0) {
        syslog(LOG_ERR, "[RGB-IPC] listen() failed: %s", strerror(errno));
        close(srv);
        unlink(RGBLED_SOCK_PATH);
        return nullptr;
    }
    syslog(LOG_INFO, "[RGB-IPC] listening on %s", RGBLED_SOCK_PATH);
    while (rgbled_running) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(srv, &set);
        struct timeval tv = {1, 0};
        int n = select(srv + 1, &set, nullptr, nullptr, &tv);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            syslog(LOG_ERR, "[RGB-IPC] select() failed: %s", strerror(errno));
            break;
        }
        if (n == 0)
            continue;
        int fd = accept4(srv, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            syslog(LOG_WARNING, "[RGB-IPC] accept() failed: %s", strerror(errno));
            continue;
        }
        rgbled_serve_client(fd);
        close(fd);
    }
    close(srv);
    unlink(RGBLED_SOCK_PATH);
    syslog(LOG_INFO, "[RGB-IPC] server stopped");
    return nullptr;
}
