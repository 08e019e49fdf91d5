#pragma once
// Diagnostic lines of the backend (it links nothing of the game, so it has its own): stderr by
// default; a sink set by the host program (the game, a test) takes them instead. Never secrets.
// A line reaches the sink as valid UTF-8 on one line: bytes that are not UTF-8 and control
// characters (a path from a request may hold any byte) are written as \xHH.

#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace vh::backend {

void SetServerLogSink(std::function<void(std::string_view)> sink);
// `text` with what is not valid UTF-8, and control characters but tab, written as \xHH.
std::string EscapeLogText(std::string_view text);
void WriteServerLog(std::string_view line);

template <typename... Args>
void ServerLog(const Args&... args) {
    std::ostringstream out;
    (out << ... << args);
    WriteServerLog(out.str());
}

}  // namespace vh::backend
