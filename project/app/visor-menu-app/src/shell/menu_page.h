// Page descriptor: the three operations every full-size menu page provides. A page is
// built inside the page container, gets every key while it is open and forgets its
// objects when it is closed (the framework deletes them).
#pragma once
#include <cstdint>

#include "lvgl.h"

struct menu_page_t {
    lv_obj_t *(*create)(lv_obj_t *parent); // builds the page in parent, returns its root
    void (*on_key)(uint32_t key);          // every key while open; leaves by app_close_page
    void (*destroy)();                     // forgets objects, stops timers and workers
};
