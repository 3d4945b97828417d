// The overlay's command FIFO: the bytes of one read cut into lines and each command
// applied to the program state. The state's texts stay terminated and its flags 0 or 1.
// The display actions the commands call stand in here.
#include "osd_fifo.h"
#include "osd_app.h"
#include "osd_ui.h"

#include <cstdlib>
#include <cstring>

static osd_app_t app;

osd_app_t *osd_app() { return &app; }
void osd_app_set_latency(int on) { app.show_latency = on; }
void osd_app_set_distance(int on) { app.show_distance = on; }
void osd_ui_invalidate(void) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > OSD_FIFO_READ_MAX)
        return 0; // one read takes at most this much
    memset(&app, 0, sizeof app);
    osd_fifo_lines(reinterpret_cast<const char *>(data), size);
    if (memchr(app.status.bat_text, '\0', sizeof app.status.bat_text) == nullptr)
        abort();
    if ((app.status.recording & ~1) || (app.status.bat_low & ~1) || (app.paused & ~1))
        abort();
    return 0;
}
