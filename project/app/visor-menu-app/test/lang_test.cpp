// UI texts: every table complete with only the known gaps, the lookup's fallbacks, and
// the language index, names and scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "lang.h"

static const std::set<int> GAPS = {8, 42, 43, 44};

static int count_of(const std::string &s, const std::string &what)
{
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size()))
        n++;
    return n;
}

TEST(LangTables, CompleteWithOnlyTheKnownGaps)
{
    for (int lang = 0; lang < LANG_COUNT; lang++) {
        const char *const *table = lang_table(lang);
        ASSERT_NE(table, nullptr) << lang;
        for (int id = 0; id < LANG_TEXT_COUNT; id++) {
            ASSERT_NE(table[id], nullptr) << lang << ":" << id;
            bool gap = lang >= LANG_RU && GAPS.count(id);
            EXPECT_EQ(table[id][0] == '\0', gap) << lang << ":" << id << " \"" << table[id] << "\"";
        }
    }
}

TEST(LangTables, TranslationsKeepLineBreaksAndBullets)
{
    for (int lang = 0; lang < LANG_COUNT; lang++) {
        const char *const *table = lang_table(lang);
        for (int id = 0; id < LANG_TEXT_COUNT; id++) {
            if (!table[id][0])
                continue;
            std::string en = LANG_TABLE_EN[id], t = table[id];
            EXPECT_EQ(count_of(t, "\n"), count_of(en, "\n")) << lang << ":" << id;
            EXPECT_EQ(count_of(t, "•"), count_of(en, "•")) << lang << ":" << id;
            EXPECT_EQ(t.find('%'), std::string::npos) << lang << ":" << id; // texts are never formats
        }
    }
}

TEST(LangText, FallsBackToEnglishThenChineseThenQuestionMark)
{
    lang_set(LANG_IT);
    EXPECT_STREQ(lang_text(8), "Codec");
    EXPECT_STREQ(lang_text(43), "H.264");
    EXPECT_STREQ(lang_text(44), "H.265");
    EXPECT_STREQ(lang_text(9), LANG_TABLE_IT[9]);
    EXPECT_STREQ(lang_text(179), "?");
    EXPECT_STREQ(lang_text(-1), "?");
    lang_set(LANG_ZH_CN);
    EXPECT_STREQ(lang_text(0), "图传");
    EXPECT_STREQ(lang_text(98), "语言 / Language");
    lang_set(LANG_EN);
    EXPECT_STREQ(lang_text(178), "Link Status");
    EXPECT_STREQ(lang_text(148), "Video cannot be played\nMay be recording");
}

TEST(LangSet, OutOfRangeIsIgnoredSilently)
{
    lang_set(LANG_DE);
    testing::internal::CaptureStdout();
    lang_set(11);
    lang_set(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(lang_get(), LANG_DE);

    testing::internal::CaptureStdout();
    lang_set(LANG_KO);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[LANG] set to 5 (한국어)\n");
    EXPECT_EQ(lang_get(), LANG_KO);
}

TEST(LangInfo, NamesAndScripts)
{
    const struct {
        int index;
        const char *name;
        bool latin;
    } cases[] = {
        {0, "简体中文", false}, {1, "繁體中文", false}, {2, "English", true},   {3, "Русский", true},
        {4, "日本語", false},   {5, "한국어", false},   {6, "Français", true},  {7, "Deutsch", true},
        {8, "Español", true},   {9, "Português", true}, {10, "Italiano", true}, {11, "?", false},
        {-1, "?", false},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(lang_name(c.index), c.name) << c.index;
        EXPECT_EQ(lang_is_latin(c.index), c.latin) << c.index;
    }
}
