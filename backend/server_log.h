#pragma once
// Diagnostic lines of the backend (it links nothing of the game, so it has its own): stderr by
// default; a sink set by the host program (the game, a test) takes them instead. Never secrets.

#include <functional>
#include <sstream>
#include <string_view>

namespace vh::backend {

void SetServerLogSink(std::function<void(std::string_view)> sink);
void WriteServerLog(std::string_view line);

template <typename... Args>
void ServerLog(const Args&... args) {
    std::ostringstream out;
    (out << ... << args);
    WriteServerLog(out.str());
}

}  // namespace vh::backend
