// LevelFolder: saving and loading the three data files of a level folder, including a save that
// is killed part way and saves whose optional stores became empty.
#include "level/level_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "level/folder_update.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class LevelFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test::MakeTempDir("varnhold-folder-");
        folder_ = (root_ / "Levels" / "Fort").string() + "/";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
    std::string folder_;
};

CellMap Cells(int n, int category) {
    CellMap m;
    for (int i = 0; i < n; ++i) m.Add({i % 100, i / 100}, std::make_shared<ObjectData>(category, 0));
    return m;
}

TEST_F(LevelFolderTest, SaveAndLoadKeepEveryStore) {
    CellMap cells = Cells(3, 5);
    ParameterMap params;
    params.Set({1, 0}, FloatList::Of({4, 2, 1, 1, 1, 1, 0}));
    AdditionalDataMap prefs;
    prefs.Set("Ground", AdditionalValue::Int32(2));
    std::string error;
    ASSERT_TRUE(LevelFolder::Save(folder_, cells, params, prefs, &error)) << error;
    LevelContents loaded;
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded, &error)) << error;
    EXPECT_EQ(loaded.cells.Keys(), cells.Keys());
    const std::optional<FloatList>* spawn = loaded.parameters.Find({1, 0});
    ASSERT_NE(spawn, nullptr);
    ASSERT_TRUE(spawn->has_value());
    EXPECT_EQ((*spawn)->values(), (std::vector<float>{4, 2, 1, 1, 1, 1, 0}));
    const AdditionalValue* ground = loaded.additionalData.Find("Ground");
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->AsInt32(), 2);
}

TEST_F(LevelFolderTest, EmptiedStoresRemoveTheirOlderFiles) {
    ParameterMap params;
    params.Set({3, 7}, FloatList::Of({1}));
    AdditionalDataMap prefs;
    prefs.Set("Ground", AdditionalValue::Int32(1));
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(1, 5), params, prefs));
    ASSERT_TRUE(fs::exists(folder_ + "ObjectParams.txt"));
    ASSERT_TRUE(fs::exists(folder_ + "Prefs.txt"));
    // The spawn point was removed and the ground cleared: the old files must not bring them back.
    params.Remove({3, 7});
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(0, 0), params, AdditionalDataMap{}));
    EXPECT_FALSE(fs::exists(folder_ + "ObjectParams.txt"));
    EXPECT_FALSE(fs::exists(folder_ + "Prefs.txt"));
    LevelContents loaded;
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded));
    EXPECT_TRUE(loaded.parameters.empty());
    EXPECT_TRUE(loaded.additionalData.empty());
}

TEST_F(LevelFolderTest, BrokenFilesAreErrorsAndLeaveTheCallersContents) {
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(2, 1), {}, {}));
    LevelContents loaded;
    loaded.cells = Cells(7, 2);
    std::ofstream(folder_ + "ObjectParams.txt") << "not a stream";
    std::string error;
    EXPECT_FALSE(LevelFolder::Load(folder_, loaded, &error));
    EXPECT_NE(error.find("ObjectParams.txt"), std::string::npos) << error;
    EXPECT_EQ(loaded.cells.size(), 7u);
    fs::remove(folder_ + "level_data.txt");
    EXPECT_FALSE(LevelFolder::Load(folder_, loaded, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // A level folder that cannot be made.
    std::ofstream((root_ / "file").string()) << "x";
    EXPECT_FALSE(LevelFolder::Save((root_ / "file" / "Fort").string() + "/", Cells(1, 0), {}, {}, &error));
    EXPECT_NE(error.find("cannot create the level folder"), std::string::npos) << error;
}

int gReadyFd = -1;
FolderUpdate::Stage gStopAt = FolderUpdate::Stage::FileStaged;
void Stop(FolderUpdate::Stage stage) {
    if (stage != gStopAt)
        return;
    char c = 's';
    (void)!write(gReadyFd, &c, 1);
    pause();
}

// Runs a save of `cells`, `params` and `prefs` into `folder` in a child process and kills it
// when its update reaches `stage`.
void KillSaveAt(FolderUpdate::Stage stage, const std::string& folder, const CellMap& cells,
                const ParameterMap& params, const AdditionalDataMap& prefs) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gReadyFd = fds[1];
        gStopAt = stage;
        FolderUpdate::SetCommitObserverForTests(Stop);
        LevelFolder::Save(folder, cells, params, prefs);
        _exit(0);
    }
    close(fds[1]);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1) << "the save did not reach the stage";
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    close(fds[0]);
}

// What a reader or an upload would list in the folder: its entries, hidden ones included.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(LevelFolderTest, ASaveKilledPartWayLeavesTheEarlierLevelLoadable) {
    ParameterMap params;
    params.Set({1, 0}, FloatList::Of({2, 2}));
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(40, 1), params, {}));
    AdditionalDataMap prefs;
    prefs.Set("Ground", AdditionalValue::Int32(1));
    KillSaveAt(FolderUpdate::Stage::FileStaged, folder_, Cells(5000, 0), {}, prefs);
    LevelContents loaded;
    std::string error;
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded, &error)) << error;
    EXPECT_EQ(loaded.cells.size(), 40u);
    const ObjectDataPtr* cell = loaded.cells.Find({0, 0});
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(*cell, nullptr);
    EXPECT_EQ((*cell)->categoryID, 1);
    EXPECT_EQ(loaded.parameters.size(), 1u);
    EXPECT_TRUE(loaded.additionalData.empty());
    // Opening the folder threw the unfinished save away.
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"ObjectParams.txt", "level_data.txt"}));
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(5, 3), {}, {}));
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded));
    EXPECT_EQ(loaded.cells.size(), 5u);
}

// Killed once the new level is wholly on the disk but before its files were moved into place:
// the next opening finishes the save, so the folder holds the new level, not a mix.
TEST_F(LevelFolderTest, ASaveKilledAfterItWasMadeIsFinishedWhenTheFolderIsOpened) {
    ParameterMap params;
    params.Set({1, 0}, FloatList::Of({2, 2}));
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(40, 1), params, {}));
    AdditionalDataMap prefs;
    prefs.Set("Ground", AdditionalValue::Int32(1));
    KillSaveAt(FolderUpdate::Stage::Committed, folder_, Cells(7, 0), {}, prefs);
    // Before the folder is opened nothing has moved: still the old level.
    auto cells = LevelFileCodec::ReadCellMapFile(folder_ + "level_data.txt");
    ASSERT_TRUE(cells.ok);
    EXPECT_EQ(cells.value.size(), 40u);
    EXPECT_EQ(LevelFolder::UploadFileNames(folder_),
              (std::vector<std::string>{"Prefs.txt", "level_data.txt"}))
        << "listing the files for an upload finishes the save first";
    LevelContents loaded;
    std::string error;
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded, &error)) << error;
    EXPECT_EQ(loaded.cells.size(), 7u);
    EXPECT_TRUE(loaded.parameters.empty());
    const AdditionalValue* ground = loaded.additionalData.Find("Ground");
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->AsInt32(), 1);
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"Prefs.txt", "level_data.txt"}));
}

// Temporary files never lie among the folder's files, where a loader or an upload would take
// them, and stale ones of writers that no longer run are swept when the folder is opened.
TEST_F(LevelFolderTest, TemporaryFilesStayOutOfTheFolderAndStaleOnesAreSwept) {
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(3, 1), {}, {}));
    test::WriteAll(folder_ + "Preview.jpg", "jpeg");
    test::WriteAll(folder_ + "online_id", "u1_Fort");
    test::WriteAll(folder_ + "ready_to_upload", "");
    // Left by interrupted atomic writes of processes long gone (no process has such an id).
    test::WriteAll(folder_ + ".Preview.jpg.tmp-99999999-3", "half a picture");
    test::WriteAll(folder_ + ".ready_to_upload.tmp-99999999-4", "");
    test::WriteAll(folder_ + ".staging/update-99999999-0/0", "half a level");
    // One of a process that still runs is left to it, but never listed for an upload.
    std::string live = ".level_data.txt.tmp-" + std::to_string(getpid()) + "-7";
    test::WriteAll(folder_ + live, "being written");
    EXPECT_EQ(LevelFolder::UploadFileNames(folder_),
              (std::vector<std::string>{"Preview.jpg", "level_data.txt"}));
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{live, "Preview.jpg", "level_data.txt",
                                                          "online_id", "ready_to_upload"}));
    fs::remove(folder_ + live);
    // A save in between leaves nothing behind either.
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(4, 2), {}, {}));
    EXPECT_EQ(Entries(folder_), (std::vector<std::string>{"Preview.jpg", "level_data.txt",
                                                          "online_id", "ready_to_upload"}));
}

// A name that is a folder is no file: loading reads it as absent, and a save that would have to
// replace it is refused with the folder's files unchanged.
TEST_F(LevelFolderTest, AFolderNamedLikeADataFileIsNoFile) {
    ParameterMap params;
    params.Set({1, 0}, FloatList::Of({2, 2}));
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(3, 5), params, {}));
    fs::create_directories(folder_ + "Prefs.txt/inside");
    LevelContents loaded;
    std::string error;
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded, &error)) << error;
    EXPECT_TRUE(loaded.additionalData.empty());
    std::string before = test::ReadAll(folder_ + "level_data.txt");
    AdditionalDataMap prefs;
    prefs.Set("Ground", AdditionalValue::Int32(1));
    EXPECT_FALSE(LevelFolder::Save(folder_, Cells(9, 0), {}, prefs, &error));
    EXPECT_NE(error.find("Prefs.txt: it is a folder, not a file"), std::string::npos) << error;
    EXPECT_EQ(test::ReadAll(folder_ + "level_data.txt"), before);
    EXPECT_TRUE(fs::exists(folder_ + "ObjectParams.txt"));
    EXPECT_FALSE(fs::exists(folder_ + ".staging"));
    // With no additional data to write the folder is left alone and the save goes through.
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(9, 0), {}, {}, &error)) << error;
    EXPECT_TRUE(fs::is_directory(folder_ + "Prefs.txt/inside"));
    fs::remove_all(folder_ + "Prefs.txt");
    fs::create_directory(folder_ + "ObjectParams.txt");
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded, &error)) << error;
    EXPECT_EQ(loaded.cells.size(), 9u);
}

}  // namespace
}  // namespace vh
