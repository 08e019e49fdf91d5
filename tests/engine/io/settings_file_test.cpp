#include "engine/io/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "engine/core/log.h"
#include "engine/io/settings_store.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;
using test::WriteAll;

// Runs SQL on a file directly, the way another program (or a hostile edit) would.
void RawSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::vector<fs::path> AsideFiles(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool sideFile = name.ends_with("-wal") || name.ends_with("-shm");
        if (name.find(".corrupt-") != std::string::npos && !sideFile)
            found.push_back(entry.path());
    }
    return found;
}

TEST(SettingsFile, KeysAreTypedLikeThePlatformStore) {
    SettingsFile store({});
    ASSERT_TRUE(store.SetInt("i", 7));
    ASSERT_TRUE(store.SetFloat("f", 0.25f));
    ASSERT_TRUE(store.SetString("s", "text"));
    struct Case {
        const char* key;
        int asInt;
        float asFloat;
        const char* asString;
    };
    // Each row: what a key reads as through each getter when the defaults are -1, -1.5 and "d".
    for (const Case& c : {Case{"i", 7, -1.5f, "d"}, Case{"f", -1, 0.25f, "d"},
                          Case{"s", -1, -1.5f, "text"}, Case{"absent", -1, -1.5f, "d"}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.GetInt(c.key, -1), c.asInt);
        EXPECT_EQ(store.GetFloat(c.key, -1.5f), c.asFloat);
        EXPECT_EQ(store.GetString(c.key, "d"), c.asString);
        EXPECT_EQ(store.HasKey(c.key), std::string(c.key) != "absent");
    }
    // Setting another type replaces the old value and type.
    ASSERT_TRUE(store.SetString("i", "now text"));
    EXPECT_EQ(store.GetInt("i", -1), -1);
    EXPECT_EQ(store.GetString("i"), "now text");
}

TEST(SettingsFile, ValuesSurviveReopenExactly) {
    test::TempDir dir("varnhold_settings_");
    fs::path file = dir.path() / "settings.sqlite";
    const std::string withNul("a\0b", 3);
    const std::string hostileKey = "x'); DROP TABLE settings; --";
    {
        SettingsFile store(file);
        ASSERT_TRUE(store.persistent());
        ASSERT_TRUE(store.SetInt("max", std::numeric_limits<int>::max()));
        ASSERT_TRUE(store.SetInt("min", std::numeric_limits<int>::min()));
        ASSERT_TRUE(store.SetFloat("third", 1.0f / 3.0f));
        ASSERT_TRUE(store.SetFloat("inf", std::numeric_limits<float>::infinity()));
        ASSERT_TRUE(store.SetString("ru", "Загрузка уровня…"));
        ASSERT_TRUE(store.SetString("", "empty key"));
        ASSERT_TRUE(store.SetString("empty", ""));
        ASSERT_TRUE(store.SetString("nul", withNul));
        ASSERT_TRUE(store.SetString(hostileKey, "'; DELETE FROM settings; --"));
        ASSERT_TRUE(store.SetInt("gone", 1));
        ASSERT_TRUE(store.DeleteKey("gone"));
    }
    SettingsFile store(file);
    EXPECT_EQ(store.GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(store.GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(store.GetFloat("third"), 1.0f / 3.0f);
    EXPECT_EQ(store.GetFloat("inf"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(store.GetString("ru"), "Загрузка уровня…");
    EXPECT_EQ(store.GetString(""), "empty key");
    EXPECT_TRUE(store.HasKey("empty"));
    EXPECT_EQ(store.GetString("empty", "default"), "");
    EXPECT_EQ(store.GetString("nul"), withNul);
    EXPECT_EQ(store.GetString(hostileKey), "'; DELETE FROM settings; --");
    EXPECT_FALSE(store.HasKey("gone"));
    ASSERT_TRUE(store.DeleteAll());
    EXPECT_FALSE(store.HasKey("max"));
    EXPECT_EQ(SettingsFile(file).GetInt("max", 5), 5);
}

TEST(SettingsFile, NanIsRefusedAndTheOldValueKept) {
    SettingsFile store({});
    LogCapture log;
    ASSERT_TRUE(store.SetFloat("volume", 0.5f));
    EXPECT_FALSE(store.SetFloat("volume", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(store.GetFloat("volume"), 0.5f);
    EXPECT_TRUE(log.Contains("volume"));
}

// The write is committed when the call returns: a process killed at once keeps it.
TEST(SettingsFile, SetSurvivesKillRightAfterItReturns) {
    test::TempDir dir("varnhold_settings_");
    fs::path file = dir.path() / "settings.sqlite";
    {
        SettingsFile seed(file);
        ASSERT_TRUE(seed.SetInt("old_type", 3));
        ASSERT_TRUE(seed.SetString("doomed", "x"));
    }
    struct Step {
        const char* name;
        std::function<bool(SettingsFile&)> write;
    };
    const std::vector<Step> steps = {
        {"int", [](SettingsFile& s) { return s.SetInt("level_type", 1); }},
        {"float", [](SettingsFile& s) { return s.SetFloat("volume", 0.375f); }},
        {"string", [](SettingsFile& s) { return s.SetString("level_name", "Fort Ural"); }},
        {"retype", [](SettingsFile& s) { return s.SetFloat("old_type", 2.5f); }},
        {"delete", [](SettingsFile& s) { return s.DeleteKey("doomed"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // No exit handlers, no destructors: the store is not closed.
            SettingsFile store(file);
            bool ok = step.write(store);
            if (ok)
                kill(getpid(), SIGKILL);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "write failed";
    }
    SettingsFile store(file);
    EXPECT_EQ(store.GetInt("level_type"), 1);
    EXPECT_EQ(store.GetFloat("volume"), 0.375f);
    EXPECT_EQ(store.GetString("level_name"), "Fort Ural");
    EXPECT_EQ(store.GetFloat("old_type"), 2.5f);
    EXPECT_EQ(store.GetInt("old_type", -1), -1);
    EXPECT_FALSE(store.HasKey("doomed"));
}

struct DamagedFile {
    const char* name;
    std::function<void(const fs::path&)> make;
};

// Writes a real store with enough keys to fill several pages.
void MakeFullStore(const fs::path& file) {
    SettingsFile store(file);
    for (int i = 0; i < 400; ++i)
        store.SetString("key_" + std::to_string(i),
                        std::string(40, static_cast<char>('a' + i % 26)));
}

void Checkpoint(const fs::path& file) {
    RawSql(file, "PRAGMA wal_checkpoint(TRUNCATE);");
}

TEST(SettingsFile, UnreadableFileIsMovedAsideAndAFreshStoreStarts) {
    const std::vector<DamagedFile> cases = {
        {"garbage bytes",
         [](const fs::path& f) {
             std::string bytes;
             for (int i = 0; i < 5000; ++i)
                 bytes.push_back(static_cast<char>((i * 7919) % 251));
             WriteAll(f, bytes);
         }},
        {"text file", [](const fs::path& f) { WriteAll(f, "volume=1.0\nlanguage=0\n"); }},
        {"header only",
         [](const fs::path& f) { WriteAll(f, std::string("SQLite format 3\0", 16)); }},
        {"other program's database",
         [](const fs::path& f) { RawSql(f, "CREATE TABLE scores(name TEXT, points INT);"); }},
        {"our id, wrong columns",
         [](const fs::path& f) {
             RawSql(f,
                    "CREATE TABLE settings(k TEXT, v TEXT); PRAGMA application_id = 1447580500;");
         }},
        {"truncated store",
         [](const fs::path& f) {
             MakeFullStore(f);
             Checkpoint(f);
             fs::resize_file(f, fs::file_size(f) / 2);
         }},
        {"overwritten page",
         [](const fs::path& f) {
             MakeFullStore(f);
             Checkpoint(f);
             std::string bytes = ReadAll(f);
             ASSERT_GT(bytes.size(), 3 * 4096u);
             for (size_t i = 2 * 4096; i < 3 * 4096; ++i)
                 bytes[i] = static_cast<char>(0xA5);
             WriteAll(f, bytes);
         }},
    };
    for (const DamagedFile& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir("varnhold_settings_");
        fs::path file = dir.path() / "settings.sqlite";
        c.make(file);
        if (::testing::Test::HasFatalFailure())
            return;
        const std::string original = ReadAll(file);
        LogCapture log;
        {
            SettingsFile store(file);
            EXPECT_TRUE(store.persistent());
            EXPECT_EQ(log.Count("moved aside"), 1);
            ASSERT_FALSE(store.movedAside().empty());
            EXPECT_TRUE(ReadAll(store.movedAside()) == original) << "aside file differs";
            EXPECT_EQ(AsideFiles(dir.path()).size(), 1u);
            EXPECT_FALSE(store.HasKey("key_1"));
            ASSERT_TRUE(store.SetInt("language", 1));
        }
        SettingsFile reopened(file);
        EXPECT_EQ(reopened.GetInt("language", -1), 1);
        EXPECT_TRUE(reopened.movedAside().empty());
        EXPECT_EQ(log.Count("moved aside"), 1);
    }
}

TEST(SettingsFile, SecondDamagedFileGetsItsOwnAsideName) {
    test::TempDir dir("varnhold_settings_");
    fs::path file = dir.path() / "settings.sqlite";
    WriteAll(file, "first");
    fs::path first = SettingsFile(file).movedAside();
    fs::remove(file);
    fs::remove(fs::path(file.string() + "-wal"));
    fs::remove(fs::path(file.string() + "-shm"));
    WriteAll(file, "second");
    fs::path second = SettingsFile(file).movedAside();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadAll(first), "first");
    EXPECT_EQ(ReadAll(second), "second");
}

TEST(SettingsFile, TamperedValuesReadAsDefaults) {
    test::TempDir dir("varnhold_settings_");
    fs::path file = dir.path() / "settings.sqlite";
    { SettingsFile(file).SetInt("seed", 1); }
    RawSql(file,
           "INSERT INTO settings VALUES('big', 0, 4294967296);"
           "INSERT INTO settings VALUES('int_text', 0, 'seven');"
           "INSERT INTO settings VALUES('float_blob', 1, x'0102');"
           "INSERT INTO settings VALUES('string_int', 2, 5);");
    SettingsFile store(file);
    EXPECT_EQ(store.GetInt("big", -1), -1);
    EXPECT_EQ(store.GetInt("int_text", -1), -1);
    EXPECT_EQ(store.GetFloat("float_blob", -1.0f), -1.0f);
    EXPECT_EQ(store.GetString("string_int", "d"), "d");
    EXPECT_EQ(store.GetInt("seed"), 1);
}

TEST(SettingsFile, UnopenableFileFallsBackToMemory) {
    test::TempDir dir("varnhold_settings_");
    LogCapture log;
    SettingsFile store(dir.path() / "missing_folder" / "settings.sqlite");
    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(log.Contains("kept in memory"));
    EXPECT_TRUE(store.SetInt("volume_steps", 4));
    EXPECT_EQ(store.GetInt("volume_steps"), 4);
    EXPECT_FALSE(fs::exists(dir.path() / "missing_folder"));
}

TEST(SettingsStore, StaticCallsUseTheOpenedFile) {
    test::TempDir dir("varnhold_settings_");
    fs::path file = dir.path() / SettingsStore::kFileName;
    SettingsStore::Close();
    EXPECT_TRUE(SettingsStore::SetFloat("volume", 0.5f));  // in memory until opened
    ASSERT_TRUE(SettingsStore::Open(file));
    EXPECT_FALSE(SettingsStore::HasKey("volume"));
    EXPECT_TRUE(SettingsStore::SetString("level_name", "Delta"));
    SettingsStore::Close();
    EXPECT_FALSE(SettingsStore::HasKey("level_name"));
    ASSERT_TRUE(SettingsStore::Open(file));
    EXPECT_EQ(SettingsStore::GetString("level_name"), "Delta");
    EXPECT_TRUE(SettingsStore::DeleteAll());
    SettingsStore::Close();
}

}  // namespace
}  // namespace vh
