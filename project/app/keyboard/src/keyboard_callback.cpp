// The key daemon's listener: toggles split_enable on a short 3D_SELECT release
// (service build only) and broadcasts every event to the subscribers.
#include "keyboard_callback.h"
#include "keyboard.h"
#include "keyboard_log.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

static struct {
    std::atomic<ipc_server_t *> ipc{nullptr};
} kb_callback;

void key_event_callback_set_server(ipc_server_t *server) { kb_callback.ipc = server; }

// Flips split_enable: reads the number, writes its logical negation.
static void kb_toggle_split()
{
    FILE *f = fopen(KB_SPLIT_ENABLE_PATH, "r");
    int old_value = 0;
    bool read_ok = f && fscanf(f, "%d", &old_value) == 1;
    if (f)
        fclose(f);
    if (!read_ok) {
        kb_log(LOG_WARNING, "[3D_HW] failed to read FPGA split_enable");
        return;
    }
    int new_value = !old_value;
    char text[4];
    int len = snprintf(text, sizeof text, "%d", new_value);
    int fd = open(KB_SPLIT_ENABLE_PATH, O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = fd >= 0 && write(fd, text, (size_t)len) == len;
    if (fd >= 0 && close(fd) < 0)
        written = false;
    if (!written) {
        kb_log(LOG_WARNING, "[3D_HW] failed to write FPGA split_enable");
        return;
    }
    kb_log(LOG_INFO, "[3D_HW] FPGA split %d -> %d", old_value, new_value);
}

static const char *kb_state_text(int state)
{
    switch (state) {
    case KEY_STATE_RELEASED: return "RELEASED";
    case KEY_STATE_PRESSED: return "PRESSED";
    case KEY_STATE_HELD: return "HELD";
    default: return "UNKNOWN";
    }
}

static const char *kb_type_text(int type)
{
    switch (type) {
    case PRESS_SHORT: return "SHORT";
    case PRESS_LONG: return "LONG";
    default: return "UNKNOWN";
    }
}

static int kb_callback_lite(const keyboard_event_t *ev, ipc_server_t *ipc)
{
    int result = 0;
    kb_log(LOG_INFO, "[KB-CB] key_event_callback: key=%s(%d) state=%d, g_ipc=%p\n", ev->key_name, ev->key_id,
           ev->state, (void *)ipc);
    if (ipc) {
        result = ipc_broadcast(ipc, ev);
        kb_log(LOG_INFO, "[KB-CB] ipc_broadcast returned %d\n", result);
    } else {
        kb_log(LOG_INFO, "[KB-CB] WARNING: g_ipc is NULL, IPC broadcast skipped!");
    }
    kb_log(LOG_INFO, "KEY EVENT: Key=%s(%d), State=%s, Type=%s, ADC=%d, Duration=%ldms\n", ev->key_name,
           ev->key_id, kb_state_text(ev->state), kb_type_text(ev->press_type), ev->adc, (long)ev->duration);
    return result;
}

int key_event_callback(const keyboard_event_t *ev, int user)
{
    (void)user;
    ipc_server_t *ipc = kb_callback.ipc;
    if (vq_keyboard_variant()->lite)
        return kb_callback_lite(ev, ipc);
    if (ev->key_id == KEY_3D_SELECT && ev->state == KEY_STATE_RELEASED && ev->press_type == PRESS_SHORT)
        kb_toggle_split();
    return ipc ? ipc_broadcast(ipc, ev) : 0;
}
