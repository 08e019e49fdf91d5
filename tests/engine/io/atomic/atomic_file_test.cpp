// AtomicFile: a replaced file holds all of the old or all of the new content, even when the
// writing process is killed in the middle, and failed writes leave nothing behind.
#include "engine/io/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

using test::MakeTempDir;
using test::ReadAll;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFiles) {
    fs::path dir = MakeTempDir("atomic-replace-");
    fs::path f = dir / "level_data.txt";
    ASSERT_TRUE(AtomicFile::Write(f, std::string_view("first, longer content")));
    ASSERT_TRUE(AtomicFile::Write(f, std::string_view("second")));
    EXPECT_EQ(ReadAll(f), "second");  // truncated, not overwritten in place
    ASSERT_TRUE(AtomicFile::Write(f, std::string_view("")));
    EXPECT_EQ(ReadAll(f), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(AtomicFile, AFailedWriteReportsWhyAndKeepsTheOldFile) {
    fs::path dir = MakeTempDir("atomic-fail-");
    std::string error;
    EXPECT_FALSE(AtomicFile::Write(dir / "missing" / "f.txt", std::string_view("x"), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    // The target is a folder: the rename fails, the folder stays, no temporary file remains.
    fs::create_directories(dir / "target" / "inside");
    EXPECT_FALSE(AtomicFile::Write(dir / "target", std::string_view("x"), &error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// The child stops after the first chunk of a big write and tells the parent, which kills it.
int gSignalFd = -1;
void StopAfterFirstChunk(size_t written, size_t total) {
    if (written < total) {
        char c = 'w';
        (void)!write(gSignalFd, &c, 1);
        pause();
    }
}

TEST(AtomicFile, AWriterKilledMidWriteLeavesTheOldContent) {
    fs::path dir = MakeTempDir("atomic-kill-");
    fs::path f = dir / "level_data.txt";
    ASSERT_TRUE(AtomicFile::Write(f, std::string_view("the earlier level")));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gSignalFd = pipeFds[1];
        AtomicFile::SetChunkObserverForTests(StopAfterFirstChunk);
        std::string big(3 * AtomicFile::kChunkBytes, 'n');
        AtomicFile::Write(f, big);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);  // the child is part way through
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(f), "the earlier level");
    close(pipeFds[0]);
    close(pipeFds[1]);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vh
