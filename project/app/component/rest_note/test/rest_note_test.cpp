// Rest notes against files written out by hand: the note's bytes after each change, the first
// rest kept, the put-back of nodes and actions in the order noted, and a note that a kill left.
#include "rest_note.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static std::string rest_test_path(const char *name)
{
    std::string path = testing::TempDir() + "/" + name;
    unlink(path.c_str());
    return path;
}

static std::string rest_test_slurp(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "(none)";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

static void rest_test_write(const std::string &path, const char *text)
{
    std::ofstream(path) << text;
}

TEST(RestNote, EachChangeRewritesTheWholeNoteAndTheFirstRestStays)
{
    std::string note = rest_test_path("rest_note_bytes");
    struct {
        bool set;
        const char *key;
        const char *rest;
        const char *after;
    } steps[] = {
        {true, "/sys/fan/duty", "0", "/sys/fan/duty 0\n"},
        {true, "/sys/bl/brightness", "128", "/sys/fan/duty 0\n/sys/bl/brightness 128\n"},
        {true, "/sys/bl/brightness", "255", "/sys/fan/duty 0\n/sys/bl/brightness 128\n"},
        {true, "led", "flow 0 0", "/sys/fan/duty 0\n/sys/bl/brightness 128\nled flow 0 0\n"},
        {false, "/sys/fan/duty", nullptr, "/sys/bl/brightness 128\nled flow 0 0\n"},
        {false, "/sys/never/noted", nullptr, "/sys/bl/brightness 128\nled flow 0 0\n"},
        {false, "/sys/bl/brightness", nullptr, "led flow 0 0\n"},
        {false, "led", nullptr, "(none)"},
        {false, "led", nullptr, "(none)"},
    };
    for (const auto &s : steps) {
        int rc = s.set ? rest_note_set(note.c_str(), s.key, s.rest) : rest_note_drop(note.c_str(), s.key);
        EXPECT_EQ(rc, 0) << s.key;
        EXPECT_EQ(rest_test_slurp(note), s.after) << (s.set ? "set " : "drop ") << s.key;
    }
}

TEST(RestNote, KeysAndRestsTheFormatCannotHoldAreRefused)
{
    std::string note = rest_test_path("rest_note_refused");
    struct {
        const char *key;
        const char *rest;
    } bad[] = {{"", "0"}, {"/sys/a b", "0"}, {"/sys/a\tb", "0"}, {"/sys/a\n", "0"}, {"/sys/a", "0\n1"},
               {nullptr, "0"}, {"/sys/a", nullptr}};
    for (const auto &b : bad) {
        errno = 0;
        EXPECT_EQ(rest_note_set(note.c_str(), b.key, b.rest), -1) << (b.key ? b.key : "(null)");
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(rest_test_slurp(note), "(none)");
    EXPECT_EQ(rest_note_set(note.c_str(), "/sys/a", ""), 0) << "an empty rest is a text too";
    EXPECT_EQ(rest_test_slurp(note), "/sys/a \n");
}

struct rest_test_log_t {
    std::string actions;
    std::string reports;
};

static int rest_test_action(const char *key, const char *rest, void *ctx)
{
    auto *log = static_cast<rest_test_log_t *>(ctx);
    log->actions += std::string(key) + "(" + rest + ");";
    return std::string(key) == "broken" ? -1 : 0;
}

static void rest_test_report(const rest_note_entry_t &e, int rc, void *ctx)
{
    static_cast<rest_test_log_t *>(ctx)->reports += e.key + "=" + std::to_string(rc) + ";";
}

TEST(RestNote, TheNextStartPutsBackWhatAKilledRunNotedInItsOrderThenRemovesTheNote)
{
    std::string note = rest_test_path("rest_note_restore");
    std::string fan = rest_test_path("rest_note_fan");
    std::string bl = rest_test_path("rest_note_bl");
    std::string untouched = rest_test_path("rest_note_untouched");
    rest_test_write(fan, "255\n");
    rest_test_write(bl, "10\n");
    rest_test_write(untouched, "35\n");
    std::string missing = testing::TempDir() + "/rest_note_no_dir/node";
    // As a killed run leaves it: its last rewrite's temporary file beside the note.
    rest_test_write(note, (fan + " 0\nled flow 0 0\n" + bl + " 128\nbroken x\n" + missing + " 0\n").c_str());
    rest_test_write(note + ".new", (fan + " 0\n").c_str());

    std::vector<rest_note_entry_t> entries;
    ASSERT_EQ(rest_note_read(note.c_str(), &entries), 0);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].key, "led");
    EXPECT_EQ(entries[1].rest, "flow 0 0");

    rest_test_log_t log;
    EXPECT_EQ(rest_note_restore(note.c_str(), rest_test_action, &log, rest_test_report), 2);
    EXPECT_EQ(rest_test_slurp(fan), "0");
    EXPECT_EQ(rest_test_slurp(bl), "128");
    EXPECT_EQ(rest_test_slurp(untouched), "35\n");
    EXPECT_EQ(log.actions, "led(flow 0 0);broken(x);");
    EXPECT_EQ(log.reports, fan + "=0;led=0;" + bl + "=0;broken=-1;" + missing + "=-1;");
    EXPECT_EQ(rest_test_slurp(note), "(none)");
    EXPECT_EQ(rest_test_slurp(note + ".new"), "(none)");

    // Nothing noted: nothing put back, nothing reported.
    rest_test_log_t none;
    EXPECT_EQ(rest_note_restore(note.c_str(), rest_test_action, &none, rest_test_report), 0);
    EXPECT_EQ(none.reports, "");
    EXPECT_EQ(rest_note_read(note.c_str(), &entries), 0);
    EXPECT_TRUE(entries.empty());
}

TEST(RestNote, ANoteThatCannotBeWrittenFailsTheSet)
{
    std::string note = testing::TempDir() + "/rest_note_no_dir/note";
    errno = 0;
    EXPECT_EQ(rest_note_set(note.c_str(), "/sys/fan", "0"), -1);
    EXPECT_EQ(errno, ENOENT);
    // A folder in the note's place cannot be read as a note.
    std::string dir = rest_test_path("rest_note_dir");
    mkdir(dir.c_str(), 0755);
    std::vector<rest_note_entry_t> entries;
    EXPECT_EQ(rest_note_set(dir.c_str(), "/sys/fan", "0"), -1);
    EXPECT_EQ(rest_note_restore(dir.c_str(), nullptr, nullptr, nullptr), -1);
    rmdir(dir.c_str());
}

static int rest_test_dropping_action(const char *key, const char *, void *ctx)
{
    return rest_note_drop(static_cast<const std::string *>(ctx)->c_str(), key);
}

TEST(RestNote, AnActionMayDropItsOwnEntryWhileThePutBackRuns)
{
    std::string note = rest_test_path("rest_note_reentry");
    rest_test_write(note, "led flow 0 0\nrecording 42\n");
    EXPECT_EQ(rest_note_restore(note.c_str(), rest_test_dropping_action, &note, nullptr), 0);
    EXPECT_EQ(rest_test_slurp(note), "(none)");
}
