// The own levels list and the downloaded levels list show only folders that hold a level file:
// a folder whose level file is missing (or is a folder) has nothing to play or edit, so it is
// not offered; it stays on the disk as it was, and a logged line names it. A folder whose level
// file is damaged is listed: playing it says that the level could not be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "level/io_helper.h"
#include "level/level_folder.h"
#include "online/cds_records.h"
#include "test_files.h"
#include "ui/downloaded_levels.h"
#include "ui/own_levels_menu.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class LevelLists : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("varnhold-lists-");
        AppDir::Set(dir_);
        SettingsStore::Close();
    }
    void TearDown() override {
        AppDir::Set({});
        fs::remove_all(dir_);
    }
    // A level folder of each kind the disk may hold, under `root`, its name after `prefix`.
    static void MakeFolders(const fs::path& root, const std::string& prefix = "") {
        CellMap cells;
        cells.Add({3, 3}, std::make_shared<ObjectData>(1, 0));
        ASSERT_TRUE(LevelFolder::Save((root / (prefix + "Sound")).string() + "/", cells, {}, {}));
        fs::create_directories(root / (prefix + "Empty"));
        fs::create_directories(root / (prefix + "Only preview"));
        test::WriteAll(root / (prefix + "Only preview") / "Preview.jpg", "not much of a picture");
        fs::create_directories(root / (prefix + "File is a folder") / "level_data.txt");
        fs::create_directories(root / (prefix + "Truncated"));
        test::WriteAll(root / (prefix + "Truncated") / "level_data.txt",
                       test::ReadAll(root / (prefix + "Sound") / "level_data.txt").substr(0, 20));
        fs::create_directories(root / (prefix + "Garbage"));
        test::WriteAll(root / (prefix + "Garbage") / "level_data.txt", "\x01\x02 no stream here");
    }
    fs::path dir_;
};

TEST_F(LevelLists, OwnLevelsListOnlyFoldersThatHoldALevelFile) {
    const fs::path levels = IOHelper::levelsDirectory();
    MakeFolders(levels);
    test::WriteAll(levels / "stray file.txt", "x");
    Scene scene("Menu");
    auto* menu = scene.CreateGameObject("Own Levels")->AddComponent<OwnLevelsMenu>();
    LogCapture log;
    menu->InitLevelsList();
    std::vector<std::string> names = menu->levelNames;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Garbage", "Sound", "Truncated"}));
    for (const char* left : {"Empty", "Only preview", "File is a folder"}) {
        EXPECT_TRUE(log.Contains(std::string("Levels/") + left + " holds no level_data.txt"))
            << left;
        EXPECT_TRUE(fs::is_directory(levels / left)) << left;  // nothing stored is lost
    }
    EXPECT_EQ(test::ReadAll(levels / "Only preview" / "Preview.jpg"), "not much of a picture");
}

TEST_F(LevelLists, DownloadedLevelsListOnlyFoldersThatHoldALevelFile) {
    const fs::path kept = DownloadedLevels::Directory();
    MakeFolders(kept, "u1_");  // downloaded levels are named by their content id
    for (const auto& e : fs::directory_iterator(kept)) {
        online::CDSContent c;
        c.contentID = e.path().filename().string();
        c.contentName = c.contentID;
        c.creatorID = "u1";
        c.creatorName = "Ann";
        test::WriteAll(e.path() / DownloadedLevels::kRecordFile, c.ToJsonText());
    }
    Scene scene("Menu");
    auto* menu = scene.CreateGameObject("Downloaded")->AddComponent<DownloadedLevelsMenu>();
    LogCapture log;
    menu->InitLevelsList();
    std::vector<std::string> ids;
    for (const auto& c : menu->levels)
        ids.push_back(c.contentID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"u1_Garbage", "u1_Sound", "u1_Truncated"}));
    for (const char* left : {"u1_Empty", "u1_Only preview", "u1_File is a folder"}) {
        EXPECT_TRUE(log.Contains(std::string("Downloaded/") + left + " holds no level_data.txt"))
            << left;
        EXPECT_TRUE(fs::exists(kept / left / DownloadedLevels::kRecordFile)) << left;
    }
}

}  // namespace
}  // namespace vh
