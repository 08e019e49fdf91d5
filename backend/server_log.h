#pragma once
// Diagnostic lines of the backend (it links nothing of the game, so it has its own): stderr by
// default; a sink set by the host program (the game, a test) takes them instead. Never secrets.
// A line reaches the sink as valid UTF-8 on one line: bytes that are not UTF-8 and control
// characters (a path from a request may hold any byte) are written as \xHH.
//
// Lines that anyone on the network can cause again and again (refused connections, clients
// too slow) go through ServerLogLimited, so that a flood cannot fill the disk with them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Lets through at most one line per reason within each window. A line let through after some
// were held back says how many: " (and 1234 more like it in the last 3 s)". Thread-safe.
class LogRateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `clock` empty: the steady clock.
    explicit LogRateLimiter(std::chrono::milliseconds window = std::chrono::seconds(1), Clock clock = nullptr);
    // Whether a line for `reason` is written now. When it is, `suffix` gets what to append to it:
    // "" or the count of the lines held back since the last one written.
    bool Admit(std::string_view reason, std::string* suffix);
    void SetClock(Clock clock);

private:
    struct Reason {
        std::chrono::steady_clock::time_point written;
        uint64_t heldBack = 0;
    };
    std::chrono::steady_clock::time_point Now() const;

    std::chrono::milliseconds window_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Reason> reasons_;
};

// The limiter ServerLogLimited uses: one line a second per reason.
LogRateLimiter& ServerLogLimiter();

// ServerLog for lines that may repeat at a high rate. `reason` names the kind of line (a fixed
// text of the caller's, never one from a request): at most one line per reason a second.
template <typename... Args>
void ServerLogLimited(std::string_view reason, const Args&... args) {
    std::string suffix;
    if (!ServerLogLimiter().Admit(reason, &suffix)) return;
    std::ostringstream out;
    (out << ... << args);
    out << suffix;
    WriteServerLog(out.str());
}

// A log file for a program's sink (varnhold-server's DIR/server.log): each line with its UTC
// time ("2024-05-01T12:00:00.000Z line"). Lines written before Open wait in memory (the first
// 1000), so a start that fails leaves no file behind. Once the file passes `rotateAtBytes` it is
// renamed to NAME.1 (an older NAME.1 goes) and a new file begun: the log takes at most about
// twice that on disk. Thread-safe.
class ServerLogFile {
public:
    explicit ServerLogFile(uint64_t rotateAtBytes = 10u << 20) : rotateAtBytes_(rotateAtBytes) {}
    // Opens (appends to) `path` and writes the lines that waited; false when it cannot be opened.
    bool Open(const std::filesystem::path& path);
    void Write(std::string_view line);

private:
    void Rotate();

    const uint64_t rotateAtBytes_;
    std::mutex mutex_;
    std::filesystem::path path_;
    std::ofstream file_;
    uint64_t size_ = 0;
    std::vector<std::string> pending_;
};

}  // namespace vh::backend
