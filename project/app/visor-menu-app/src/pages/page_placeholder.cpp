// Key handler of a page that is not built yet: ESC closes the empty page again.
#include "page_placeholder.h"

#include "app_ui.h"
#include "lvgl.h"

void page_placeholder_key(uint32_t key)
{
    if (key == LV_KEY_ESC)
        app_close_page();
}
