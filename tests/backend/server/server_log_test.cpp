// The server's diagnostic lines are valid UTF-8, one line each, whatever bytes a request put
// into them (paths are percent-decoded, so they may hold any byte).

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "backend/server_log.h"

namespace vh::backend {
namespace {

TEST(ServerLogTest, WritesOnlyValidUtf8OnOneLine) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "plain text"},
        {"tab\tkept", "tab\tkept"},
        {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"/ratings/\xFF/u", "/ratings/\\xFF/u"},
        {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"line\nforged line\r", "line\\x0Aforged line\\x0D"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    std::vector<std::string> lines;
    SetServerLogSink([&](std::string_view line) { lines.emplace_back(line); });
    for (const auto& c : cases)
        ServerLog("Request GET ", c.in, " failed");
    SetServerLogSink(nullptr);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "Request GET " + cases[i].out + " failed");
    }
}

}  // namespace
}  // namespace vh::backend
