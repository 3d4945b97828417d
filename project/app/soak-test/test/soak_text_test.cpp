// Text helpers of the soak reports: JSON-safe values, file-name-safe serial numbers, the
// cut of long UTF-8 texts at a character boundary and the crash log's header.
#include "ag_text.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

TEST(SoakText, JsonAndNameSafeForms)
{
    struct {
        const char *in, *json, *name;
    } cases[] = {
        {"SN0001", "SN0001", "SN0001"},
        {"a\"b\\c\nd\re\tf", "a'b/c d e f", "a_b_c_d_e_f"},
        {"../x/y", "../x/y", ".._x_y"},
        {"", "", ""},
        // Characters a FAT file system refuses in a name, and others beyond the safe set.
        {"SN:01*?<>|", "SN:01*?<>|", "SN_01_____"},
        {"AB-12_x.y z", "AB-12_x.y z", "AB-12_x.y_z"},
        {"SN\xE5\x8D\xA1\xE6\x9C\xAA" "9", "SN\xE5\x8D\xA1\xE6\x9C\xAA" "9", "SN__9"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.json, ag_json_safe(c.in)) << c.in;
        EXPECT_EQ(c.name, ag_name_safe(c.in)) << c.in;
    }
    EXPECT_EQ("", ag_json_safe(nullptr));
}

TEST(SoakText, LongTextsAreCutAtACharacterBoundary)
{
    char dst[8];
    // "ab" then three-byte characters: 2 + 3 + 3 > 7, so the second one is dropped whole.
    ag_copy_utf8(dst, sizeof dst, "ab\xE5\x8D\xA1\xE6\x9C\xAA");
    EXPECT_STREQ("ab\xE5\x8D\xA1", dst);
    ag_copy_utf8(dst, sizeof dst, "1234567");
    EXPECT_STREQ("1234567", dst);
    ag_copy_utf8(dst, sizeof dst, "12345678");
    EXPECT_STREQ("1234567", dst);
    ag_copy_utf8(dst, sizeof dst, nullptr);
    EXPECT_STREQ("", dst);
    char one[1];
    ag_copy_utf8(one, sizeof one, "x");
    EXPECT_STREQ("", one);
}

TEST(SoakText, CrashHeader)
{
    struct {
        int sig;
        uintptr_t addr;
        int stage;
        const char *text;
    } cases[] = {
        {11, 0, 4, "=== SoakTest CRASH sig=11 addr=(nil) stage=4 ===\n"},
        {6, 0xdeadbeef, 0, "=== SoakTest CRASH sig=6 addr=0xdeadbeef stage=0 ===\n"},
        {7, 0x10, -1, "=== SoakTest CRASH sig=7 addr=0x10 stage=-1 ===\n"},
        {8, 1, INT32_MIN, "=== SoakTest CRASH sig=8 addr=0x1 stage=-2147483648 ===\n"},
        {2147483647, UINTPTR_MAX, 1,
         sizeof(uintptr_t) == 8 ? "=== SoakTest CRASH sig=2147483647 addr=0xffffffffffffffff stage=1 ===\n"
                                : "=== SoakTest CRASH sig=2147483647 addr=0xffffffff stage=1 ===\n"},
    };
    for (const auto &c : cases) {
        char buf[256];
        EXPECT_EQ(strlen(c.text), ag_crash_header(buf, sizeof buf, c.sig, (const void *)c.addr, c.stage));
        EXPECT_STREQ(c.text, buf);
    }
    // A short buffer keeps what fits and its NUL.
    char small[12];
    EXPECT_EQ(11u, ag_crash_header(small, sizeof small, 11, nullptr, 4));
    EXPECT_STREQ("=== SoakTes", small);
    EXPECT_EQ(0u, ag_crash_header(small, 0, 11, nullptr, 4));
}
