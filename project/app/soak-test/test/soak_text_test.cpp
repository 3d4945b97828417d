// Text helpers of the soak reports: JSON-safe values, file-name-safe serial numbers and
// the cut of long UTF-8 texts at a character boundary.
#include "ag_text.h"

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
