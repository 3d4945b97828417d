// Firmware upgrade page: a placeholder until the page is built; it opens empty and ESC closes it.
#include "page_placeholder.h"
#include "pages.h"

static const menu_page_t PAGE_UPGRADE = {nullptr, page_placeholder_key, nullptr};

const menu_page_t *page_upgrade_get() { return &PAGE_UPGRADE; }
