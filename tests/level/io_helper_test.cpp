// IOHelper and ContentIDHelper against a real data dir in a temporary folder and the real
// settings store (in memory).
#include "level/io_helper.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "level/content_id_helper.h"
#include "level/folder_update.h"
#include "level/level_folder.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;
using test::WriteAll;

class IOHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("varnhold-io-");
        AppDir::Set(dir_);
        SettingsStore::Close();
        IOHelper::SetNowForTests(std::nullopt);
    }
    void TearDown() override {
        IOHelper::SetNowForTests(std::nullopt);
        AppDir::Set({});
        fs::remove_all(dir_);
    }
    std::string P() const { return IOHelper::persistentDataPath(); }
    fs::path dir_;
};

TEST_F(IOHelperTest, PathsAndExistence) {
    EXPECT_EQ(IOHelper::getLevelFilePath("My level", "level_data", ".txt", false),
              P() + "/Levels/My level/level_data.txt");
    EXPECT_EQ(IOHelper::getLevelFilePath("TempLevel", "Preview", ".jpg", true),
              P() + "/TempData/TempLevel/Preview.jpg");
    EXPECT_EQ(IOHelper::cacheDirectory(), P() + "/Previews/");
    WriteAll(P() + "/Levels/name/.jpg", "");
    EXPECT_FALSE(IOHelper::isLevelFileExists("name", "", ".jpg", false));
    WriteAll(P() + "/Levels/name/Preview.jpg", "x");
    EXPECT_TRUE(IOHelper::isLevelFileExists("name", "Preview", ".jpg", false));
    EXPECT_FALSE(IOHelper::isLevelFileExists("name", "Preview", ".jpg", true));
    EXPECT_FALSE(IOHelper::isLevelFileExists(""));
}

TEST_F(IOHelperTest, GoodFileNamesKeepLettersOfAnyScript) {
    const std::pair<std::string, std::string> cases[] = {
        {"Lvl #1: Fort.b2", "Lvl 1 Fortb2"},
        {"Крепость_2 - ночь", "Крепость_2 - ночь"},
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9"},  // a combining accent stays
        {"../../etc/passwd", "etcpasswd"},
        {"a\\b\tc", "ab\tc"},
        {"bad\xFF\xFEutf8", "badutf8"},
        {"smile \xF0\x9F\x98\x80!", "smile "},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(IOHelper::GetGoodFileName(in), out) << in;
}

TEST_F(IOHelperTest, RatingsFileKeepsOnePairPerLevel) {
    std::string path = P() + "/Ratings.txt";
    EXPECT_EQ(IOHelper::getSavedLevelRating("u1_Fort"), -1);
    EXPECT_FALSE(fs::exists(path));  // reading creates nothing
    IOHelper::SaveLevelRating("u1_Fort", 4);
    IOHelper::SaveLevelRating("u1_Fort", 2);
    EXPECT_EQ(ReadAll(path), "u1_Fort\n2\n");
    IOHelper::SaveLevelRating("u2_Maze", 5);
    EXPECT_EQ(ReadAll(path), "u1_Fort\n2\nu2_Maze\n5\n");
    EXPECT_EQ(IOHelper::getSavedLevelRating("u2_Maze"), 5);
    EXPECT_EQ(IOHelper::getSavedLevelRating("u3"), -1);

    // Files from elsewhere: an id as the last line, a rating that is not a number, CRLF.
    WriteAll(path, "u1_Fort\r\nabc\r\nu9\n");
    EXPECT_EQ(IOHelper::getSavedLevelRating("u1_Fort"), 0);
    EXPECT_EQ(IOHelper::getSavedLevelRating("u9"), -1);
    IOHelper::SaveLevelRating("u9", 3);
    EXPECT_EQ(ReadAll(path), "u1_Fort\nabc\nu9\n3\n");
    EXPECT_EQ(IOHelper::getSavedLevelRating("u9"), 3);

    // An id with a line break would shift every pair after it.
    LogCapture log;
    IOHelper::SaveLevelRating("evil\n1", 1);
    EXPECT_EQ(ReadAll(path), "u1_Fort\nabc\nu9\n3\n");
    EXPECT_TRUE(log.Contains("Rating not saved"));
}

TEST_F(IOHelperTest, StoredValues) {
    Vec3 d{1, 2, 3};
    EXPECT_EQ(IOHelper::GetVectorPref("le_cam_pos", d), d);
    IOHelper::SetVectorPref("le_cam_pos", {4, 5.5f, -6});
    EXPECT_EQ(IOHelper::GetVectorPref("le_cam_pos", d), Vec3(4, 5.5f, -6));
    EXPECT_EQ(IOHelper::getNewLevelName(), "");
    IOHelper::SaveNewLevelName("Fort");
    EXPECT_EQ(IOHelper::getNewLevelName(), "Fort");
    IOHelper::ClearNewLevelName();
    EXPECT_EQ(IOHelper::getNewLevelName(), "");
}

TEST_F(IOHelperTest, ReadyMarkerAndTemporaryLevel) {
    IOHelper::SetLevelReadyToUpload("Nowhere", true);
    EXPECT_FALSE(fs::exists(P() + "/Levels/Nowhere"));
    IOHelper::SetLevelReadyToUpload("", true);
    EXPECT_FALSE(fs::exists(P() + "/Levels/ready_to_upload"));
    fs::create_directories(P() + "/Levels/Fort");
    IOHelper::SetLevelReadyToUpload("Fort", true);
    EXPECT_TRUE(IOHelper::isLevelReadyToUpload("Fort"));
    EXPECT_EQ(fs::file_size(P() + "/Levels/Fort/ready_to_upload"), 0u);
    IOHelper::SetLevelReadyToUpload("Fort", false);
    EXPECT_FALSE(IOHelper::isLevelReadyToUpload("Fort"));

    WriteAll(P() + "/TempData/TempLevel/level_data.txt", "x");
    IOHelper::RemoveTempData();
    EXPECT_FALSE(fs::exists(P() + "/TempData/TempLevel"));
    IOHelper::RemoveTempData();  // nothing there: fine
}

TEST_F(IOHelperTest, PreviewCacheIsEmptiedEveryThirtyDays) {
    std::time_t start = IOHelper::ParseLocalTime("2026-03-01T12:00:00").value();
    IOHelper::SetNowForTests(start);
    IOHelper::InitCacheDirectory();
    EXPECT_TRUE(fs::is_directory(P() + "/Previews"));
    EXPECT_EQ(SettingsStore::GetString("clear_cache_time"), "2026-03-31T12:00:00");

    IOHelper::TryCachePreview("u1_Fort", std::vector<uint8_t>{0xFF, 0xD8});
    EXPECT_TRUE(IOHelper::isPreviewCached("u1_Fort"));
    fs::create_directories(P() + "/Previews/keep");
    IOHelper::SetNowForTests(start + 29 * 86400);
    IOHelper::InitCacheDirectory();
    EXPECT_TRUE(IOHelper::isPreviewCached("u1_Fort"));

    IOHelper::SetNowForTests(start + 31 * 86400);
    IOHelper::InitCacheDirectory();
    EXPECT_FALSE(IOHelper::isPreviewCached("u1_Fort"));
    EXPECT_TRUE(fs::is_directory(P() + "/Previews/keep"));  // subfolders are not touched
    EXPECT_EQ(SettingsStore::GetString("clear_cache_time"), "2026-05-01T12:00:00");
}

TEST_F(IOHelperTest, UnreadableClearTimeIsReplacedAndNothingIsLost) {
    IOHelper::SetNowForTests(IOHelper::ParseLocalTime("2026-03-01T12:00:00").value());
    fs::create_directories(P() + "/Previews");
    IOHelper::TryCachePreview("u1_Fort", std::vector<uint8_t>{1});
    SettingsStore::SetString("clear_cache_time", "01.03.2026 12:00:00 PM");
    LogCapture log;
    IOHelper::InitCacheDirectory();
    EXPECT_EQ(SettingsStore::GetString("clear_cache_time"), "2026-03-31T12:00:00");
    EXPECT_TRUE(IOHelper::isPreviewCached("u1_Fort"));
    EXPECT_TRUE(log.Contains("Unreadable clear_cache_time"));
}

TEST_F(IOHelperTest, PreviewCacheRefusesIdsThatAreNotPlainNames) {
    fs::create_directories(P() + "/Previews");
    LogCapture log;
    for (const char* id : {"../escaped", "a/b", "..", ""}) {
        IOHelper::TryCachePreview(id, std::vector<uint8_t>{1});
        EXPECT_FALSE(IOHelper::isPreviewCached(id)) << id;
    }
    EXPECT_FALSE(fs::exists(P() + "/escaped.jpg"));
    EXPECT_EQ(log.Count("Failed to save preview: "), 4);
    // A cache folder that is not there: logged, never thrown.
    fs::remove_all(P() + "/Previews");
    IOHelper::TryCachePreview("u1", std::vector<uint8_t>{1});
    EXPECT_EQ(log.Count("Failed to save preview: "), 5);
}

TEST_F(IOHelperTest, ContentIdFile) {
    std::string folder = P() + "/Levels/Fort/";
    EXPECT_FALSE(ContentIDHelper::isContentIDExists(folder));
    EXPECT_FALSE(ContentIDHelper::getContentID(folder).has_value());
    ContentIDHelper::SetContentID(folder, "u1_Fort");  // no folder: ignored
    fs::create_directories(folder);
    ContentIDHelper::SetContentID(folder, ContentIDHelper::generateContentID("u1", "Fort"));
    EXPECT_TRUE(ContentIDHelper::isContentIDExists(folder));
    EXPECT_EQ(ContentIDHelper::getContentID(folder), "u1_Fort");
    EXPECT_EQ(ReadAll(folder + "online_id"), "u1_Fort");  // no line end
}

// A file is there only when it is a regular file: before, a folder of the name counted as one.
TEST_F(IOHelperTest, FoldersNamedLikeFilesAreNoFiles) {
    std::string level = P() + "/Levels/Fort/";
    for (const char* name : {"Preview.jpg", "ready_to_upload", "online_id"}) {
        fs::create_directories(level + name);
    }
    fs::create_directories(P() + "/Previews/u1_Fort.jpg");
    EXPECT_FALSE(IOHelper::isLevelFileExists("Fort", "Preview", ".jpg", false));
    EXPECT_FALSE(IOHelper::isLevelFileExists(level + "Preview.jpg"));
    EXPECT_FALSE(IOHelper::isLevelReadyToUpload("Fort"));
    EXPECT_FALSE(ContentIDHelper::isContentIDExists(level));
    EXPECT_FALSE(ContentIDHelper::getContentID(level).has_value());
    EXPECT_FALSE(IOHelper::isPreviewCached("u1_Fort"));
    // Clearing the marker leaves a folder of that name alone.
    IOHelper::SetLevelReadyToUpload("Fort", false);
    EXPECT_TRUE(fs::is_directory(level + "ready_to_upload"));
}

int gStagedFd = -1;
void PauseWhenStaged(FolderUpdate::Stage stage) {
    if (stage != FolderUpdate::Stage::FileStaged)
        return;
    char c = 's';
    (void)!write(gStagedFd, &c, 1);
    pause();
}

// A write into a level folder killed half way leaves no file among the folder's files, where a
// loader or an upload would take it; opening the folder clears what it left.
TEST_F(IOHelperTest, InterruptedMarkerAndIdWritesLeaveNoFileInTheLevel) {
    std::string level = P() + "/Levels/Fort/";
    WriteAll(level + "level_data.txt", "cells");
    for (int which = 0; which < 2; ++which) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gStagedFd = fds[1];
            FolderUpdate::SetCommitObserverForTests(PauseWhenStaged);
            if (which == 0) {
                IOHelper::SetLevelReadyToUpload("Fort", true);
            } else {
                ContentIDHelper::SetContentID(level, "u1_Fort");
            }
            _exit(0);
        }
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(level)) {
            if (e.is_regular_file())
                files.push_back(e.path().filename().string());
        }
        EXPECT_EQ(files, (std::vector<std::string>{"level_data.txt"})) << which;
        EXPECT_EQ(LevelFolder::UploadFileNames(level),
                  (std::vector<std::string>{"level_data.txt"}));
        EXPECT_FALSE(fs::exists(level + FolderUpdate::kStagingFolder)) << "swept when listed";
    }
    IOHelper::SetLevelReadyToUpload("Fort", true);
    ContentIDHelper::SetContentID(level, "u1_Fort");
    EXPECT_TRUE(IOHelper::isLevelReadyToUpload("Fort"));
    EXPECT_EQ(ContentIDHelper::getContentID(level), "u1_Fort");
}

// A ratings file that is there but cannot be read must not be replaced by the one new pair.
TEST_F(IOHelperTest, AnUnreadableRatingsFileIsNeverRewritten) {
    std::string path = P() + "/Ratings.txt";
    WriteAll(path, "u1_Fort\n4\nu2_Maze\n5\n");
    fs::permissions(dir_, fs::perms::all);  // others may write the data dir ...
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);  // ... not read this
    // Root reads every file, so the writer runs as another user; others simply lose the right.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
        } else {
            fs::permissions(path, fs::perms::none);
        }
        if (std::fopen(path.c_str(), "rb") != nullptr)
            _exit(4);  // still readable: no test
        IOHelper::SaveLevelRating("u3_Keep", 2);
        _exit(IOHelper::getSavedLevelRating("u1_Fort") == -1 ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadAll(path), "u1_Fort\n4\nu2_Maze\n5\n");
    // A folder in its place is no ratings file either, and stays.
    fs::remove(path);
    fs::create_directories(path);
    IOHelper::SaveLevelRating("u3_Keep", 2);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(IOHelper::getSavedLevelRating("u3_Keep"), -1);
}

}  // namespace
}  // namespace vh
