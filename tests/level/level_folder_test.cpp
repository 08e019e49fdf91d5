// LevelFolder: saving and loading the three data files of a level folder, including a save that
// is killed part way and saves whose optional stores became empty.
#include "level/level_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/io/atomic_file.h"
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
    EXPECT_EQ((*loaded.parameters.Find({1, 0}))->values(), (std::vector<float>{4, 2, 1, 1, 1, 1, 0}));
    EXPECT_EQ(loaded.additionalData.Find("Ground")->AsInt32(), 2);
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
void Stop(size_t written, size_t total) {
    if (written < total) {
        char c = 's';
        (void)!write(gReadyFd, &c, 1);
        pause();
    }
}

TEST_F(LevelFolderTest, ASaveKilledPartWayLeavesTheEarlierLevelLoadable) {
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(40, 1), {}, {}));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gReadyFd = fds[1];
        AtomicFile::SetChunkObserverForTests(Stop);
        CellMap big = Cells(5000, 0);  // several chunks of cell map
        LevelFolder::Save(folder_, big, {}, {});
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    close(fds[0]);
    close(fds[1]);
    LevelContents loaded;
    std::string error;
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded, &error)) << error;
    EXPECT_EQ(loaded.cells.size(), 40u);
    EXPECT_EQ((*loaded.cells.Find({0, 0}))->categoryID, 1);
    // The next save goes through despite the leftover temporary file.
    ASSERT_TRUE(LevelFolder::Save(folder_, Cells(5, 3), {}, {}));
    ASSERT_TRUE(LevelFolder::Load(folder_, loaded));
    EXPECT_EQ(loaded.cells.size(), 5u);
}

}  // namespace
}  // namespace vh
