// The menu's FIFO: the tokens of one read, each setting the LED switch or injecting a
// key. Only the table's keys are injected, one per key token. The settings save and the
// key injection stand in here.
#include "fifo_input.h"
#include "app_state.h"
#include "settings.h"

#include <cstdlib>
#include <cstring>

static struct {
    menu_settings_t settings;
    int injected;
} menu;

menu_settings_t *settings_get_mutable() { return &menu.settings; }
int settings_save() { return 0; }
void app_inject_key(uint32_t key)
{
    if (key == 0)
        abort();
    menu.injected++;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > FIFO_INPUT_READ_MAX)
        return 0;
    menu.injected = 0;
    fifo_input_tokens(reinterpret_cast<const char *>(data), size);
    // Each key token is at least two characters and a separator apart.
    if ((size_t)menu.injected > size / 2 + 1)
        abort();
    return 0;
}
