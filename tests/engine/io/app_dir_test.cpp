#include "engine/io/app_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

TEST(AppDir, ResolvesFromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    for (const Case& c : {
             Case{"/data/xdg", "/home/p", "/data/xdg/varnhold"},
             Case{nullptr, "/home/p", "/home/p/.local/share/varnhold"},
             Case{"", "/home/p", "/home/p/.local/share/varnhold"},
             Case{"relative/xdg", "/home/p", "/home/p/.local/share/varnhold"},
         }) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(AppDir::Resolve(c.xdg, c.home), fs::path(c.expected));
    }
    // With no HOME the account's home is looked up; the result is always absolute.
    EXPECT_TRUE(AppDir::Resolve(nullptr, nullptr).is_absolute());
}

TEST(AppDir, OverrideIsAbsoluteAndCreatedPrivateOnDemand) {
    test::TempDir temp("varnhold_appdir_");
    const fs::path& base = temp.path();
    fs::path previous = fs::current_path();
    fs::current_path(base);
    AppDir::Set("nested/data");
    fs::current_path(previous);
    EXPECT_EQ(AppDir::Path(), base / "nested" / "data");
    EXPECT_FALSE(fs::exists(AppDir::Path()));
    std::string error;
    ASSERT_TRUE(AppDir::Ensure(&error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(AppDir::Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(AppDir::Ensure());
    EXPECT_EQ(AppDir::File("logs/varnhold.log"),
              base / "nested" / "data" / "logs" / "varnhold.log");

    // A file in the way is reported, not replaced.
    AppDir::Set(base / "blocked");
    std::ofstream(base / "blocked") << "x";
    EXPECT_FALSE(AppDir::Ensure(&error));
    EXPECT_NE(error.find("not a directory"), std::string::npos);

    AppDir::Set({});
    EXPECT_EQ(AppDir::Path(), AppDir::Default());
}

// Ensure's answer for `dir`, taken in a child process that cannot write into folders it does not
// own: root drops to the "nobody" account first, since root could write anywhere.
std::string EnsureWithoutRights(const fs::path& dir) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string error = "created";
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            error = "cannot drop root";
        else {
            AppDir::Set(dir);
            if (!AppDir::Ensure(&error) && error.empty())
                error = "failed without a reason";
        }
        ssize_t n = write(fds[1], error.data(), error.size());
        _exit(n < 0 ? 1 : 0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return answer;
}

TEST(AppDir, ACreateThatIsRefusedGivesTheRealReason) {
    test::TempDir temp("varnhold_appdir_");
    // Everyone may pass through the test's folder, but nobody but its owner write in "locked".
    fs::permissions(temp.path(), fs::perms(0755));
    fs::path locked = temp.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms(0555));
    // The data dir itself, and a parent folder it needs, refused.
    const std::pair<fs::path, fs::path> cases[] = {
        {locked / "data", locked / "data"},
        {locked / "deeper" / "data", locked / "deeper"},
    };
    for (const auto& [dir, refused] : cases) {
        SCOPED_TRACE(dir.string());
        std::string error = EnsureWithoutRights(dir);
        EXPECT_EQ(error, "cannot create " + refused.string() + ": Permission denied");
    }
    fs::permissions(locked, fs::perms(0755));
}

}  // namespace
}  // namespace vh
