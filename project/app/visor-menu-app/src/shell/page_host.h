// What a page calls in the app (the MMI page's full-screen tests): the menu's layers, the
// page container, the key-test hook and the key daemon's connection. The app sets the
// record before the first page opens.
#pragma once
#include "keyboard_event.h"

// Hook that receives every key record in MENU state; null clears it.
typedef void (*key_test_cb_t)(const keyboard_event_t *ev);

struct page_host_t {
    void (*hide_menu_layers)();    // menu panel and page container hidden, timer paused
    void (*show_page_container)();
    void (*set_key_test_cb)(key_test_cb_t cb);
    void (*key_socket_close)();
    void (*force_reconnect)();     // closes the subscription and subscribes again at once
};

void page_host_set(const page_host_t *host);
const page_host_t *page_host();
