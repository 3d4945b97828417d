// The menu log's rotation: a log of exactly the limit is kept and appended to, one
// byte more moves it to ".old" (replacing an older one).
#include "main_log.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static void write_bytes(const std::string &path, size_t n, char fill)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::string data(n, fill);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

static long size_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

TEST(MainLog, RotatesOnlyPastTheLimit)
{
    char dir[] = "/tmp/menu_log_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string log = std::string(dir) + "/visor_menu.log";
    std::string old = log + ".old";

    struct {
        long size;
        bool rotated;
    } cases[] = {{MAIN_LOG_MAX_BYTES, false}, {MAIN_LOG_MAX_BYTES + 1, true}, {0, false}};
    for (const auto &c : cases) {
        write_bytes(old, 3, 'o');
        write_bytes(log, (size_t)c.size, 'x');
        main_log_rotate(log.c_str(), MAIN_LOG_MAX_BYTES);
        if (c.rotated) {
            EXPECT_EQ(size_of(old), c.size);
            EXPECT_EQ(size_of(log), -1);
        } else {
            EXPECT_EQ(size_of(old), 3) << c.size;
            EXPECT_EQ(size_of(log), c.size);
        }
    }
    // No log at all: nothing happens.
    unlink(log.c_str());
    main_log_rotate(log.c_str(), MAIN_LOG_MAX_BYTES);
    EXPECT_EQ(size_of(old), 3);
    unlink(old.c_str());
    rmdir(dir);
}
