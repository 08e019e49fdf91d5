/*
 * Checks that Debug lines are dropped at the default level while Info and Warning reach both the
 * capture and the log file.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_files.h"

namespace vh {
namespace {

TEST(Log, LevelsFilterAndFileGetsLines) {
    test::TempDir dir("varnhold_log_");
    LogCapture capture;
    ASSERT_TRUE(Log::OpenFile(dir.path() / "logs" / "varnhold.log"));
    Log::Debug("hidden ", 1);
    // Arguments are joined without separators. The capture holds the bare text; the file puts the
    // level in front.
    Log::Info("MAP: ", 13, " x ", 14);
    Log::Warning("careful");
    Log::CloseFile();
    EXPECT_EQ(capture.Count("hidden"), 0);
    EXPECT_EQ(capture.Lines().size(), 2u);
    EXPECT_EQ(capture.Lines()[0], "MAP: 13 x 14");
    std::string text = test::ReadAll(dir.path() / "logs" / "varnhold.log");
    EXPECT_NE(text.find("[info] MAP: 13 x 14"), std::string::npos);
    EXPECT_NE(text.find("[warning] careful"), std::string::npos);
}

}  // namespace
}  // namespace vh
