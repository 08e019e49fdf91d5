#include "engine/io/app_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace vh
