#include "engine/loc/localization.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/core/log.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class LocalizationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Localization::Clear();
        dir_ = test::MakeTempDir("varnhold_loc_");
    }
    void TearDown() override {
        Localization::Clear();
        fs::remove_all(dir_);
    }
    fs::path Write(const std::string& name, const std::string& text) {
        test::WriteAll(dir_ / name, text);
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(LocalizationTest, ShippedTablesTranslateEveryTermIntoBothLanguages) {
    ASSERT_GE(Localization::LoadFolder(fs::path(VARNHOLD_SOURCE_DIR) / "assets" / "loc"), 2);
    EXPECT_EQ(Localization::Languages(), (std::vector<std::string>{"English", "Russian"}));
    // Terms the editor, the online messages and the transfer screens look up by name.
    for (const char* term : {"NTF_NO_ENEMIES",
                             "NTF_ENTER_LEVEL_NAME",
                             "NTF_MAKE_SNAPSHOT",
                             "NTF_TOO_MUCH_ENEMIES",
                             "NTF_SAVE_BEFORE_UPLOAD",
                             "NTF_COMPLETE_BEFORE_UPLOAD",
                             "NTF_UPLOAD_LEVEL_AVAILABLE",
                             "NTF_ENTER_EMAIL",
                             "NTF_ENTER_NICKNAME",
                             "NTF_ENTER_CODE",
                             "CDS/MissingEmail",
                             "CDS/MissingPassword",
                             "CDS/InvalidEmail",
                             "CDS/PasswordMismatch",
                             "CDS/WeakPassword",
                             "CDS/UserNotFound",
                             "CDS/DefaultAuthError",
                             "CDS/EmailVerificationRequired",
                             "CDS/WrongPassword",
                             "CDS/TooManyRequests",
                             "CDS/ResetPassword",
                             "CDS/UploadLimitExceeded",
                             "CDS/FirstEnemySpawn",
                             "UPLOADING",
                             "DOWNLOADING",
                             "To server",
                             "Upload level",
                             "RANK"}) {
        SCOPED_TRACE(term);
        EXPECT_TRUE(Localization::Has(term));
    }
    LogCapture log;
    for (const char* language : {"English", "Russian"}) {
        ASSERT_TRUE(Localization::SetLanguage(language));
        EXPECT_NE(Localization::Get("NTF_NO_ENEMIES"), "NTF_NO_ENEMIES");
    }
    EXPECT_EQ(Localization::Get("UPLOADING"), "Загрузка");
    // Every loaded term has a text in every language: nothing fell back.
    EXPECT_EQ(log.Count("Localisation"), 0);
}

TEST_F(LocalizationTest, MissingTermShowsItselfAndIsLoggedOncePerTerm) {
    Write("a.tsv", "term\tEnglish\tRussian\nRANK\tRank\tРейтинг\nONLY_EN\tOnly English\n");
    ASSERT_EQ(Localization::LoadFolder(dir_), 1);
    LogCapture log;
    EXPECT_EQ(Localization::Get("NO_SUCH"), "NO_SUCH");
    EXPECT_EQ(Localization::Get("NO_SUCH"), "NO_SUCH");
    EXPECT_EQ(Localization::Get("ALSO_MISSING"), "ALSO_MISSING");
    EXPECT_EQ(log.Count("missing term \"NO_SUCH\""), 1);
    EXPECT_EQ(log.Count("missing term \"ALSO_MISSING\""), 1);

    // Untranslated text falls back to English, also logged once.
    ASSERT_TRUE(Localization::SetLanguage("Russian"));
    EXPECT_EQ(Localization::Get("RANK"), "Рейтинг");
    EXPECT_EQ(Localization::Get("ONLY_EN"), "Only English");
    EXPECT_EQ(Localization::Get("ONLY_EN"), "Only English");
    EXPECT_EQ(log.Count("ONLY_EN"), 1);

    // An unknown language leaves the current one.
    EXPECT_FALSE(Localization::SetLanguage("Klingon"));
    EXPECT_EQ(Localization::GetLanguage(), "Russian");
    EXPECT_TRUE(log.Contains("Klingon"));
}

TEST_F(LocalizationTest, BadLinesAreSkippedAndGoodOnesKept) {
    Write("1_first.tsv",
          "\xEF\xBB\xBF# a comment\r\n"
          "term\tEnglish\tRussian\r\n"
          "\r\n"
          "ESCAPES\tline\\none\\ttab\\\\slash\\q\tстрока\r\n"
          "BAD_UTF8\t\xC3\x28\tx\r\n"
          "OVERLONG\t\xC0\xAF\tx\r\n"
          "TOO_MANY\ta\tb\tc\r\n"
          "\tno term\tнет\r\n"
          "DUPLICATE\tfirst\tпервый\r\n"
          "DUPLICATE\tsecond\tвторой\r\n"
          "SHORT\r\n");
    Write("2_second.tsv",
          "term\tRussian\tEnglish\nDUPLICATE\tтретий\tthird\nSWAPPED\tпо-русски\tin English\n");
    Write("3_no_header.tsv", "HELLO\tHello\n");
    Write("notes.txt", "term\tEnglish\nIGNORED\tnot a table\n");
    LogCapture log;
    EXPECT_EQ(Localization::LoadFolder(dir_), 2);
    EXPECT_EQ(Localization::Get("ESCAPES"), "line\none\ttab\\slash\\q");
    for (const char* skipped : {"BAD_UTF8", "OVERLONG", "TOO_MANY", "HELLO", "IGNORED"}) {
        SCOPED_TRACE(skipped);
        EXPECT_FALSE(Localization::Has(skipped));
    }
    EXPECT_EQ(Localization::Get("DUPLICATE"), "first");
    EXPECT_EQ(Localization::Get("SWAPPED"), "in English");
    EXPECT_EQ(log.Count("1_first.tsv:5: not valid UTF-8"), 1);
    EXPECT_EQ(log.Count("1_first.tsv:6: not valid UTF-8"), 1);
    EXPECT_EQ(log.Count("1_first.tsv:7: more columns"), 1);
    EXPECT_EQ(log.Count("1_first.tsv:8: empty term"), 1);
    EXPECT_EQ(log.Count("1_first.tsv:10: term \"DUPLICATE\" is already defined"), 1);
    EXPECT_EQ(log.Count("3_no_header.tsv"), 1);
    ASSERT_TRUE(Localization::SetLanguage("Russian"));
    EXPECT_EQ(Localization::Get("SWAPPED"), "по-русски");
    EXPECT_EQ(Localization::Get("ESCAPES"), "строка");
    EXPECT_EQ(Localization::Get("SHORT"), "SHORT");  // a term with no texts at all

    std::string error;
    EXPECT_FALSE(Localization::LoadFile(dir_ / "absent.tsv", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(SystemLanguage, FollowsTheLocaleEnvironment) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "uk_UA.UTF-8", "uk"},
        {nullptr, nullptr, "be_BY.UTF-8", "en_US.UTF-8", "be"},
        {nullptr, "ru_RU.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "ru"},
        {"de:en", nullptr, nullptr, "ru_RU.UTF-8", "de"},
        {"de", "C", nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, "POSIX", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        EXPECT_EQ(SystemLanguage(), c.expected);
    }
}

}  // namespace
}  // namespace vh
