// The inject protocol's text side: request lines and their replies (with the
// ACTION and EVENT calls they make), and the assembly of lines from bytes.
#include "inject_protocol.h"

#include <gtest/gtest.h>
#include <string>

static struct {
    std::string calls;
    int result;
} fake;

static int fake_action(int key, int type)
{
    fake.calls += "action " + std::to_string(key) + " " + std::to_string(type) + ";";
    return fake.result;
}

static int fake_event(int key, int state, int type, long dur)
{
    fake.calls += "event " + std::to_string(key) + " " + std::to_string(state) + " " + std::to_string(type) +
                  " " + std::to_string(dur) + ";";
    return fake.result;
}

static const inject_ops_t fake_ops = {fake_action, fake_event};

TEST(InjectProtocol, RequestLinesAndReplies)
{
    const char *help = "OK ACTION <KEY> <SHORT|LONG> | EVENT <KEY> <PRESSED|HELD|RELEASED> <SHORT|LONG> "
                       "[duration_ms] | SUBSCRIBE\n";
    const struct {
        const char *line;
        int ops_result;
        inject_outcome_t outcome;
        std::string reply;
        std::string calls;
    } cases[] = {
        {"PING", 0, INJECT_REPLY, "OK PONG\n", ""},
        {"ping", 0, INJECT_REPLY, "OK PONG\n", ""},
        {"  HELP \t", 0, INJECT_REPLY, help, ""},
        {"", 0, INJECT_NO_REPLY, "", ""},
        {" \t ", 0, INJECT_NO_REPLY, "", ""},
        {"PINGX", 0, INJECT_REPLY, "ERR unknown command\n", ""},
        {"subscribe", 0, INJECT_SUBSCRIBE, "", ""},
        {"PING extra words", 0, INJECT_REPLY, "OK PONG\n", ""},
        // ACTION
        {"ACTION 3D SHORT", 0, INJECT_REPLY, "OK\n", "action 6 0;"},
        {"action 3dsel long", 0, INJECT_REPLY, "OK\n", "action 6 1;"},
        {"ACTION\tREC\tSHORT\textra", 0, INJECT_REPLY, "OK\n", "action 8 0;"},
        {"ACTION", 0, INJECT_REPLY, "ERR unknown key\n", ""},
        {"ACTION NONE SHORT", 0, INJECT_REPLY, "ERR unknown key\n", ""},
        {"ACTION OK", 0, INJECT_REPLY, "ERR unknown press type\n", ""},
        {"ACTION OK MEDIUM", 0, INJECT_REPLY, "ERR unknown press type\n", ""},
        {"ACTION OK SHORT", -1, INJECT_REPLY, "ERR inject action failed\n", "action 3 0;"},
        // EVENT
        {"EVENT ok pressed short", 0, INJECT_REPLY, "OK\n", "event 3 1 0 0;"},
        {"EVENT left_down hold long 750", 0, INJECT_REPLY, "OK\n", "event 1 2 1 750;"},
        {"EVENT RIGHT_UP release LONG abc", 0, INJECT_REPLY, "OK\n", "event 5 0 1 0;"},
        {"EVENT back RELEASED short 12x", 0, INJECT_REPLY, "OK\n", "event 7 0 0 12;"},
        {"EVENT right_down press short 99999999999", 0, INJECT_REPLY, "OK\n", "event 4 1 0 2147483647;"},
        {"EVENT ok pressed short -5", 0, INJECT_REPLY, "ERR invalid duration\n", ""},
        {"EVENT ok DOWN short", 0, INJECT_REPLY, "ERR unknown state\n", ""},
        {"EVENT ok pressed", 0, INJECT_REPLY, "ERR unknown press type\n", ""},
        {"EVENT NONE pressed short", 0, INJECT_REPLY, "ERR unknown key\n", ""},
        {"EVENT NONE DOWN", 0, INJECT_REPLY, "ERR unknown key\n", ""},
        {"EVENT ok DOWN x -5", 0, INJECT_REPLY, "ERR unknown state\n", ""},
        {"EVENT rec released short", -1, INJECT_REPLY, "ERR inject event failed\n", "event 8 0 0 0;"},
    };
    for (const auto &c : cases) {
        fake.calls.clear();
        fake.result = c.ops_result;
        std::string reply = "stale";
        EXPECT_EQ(inject_handle_line(c.line, &fake_ops, reply), c.outcome) << c.line;
        EXPECT_EQ(reply, c.reply) << c.line;
        EXPECT_EQ(fake.calls, c.calls) << c.line;
    }
}

// Feeds bytes; returns what happened as text: "L<line>" per line, "T" per too-long reply.
static std::string feed(inject_line_t *l, const std::string &bytes)
{
    std::string out;
    for (char c : bytes) {
        inject_feed_result_t r = inject_line_feed(l, c);
        if (r == INJECT_FEED_TOO_LONG)
            out += "T";
        if (r == INJECT_FEED_LINE) {
            out += "L" + std::string(l->buf) + "|";
            l->len = 0;
        }
    }
    return out;
}

TEST(InjectProtocol, LineAssembly)
{
    inject_line_t l = {};
    EXPECT_EQ(feed(&l, "PI"), "");
    EXPECT_EQ(feed(&l, "NG\r\nHE\rLP\n\n"), "LPING|LHELP|L|");

    // 255 characters make a line; the 256th is answered once, the rest is a line of its own.
    EXPECT_EQ(feed(&l, std::string(255, 'a') + "\n"), "L" + std::string(255, 'a') + "|");
    std::string over = std::string(256, 'b') + std::string(44, 'c');
    EXPECT_EQ(feed(&l, over), "T");
    EXPECT_EQ(feed(&l, "\n"), "L" + std::string(44, 'c') + "|");
}
