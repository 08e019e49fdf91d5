// The log cannot be flooded: a line that repeats is written at most once a second per reason,
// and the next one written says how many were left out; the log file is rotated by size.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/server_log.h"
#include "test_files.h"

namespace vh::backend {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(LogRateLimiterTest, WritesOneLinePerReasonPerWindowAndCountsTheRest) {
    Clock::time_point now{};
    LogRateLimiter limiter(1000ms, [&] { return now; });
    struct Step {
        int atMs;
        const char* reason;
        bool written;
        const char* suffix;  // when written
    } steps[] = {
        {0, "accept", true, ""},
        {10, "accept", false, ""},
        {20, "refused", true, ""},  // reasons are counted apart
        {500, "accept", false, ""},
        {999, "accept", false, ""},
        {1000, "accept", true, " (and 3 more like it in the last 1 s)"},
        {1020, "refused", true, ""},  // nothing left out
        {1500, "accept", false, ""},
        {4600, "accept", true, " (and 1 more like it in the last 4 s)"},
        {5600, "accept", true, ""},
    };
    for (const auto& step : steps) {
        now = Clock::time_point{} + std::chrono::milliseconds(step.atMs);
        std::string suffix = "unchanged";
        bool written = limiter.Admit(step.reason, &suffix);
        EXPECT_EQ(written, step.written) << step.reason << " at " << step.atMs;
        if (step.written) {
            EXPECT_EQ(suffix, step.suffix) << step.reason << " at " << step.atMs;
        }
    }
}

TEST(LogRateLimiterTest, ServerLogLimitedWritesTheCountWithTheLine) {
    Clock::time_point now = Clock::now();
    ServerLogLimiter().SetClock([&] { return now; });
    std::vector<std::string> lines;
    SetServerLogSink([&](std::string_view line) { lines.emplace_back(line); });
    for (int i = 0; i < 1235; ++i)
        ServerLogLimited("log limits test", "Accept failed: ", i);
    now += 3s;
    ServerLogLimited("log limits test", "Accept failed: ", "last");
    SetServerLogSink(nullptr);
    ServerLogLimiter().SetClock(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Accept failed: 0");
    EXPECT_EQ(lines[1], "Accept failed: last (and 1234 more like it in the last 3 s)");
}

TEST(ServerLogFileTest, KeepsTheLogAndOneOlderFileUnderTheirSize) {
    auto dir = vh::test::MakeTempDir("vh-log-");
    auto path = dir / "server.log";
    constexpr uint64_t kRotateAt = 1000;
    ServerLogFile log(kRotateAt);
    log.Write("before the file is open");
    ASSERT_TRUE(log.Open(path));
    // 200 lines of about 60 bytes: rotated many times over.
    for (int i = 0; i < 200; ++i)
        log.Write("line " + std::to_string(i) + " " + std::string(30, 'x'));
    std::string current = vh::test::ReadAll(path);
    std::string older = vh::test::ReadAll(dir / "server.log.1");
    EXPECT_LE(current.size(), kRotateAt);
    EXPECT_LE(older.size(), kRotateAt);
    EXPECT_GT(older.size(), kRotateAt - 100);
    EXPECT_FALSE(std::filesystem::exists(dir / "server.log.2"));
    // The newest lines are there, in order, from the older file into the current one.
    EXPECT_NE(current.find(" line 199 "), std::string::npos) << current;
    std::string both = older + current;
    size_t previous = 0;
    for (int i = 199; i > 199 - 20; --i) {
        size_t at = both.rfind(" line " + std::to_string(i) + " ");
        ASSERT_NE(at, std::string::npos) << i;
        if (i < 199) {
            EXPECT_LT(at, previous) << i;
        }
        previous = at;
    }
    // Each line has its time.
    EXPECT_EQ(current.substr(4, 1), "-");
    EXPECT_EQ(current.find('Z'), 23u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vh::backend
