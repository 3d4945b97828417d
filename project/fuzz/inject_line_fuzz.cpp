// Inject protocol: received bytes assembled into lines and each line answered, as one
// connection of the key daemon does; every action or event reaching the daemon must
// carry a known key and state, and every reply starts "OK" or "ERR" and ends a line.
#include "inject_protocol.h"
#include "keyboard_event.h"

#include <cstdlib>
#include <cstring>

static int fuzz_action(int key_id, int press_type)
{
    if (key_id < KEY_LEFT_DOWN || key_id > KEY_REC || (press_type != PRESS_SHORT && press_type != PRESS_LONG))
        abort();
    return 0;
}

static int fuzz_event(int key_id, int state, int press_type, long duration_ms)
{
    if (key_id < KEY_LEFT_DOWN || key_id > KEY_REC || (press_type != PRESS_SHORT && press_type != PRESS_LONG))
        abort();
    if (state != KEY_STATE_PRESSED && state != KEY_STATE_HELD && state != KEY_STATE_RELEASED)
        abort();
    if (duration_ms < 0)
        abort();
    return 0;
}

static void check_reply(const std::string &reply)
{
    if (reply.empty() || reply.back() != '\n' || (reply.compare(0, 2, "OK") != 0 && reply.compare(0, 3, "ERR") != 0))
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const inject_ops_t ops = {fuzz_action, fuzz_event};
    inject_line_t line;
    memset(&line, 0, sizeof line);
    for (size_t i = 0; i < size; i++) {
        inject_feed_result_t r = inject_line_feed(&line, (char)data[i]);
        if (line.len > INJECT_LINE_MAX)
            abort();
        if (r != INJECT_FEED_LINE)
            continue;
        std::string reply;
        if (inject_handle_line(line.buf, &ops, reply) == INJECT_REPLY)
            check_reply(reply);
        line.len = 0;
    }
    return 0;
}
