// The settings file on the board's /userdata: first start, unusable files, the once-only
// load, saves that fail or meet a stale temporary file, and concurrent saves and resets
// that never let a reader see a partial file. Each case loads in a fresh child process.
#include "settings.h"
#include "testkit.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static const char *TMP_PATH = SETTINGS_FILE_PATH ".tmp";
static const char *CHILD_OUT = "/tmp/settings_child.out";

// Runs body in a child process with a fresh settings module, its output in CHILD_OUT;
// returns the child's exit code.
static int in_child(const std::function<int()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(CHILD_OUT, "w", stdout) || dup2(fileno(stdout), 2) < 0)
            _exit(100);
        int rc = body();
        fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

static std::string defaults_text()
{
    menu_settings_t s;
    settings_defaults(&s);
    return settings_format(&s);
}

class MenuSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        unlink(SETTINGS_FILE_PATH);
        rmdir(TMP_PATH);
        unlink(TMP_PATH);
    }
};

TEST_F(MenuSettingsFile, FirstStartWritesTheDefaults)
{
    EXPECT_EQ(in_child([] {
                  settings_load();
                  return settings_get()->brightness == 70 && settings_get()->led_enabled ? 0 : 1;
              }),
              0);
    EXPECT_EQ(tk_read_file(SETTINGS_FILE_PATH), defaults_text());
    std::string out = tk_read_file(CHILD_OUT);
    EXPECT_NE(out.find("[settings] no config file, using defaults\n"), std::string::npos);
    EXPECT_NE(out.find("[settings] saved to /userdata/visor_menu_settings.json\n"), std::string::npos);
    EXPECT_FALSE(tk_wait_path(TMP_PATH, true, 0));
}

TEST_F(MenuSettingsFile, UnusableFilesAreReplacedAndUsableOnesLoadedOnce)
{
    const std::string keyed = "{\"channel\": 5, \"brightness\": 150}";
    const struct {
        std::string content;
        int channel;
        bool replaced;
    } cases[] = {
        {"", 0, true},
        {keyed + std::string(4097 - keyed.size(), ' '), 0, true},
        {keyed + std::string(4096 - keyed.size(), ' '), 5, false},
        {"{\"channel\": 6", 6, false}, // a partial file still yields its keys
    };
    for (const auto &c : cases) {
        ASSERT_EQ(tk_write_file(SETTINGS_FILE_PATH, c.content), 0);
        int channel = in_child([] {
            settings_load();
            int first = settings_get()->channel;
            tk_write_file(SETTINGS_FILE_PATH, "{\"channel\": 17}");
            settings_load(); // once per run: the change on disk is not read
            return settings_get()->channel == first ? first : 99;
        });
        EXPECT_EQ(channel, c.channel) << c.content.size();
        if (c.replaced)
            EXPECT_NE(tk_read_file(CHILD_OUT).find("no config file"), std::string::npos) << c.content.size();
        else
            EXPECT_NE(tk_read_file(CHILD_OUT).find("[settings] loaded from /userdata/visor_menu_settings.json\n"),
                      std::string::npos);
    }
}

TEST_F(MenuSettingsFile, ASaveThatFailsBeforeTheRenameKeepsTheOldFile)
{
    menu_settings_t old;
    settings_defaults(&old);
    old.channel = 8;
    const std::string old_text = settings_format(&old);
    ASSERT_EQ(tk_write_file(SETTINGS_FILE_PATH, old_text), 0);
    ASSERT_EQ(mkdir(TMP_PATH, 0755), 0); // the temporary file cannot be made
    EXPECT_EQ(in_child([] {
                  settings_load();
                  settings_get_mutable()->channel = 11;
                  return settings_save() == -1 && settings_get()->channel == 11 ? 0 : 1;
              }),
              0);
    EXPECT_NE(tk_read_file(CHILD_OUT).find("[settings] save failed: Is a directory\n"), std::string::npos);
    EXPECT_EQ(tk_read_file(SETTINGS_FILE_PATH), old_text);
    ASSERT_EQ(rmdir(TMP_PATH), 0);

    // A crash left a partial temporary file: the next save replaces it and the file.
    ASSERT_EQ(tk_write_file(TMP_PATH, "{\n  \"chan"), 0);
    EXPECT_EQ(in_child([] {
                  settings_load();
                  settings_get_mutable()->channel = 11;
                  return settings_save() == 0 ? 0 : 1;
              }),
              0);
    old.channel = 11;
    EXPECT_EQ(tk_read_file(SETTINGS_FILE_PATH), settings_format(&old));
    EXPECT_FALSE(tk_wait_path(TMP_PATH, true, 0));
}

// The temporary file was written but cannot replace the settings file (a folder holds
// its name): -1 with the reason, and the temporary file is gone.
TEST_F(MenuSettingsFile, ASaveWhoseRenameIsRefusedLeavesNoTemporaryFile)
{
    ASSERT_EQ(tk_sh("mkdir -p " SETTINGS_FILE_PATH "/x"), 0);
    EXPECT_EQ(in_child([] { return settings_save() == -1 ? 0 : 1; }), 0);
    EXPECT_NE(tk_read_file(CHILD_OUT).find("[settings] save failed: Is a directory\n"), std::string::npos)
        << tk_read_file(CHILD_OUT);
    EXPECT_FALSE(tk_wait_path(TMP_PATH, true, 0));
    ASSERT_EQ(tk_sh("rm -rf " SETTINGS_FILE_PATH), 0);
}

TEST_F(MenuSettingsFile, ConcurrentSavesAndResetsLeaveOnlyWholeFiles)
{
    int bad_reads = in_child([] {
        settings_load();
        settings_get_mutable()->channel = 9;
        settings_get_mutable()->record_codec = 1;
        settings_save();
        bool done = false;
        int bad = 0;
        std::thread reader([&] {
            while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE)) {
                std::string text = tk_read_file(SETTINGS_FILE_PATH);
                if (text.size() < 2 || text.compare(text.size() - 2, 2, "}\n") != 0 ||
                    text.find("\"wallpaper_filename\"") == std::string::npos)
                    bad++;
            }
        });
        std::thread saver([] {
            for (int i = 0; i < 60; i++)
                settings_save();
        });
        for (int i = 0; i < 30; i++)
            settings_reset_recording();
        saver.join();
        __atomic_store_n(&done, true, __ATOMIC_RELEASE);
        reader.join();
        return bad;
    });
    EXPECT_EQ(bad_reads, 0);
    menu_settings_t expected;
    settings_defaults(&expected);
    expected.channel = 9;
    EXPECT_EQ(tk_read_file(SETTINGS_FILE_PATH), settings_format(&expected));
    EXPECT_NE(tk_read_file(CHILD_OUT).find("[settings] reset recording settings to defaults\n"), std::string::npos);
    EXPECT_FALSE(tk_wait_path(TMP_PATH, true, 0));

    EXPECT_EQ(in_child([] {
                  settings_load();
                  return settings_reset_defaults();
              }),
              0);
    EXPECT_EQ(tk_read_file(SETTINGS_FILE_PATH), defaults_text());
    EXPECT_NE(tk_read_file(CHILD_OUT).find("[settings] reset to defaults\n"), std::string::npos);
}
