// Key handler of a page that is not built yet: the page opens empty and ESC closes it.
#pragma once
#include <cstdint>

void page_placeholder_key(uint32_t key);
