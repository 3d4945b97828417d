// The inject protocol's text side: assembling command lines from received
// bytes and answering one line (PING, HELP, ACTION, EVENT, SUBSCRIBE).
#pragma once
#include <cstddef>
#include <string>

#define INJECT_LINE_MAX 255

// Line assembly: "\r" is skipped, "\n" completes a line, a 256th character
// makes the line too long (it is discarded with that character).
struct inject_line_t {
    char buf[INJECT_LINE_MAX + 1];
    size_t len;
};

enum inject_feed_result_t {
    INJECT_FEED_MORE = 0,     // byte taken, line not complete
    INJECT_FEED_LINE = 1,     // buf holds a complete line (NUL-terminated); empty it after use
    INJECT_FEED_TOO_LONG = 2, // reply "ERR command too long\n"; collection restarted
};

inject_feed_result_t inject_line_feed(inject_line_t *line, char c);

// What the daemon does for ACTION and EVENT; both return 0 or -1.
struct inject_ops_t {
    int (*action)(int key_id, int press_type);
    int (*event)(int key_id, int state, int press_type, long duration_ms);
};

enum inject_outcome_t {
    INJECT_NO_REPLY = 0,  // empty line
    INJECT_REPLY = 1,     // send reply
    INJECT_SUBSCRIBE = 2, // the connection asks to become a subscriber
};

// Answers one completed line; reply gets the text to send.
inject_outcome_t inject_handle_line(const char *line, const inject_ops_t *ops, std::string &reply);

#define INJECT_REPLY_TOO_LONG "ERR command too long\n"
#define INJECT_REPLY_SUBSCRIBED "OK SUBSCRIBED\n"
#define INJECT_REPLY_NO_IPC "ERR IPC server not available\n"
#define INJECT_REPLY_SUBSCRIBE_FAILED "ERR subscribe failed\n"
