#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vh {
namespace {

TEST(Log, LevelsFilterAndFileGetsLines) {
    auto dir = std::filesystem::temp_directory_path() / "varnhold_log_test";
    std::filesystem::remove_all(dir);
    LogCapture capture;
    ASSERT_TRUE(Log::OpenFile(dir / "logs" / "varnhold.log"));
    Log::Debug("hidden ", 1);
    Log::Info("MAP: ", 13, " x ", 14);
    Log::Warning("careful");
    Log::CloseFile();
    EXPECT_EQ(capture.Count("hidden"), 0);
    EXPECT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0], "MAP: 13 x 14");
    std::ifstream in(dir / "logs" / "varnhold.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[info] MAP: 13 x 14"), std::string::npos);
    EXPECT_NE(text.str().find("[warning] careful"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vh
