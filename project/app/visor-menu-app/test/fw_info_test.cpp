// Firmware information: reading a value from the version and model files, parsing and
// formatting versions, and the search order of the cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fw_info.h"

struct FwInfoFiles : testing::Test {
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/fwinfo_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        return path;
    }
};

TEST_F(FwInfoFiles, ReadValueTakesTheFirstValueLine)
{
    const struct {
        const char *text;
        int rc;
        const char *value;
    } cases[] = {
        {"# build info\nVERSION=v1.2.3\n", 0, "v1.2.3"},
        {"version: 3\n", 0, "3"},
        {"  \t 2.150.7 \t \r\n", 0, "2.150.7"},
        {"\n\n   \n#only comments\n", -1, ""},
        {"KEY=\nmodel = VQ-G1 \n", 0, "VQ-G1"}, // an empty value is passed over
        {"a=b:c\n", 0, "b:c"},                   // "=" before ":"
        {"x: y=z\n", 0, "z"},
        {"beta", 0, "beta"},
        {"", -1, ""},
    };
    for (const auto &c : cases) {
        std::string path = file("v.txt", c.text);
        char buf[32] = "";
        EXPECT_EQ(fwinfo_read_value(path.c_str(), buf, sizeof(buf)), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(buf, c.value) << c.text;
        }
    }
    char buf[4];
    std::string path = file("v.txt", "VERSION=V10.20.30\n");
    EXPECT_EQ(fwinfo_read_value(path.c_str(), buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "V10"); // truncated to the buffer
    EXPECT_EQ(fwinfo_read_value((dir + "/missing").c_str(), buf, sizeof(buf)), -1);
}

TEST(FwInfoParse, VersionsAndCodes)
{
    const struct {
        const char *text;
        int code;
        const char *formatted;
    } cases[] = {
        {"v1.2.3", 10203, "V1.02.03"}, {"2.150.7", 29907, "V2.99.07"}, {"3", 30000, "V3.00.00"},
        {"V1.5", 10500, "V1.05.00"},   {"1.2.3.4", 10203, "V1.02.03"}, {"1.2-rc1", 10200, "V1.02.00"},
        {"99999999999.1", 990100, "V99.01.00"}, {"beta", -1, ""}, {"V", -1, ""}, {"", -1, ""}, {"vv1", -1, ""},
    };
    for (const auto &c : cases) {
        char buf[32] = "";
        EXPECT_EQ(fwinfo_parse_version(c.text, buf, sizeof(buf)), c.code) << c.text;
        EXPECT_STREQ(buf, c.formatted) << c.text;
    }
    EXPECT_EQ(fwinfo_parse_version(nullptr, nullptr, 0), -1);
    EXPECT_EQ(fwinfo_parse_version("4.5.6", nullptr, 0), 40506);

    char buf[16];
    fwinfo_format_code(10203, buf, sizeof(buf));
    EXPECT_STREQ(buf, "V1.02.03");
    fwinfo_format_code(-1, buf, sizeof(buf));
    EXPECT_STREQ(buf, "N/A");
}

TEST_F(FwInfoFiles, CacheTakesTheFirstFileWithAValue)
{
    std::string empty = file("empty", "# nothing here\n");
    std::string beta = file("beta", "beta\n");
    std::string good = file("good", "# c\nVERSION=v1.2.3\n");
    std::string model = file("model", "  VQ Goggles X \n");
    std::string missing = dir + "/missing";
    char buf[32];

    const char *v1[] = {missing.c_str(), empty.c_str(), good.c_str(), beta.c_str(), nullptr};
    const char *m1[] = {empty.c_str(), model.c_str(), nullptr};
    testing::internal::CaptureStdout();
    fwinfo_load(v1, m1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[FW_INFO] version=V1.02.03 code=10203 model=\"VQ Goggles X\"\n");
    EXPECT_EQ(fwinfo_get_version(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "V1.02.03");
    EXPECT_EQ(fwinfo_get_code(), 10203);
    EXPECT_EQ(fwinfo_get_model(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "VQ Goggles X");

    const char *v2[] = {beta.c_str(), good.c_str(), nullptr};
    const char *m2[] = {missing.c_str(), nullptr};
    fwinfo_load(v2, m2);
    EXPECT_EQ(fwinfo_get_version(buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "beta"); // the raw value, copied though unparsable
    EXPECT_EQ(fwinfo_get_code(), -1);
    EXPECT_EQ(fwinfo_get_model(buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "");

    const char *none[] = {missing.c_str(), nullptr};
    fwinfo_load(none, none);
    EXPECT_EQ(fwinfo_get_version(buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "N/A");
    EXPECT_EQ(fwinfo_get_version(nullptr, 8), -1);
    EXPECT_EQ(fwinfo_get_model(buf, 0), -1);
}
