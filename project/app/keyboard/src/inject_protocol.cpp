// Inject protocol commands: one line per command, words compared without regard
// to case, replies beginning "OK" or "ERR".
#include "inject_protocol.h"
#include "keyboard_event.h"
#include "keyboard_log.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <vector>

#define INJECT_HELP                                                                                        \
    "OK ACTION <KEY> <SHORT|LONG> | EVENT <KEY> <PRESSED|HELD|RELEASED> <SHORT|LONG> [duration_ms] | "   \
    "SUBSCRIBE\n"

struct inject_word_t {
    const char *word;
    int value;
};

static const inject_word_t inject_key_words[] = {
    {"LEFT_DOWN", KEY_LEFT_DOWN}, {"LEFT_UP", KEY_LEFT_UP},     {"OK", KEY_OK},
    {"RIGHT_DOWN", KEY_RIGHT_DOWN}, {"RIGHT_UP", KEY_RIGHT_UP}, {"3D_SELECT", KEY_3D_SELECT},
    {"3D", KEY_3D_SELECT},        {"3DSEL", KEY_3D_SELECT},     {"BACK", KEY_BACK},
    {"REC", KEY_REC},
};

static const inject_word_t inject_state_words[] = {
    {"PRESSED", KEY_STATE_PRESSED}, {"PRESS", KEY_STATE_PRESSED},   {"HELD", KEY_STATE_HELD},
    {"HOLD", KEY_STATE_HELD},       {"RELEASED", KEY_STATE_RELEASED}, {"RELEASE", KEY_STATE_RELEASED},
};

static const inject_word_t inject_type_words[] = {
    {"SHORT", PRESS_SHORT},
    {"LONG", PRESS_LONG},
};

template <size_t N> static int inject_lookup(const inject_word_t (&table)[N], const char *word)
{
    if (!word)
        return -1;
    for (const inject_word_t &w : table)
        if (strcasecmp(w.word, word) == 0)
            return w.value;
    return -1;
}

inject_feed_result_t inject_line_feed(inject_line_t *line, char c)
{
    if (c == '\r')
        return INJECT_FEED_MORE;
    if (c == '\n') {
        line->buf[line->len] = '\0';
        return INJECT_FEED_LINE;
    }
    if (line->len < INJECT_LINE_MAX) {
        line->buf[line->len++] = c;
        return INJECT_FEED_MORE;
    }
    line->len = 0;
    return INJECT_FEED_TOO_LONG;
}

// Leading and trailing white space removed, words separated by blanks or tabs.
static std::vector<std::string> inject_words(const char *line)
{
    std::string text = line;
    size_t first = 0, last = text.size();
    while (first < last && isspace((unsigned char)text[first]))
        first++;
    while (last > first && isspace((unsigned char)text[last - 1]))
        last--;
    std::vector<std::string> words;
    std::string word;
    for (size_t i = first; i <= last; i++) {
        if (i == last || text[i] == ' ' || text[i] == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += text[i];
        }
    }
    return words;
}

static const char *inject_word(const std::vector<std::string> &words, size_t i)
{
    return i < words.size() ? words[i].c_str() : nullptr;
}

static const char *inject_shown(const char *word) { return word ? word : "(null)"; }

// A decimal duration: text that is not a number counts as 0; kept within an i32.
static long inject_duration(const char *word)
{
    if (!word)
        return 0;
    long long v = strtoll(word, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (long)v;
}

static void inject_action(const std::vector<std::string> &words, const inject_ops_t *ops,
                          std::string &reply)
{
    const char *key_word = inject_word(words, 1), *type_word = inject_word(words, 2);
    kb_log(LOG_DEBUG, "[INJECT-CMD] ACTION key=%s type=%s", inject_shown(key_word), inject_shown(type_word));
    int key = inject_lookup(inject_key_words, key_word);
    if (key < 0) {
        kb_log(LOG_WARNING, "[INJECT-CMD] ACTION failed: unknown key '%s'", inject_shown(key_word));
        reply = "ERR unknown key\n";
        return;
    }
    int type = inject_lookup(inject_type_words, type_word);
    if (type < 0) {
        kb_log(LOG_WARNING, "[INJECT-CMD] ACTION failed: unknown press type '%s'", inject_shown(type_word));
        reply = "ERR unknown press type\n";
        return;
    }
    kb_log(LOG_INFO, "[INJECT-CMD] calling vq_keyboard_inject_action(key_id=%d, type=%d)", key, type);
    if (ops->action(key, type) < 0) {
        kb_log(LOG_WARNING, "[INJECT-CMD] ACTION inject_action returned error");
        reply = "ERR inject action failed\n";
        return;
    }
    kb_log(LOG_INFO, "[INJECT-CMD] ACTION completed OK");
    reply = "OK\n";
}

static void inject_event(const std::vector<std::string> &words, const inject_ops_t *ops,
                         std::string &reply)
{
    const char *key_word = inject_word(words, 1), *state_word = inject_word(words, 2),
               *type_word = inject_word(words, 3), *dur_word = inject_word(words, 4);
    kb_log(LOG_DEBUG, "[INJECT-CMD] EVENT key=%s state=%s type=%s dur=%s", inject_shown(key_word),
           inject_shown(state_word), inject_shown(type_word), inject_shown(dur_word));
    int key = inject_lookup(inject_key_words, key_word);
    int state = inject_lookup(inject_state_words, state_word);
    int type = inject_lookup(inject_type_words, type_word);
    long duration = inject_duration(dur_word);
    if (key < 0)
        reply = "ERR unknown key\n";
    else if (state < 0)
        reply = "ERR unknown state\n";
    else if (type < 0)
        reply = "ERR unknown press type\n";
    else if (duration < 0)
        reply = "ERR invalid duration\n";
    if (!reply.empty())
        return;
    kb_log(LOG_INFO, "[INJECT-CMD] calling vq_keyboard_inject_state(key_id=%d, state=%d, type=%d, dur=%ld)",
           key, state, type, duration);
    if (ops->event(key, state, type, duration) < 0) {
        kb_log(LOG_WARNING, "[INJECT-CMD] EVENT inject_state returned error");
        reply = "ERR inject event failed\n";
        return;
    }
    kb_log(LOG_INFO, "[INJECT-CMD] EVENT completed OK");
    reply = "OK\n";
}

inject_outcome_t inject_handle_line(const char *line, const inject_ops_t *ops, std::string &reply)
{
    reply.clear();
    std::vector<std::string> words = inject_words(line);
    if (words.empty())
        return INJECT_NO_REPLY;
    const char *cmd = words[0].c_str();
    if (strcasecmp(cmd, "PING") == 0)
        reply = "OK PONG\n";
    else if (strcasecmp(cmd, "HELP") == 0)
        reply = INJECT_HELP;
    else if (strcasecmp(cmd, "ACTION") == 0)
        inject_action(words, ops, reply);
    else if (strcasecmp(cmd, "EVENT") == 0)
        inject_event(words, ops, reply);
    else if (strcasecmp(cmd, "SUBSCRIBE") == 0)
        return INJECT_SUBSCRIBE;
    else
        reply = "ERR unknown command\n";
    return INJECT_REPLY;
}
