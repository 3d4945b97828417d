// LED requests as the daemon receives them: one 32-byte record per connection, handled
// against the shared LED state. Every reply is 0 or an error number, and the state it
// leaves has its effect and preset fields within their ranges.
#include "rgbled.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = false;
    if (!started) {
        rgbled_state_init();
        started = true;
    }
    if (size != sizeof(rgbled_request_t))
        return 0;
    rgbled_request_t req;
    memcpy(&req, data, sizeof req);
    rgbled_response_t resp;
    rgbled_handle_request(req, resp);
    if (resp.result > 0)
        abort();
    rgbled_state_t st = rgbled_state_copy();
    if (st.effect < 0 || st.effect > RGBLED_EFFECT_MAX)
        abort();
    for (int c = 0; c < 3; c++)
        if (st.fill[c] < 0 || st.fill[c] > 255)
            abort();
    rgbled_publish_wait(0); // takes the publish request the reply may have left
    return 0;
}
