// In-process listeners of key events: a table of 16 slots under one mutex;
// every event, scanned or injected, is delivered to all of them in slot order.
#include "keyboard.h"
#include "keyboard_log.h"

#include <mutex>

static struct {
    std::mutex mu;
    keyboard_listener_t slots[KB_MAX_LISTENERS];
    int count;
} kb_listeners;

keyboard_listener_t *vq_keyboard_register_listener(keyboard_listener_fn cb, int user)
{
    if (!cb)
        return nullptr;
    std::lock_guard<std::mutex> lock(kb_listeners.mu);
    for (keyboard_listener_t &slot : kb_listeners.slots) {
        if (slot.active)
            continue;
        slot.callback = cb;
        slot.user = user;
        slot.active = true;
        kb_listeners.count++;
        return &slot;
    }
    if (vq_keyboard_variant()->lite)
        kb_log(LOG_ERR, "vq_keyboard: max listeners (%d) reached", KB_MAX_LISTENERS);
    else
        kb_log(LOG_ERR, "max listeners (%d) reached", KB_MAX_LISTENERS);
    return nullptr;
}

void vq_keyboard_dispatch(const keyboard_event_t *ev)
{
    int notified = 0;
    {
        std::lock_guard<std::mutex> lock(kb_listeners.mu);
        kb_log(LOG_DEBUG, "[KB-BCAST] broadcasting key=%s(%d) state=%d type=%d dur=%ldms to %d listeners",
               ev->key_name, ev->key_id, ev->state, ev->press_type, (long)ev->duration,
               kb_listeners.count);
        for (keyboard_listener_t &slot : kb_listeners.slots) {
            if (!slot.active)
                continue;
            slot.callback(ev, slot.user);
            notified++;
        }
    }
    kb_log(LOG_DEBUG, "[KB-BCAST] notified %d callbacks", notified);
}
