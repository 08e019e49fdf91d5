#include "backend/server_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace vh::backend {
namespace {
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}
// Length of the valid UTF-8 sequence at the start of `s` (no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0.
size_t Utf8Length(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(0);
    if (c < 0x80) return 1;
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() < n) return 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (byte(1) < lo || byte(1) > hi) return 0;
    for (size_t i = 2; i < n; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return n;
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        size_t n = Utf8Length(text);
        unsigned char c = static_cast<unsigned char>(text[0]);
        // Control characters too: a line break taken from a request would start a forged line.
        if (n == 0 || (n == 1 && ((c < 0x20 && c != '\t') || c == 0x7F))) {
            static const char* kHex = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            n = 1;
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out;
}

void SetServerLogSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(LogMutex());
    Sink() = std::move(sink);
}

void WriteServerLog(std::string_view text) {
    std::string line = EscapeLogText(text);
    std::lock_guard<std::mutex> lock(LogMutex());
    if (Sink()) {
        Sink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

LogRateLimiter::LogRateLimiter(std::chrono::milliseconds window, Clock clock)
    : window_(window), clock_(std::move(clock)) {}

void LogRateLimiter::SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point LogRateLimiter::Now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool LogRateLimiter::Admit(std::string_view reason, std::string* suffix) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = Now();
    auto found = reasons_.find(std::string(reason));
    if (found == reasons_.end()) {
        reasons_.emplace(std::string(reason), Reason{now, 0});
        suffix->clear();
        return true;
    }
    Reason& r = found->second;
    if (now - r.written < window_) {
        ++r.heldBack;
        return false;
    }
    suffix->clear();
    if (r.heldBack > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - r.written).count();
        long long seconds = std::max<long long>(1, (ms + 500) / 1000);
        *suffix = " (and " + std::to_string(r.heldBack) + " more like it in the last " + std::to_string(seconds) + " s)";
    }
    r.written = now;
    r.heldBack = 0;
    return true;
}

LogRateLimiter& ServerLogLimiter() {
    static LogRateLimiter limiter;
    return limiter;
}

namespace {

std::string Stamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03ldZ", text, ms);
    return out;
}

}  // namespace

bool ServerLogFile::Open(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    file_.open(path, std::ios::app);
    if (!file_) return false;
    std::error_code ec;
    auto existing = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : existing;
    for (const auto& line : pending_) {
        file_ << line << '\n';
        size_ += line.size() + 1;
    }
    pending_.clear();
    file_.flush();
    return true;
}

void ServerLogFile::Write(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string stamped = Stamp() + " " + std::string(line);
    if (!path_.empty() && size_ > 0 && size_ + stamped.size() + 1 > rotateAtBytes_) Rotate();
    if (file_.is_open()) {
        file_ << stamped << '\n';
        file_.flush();
        size_ += stamped.size() + 1;
    } else if (path_.empty() && pending_.size() < 1000) {
        pending_.push_back(std::move(stamped));
    }
}

void ServerLogFile::Rotate() {
    file_.close();
    std::filesystem::path old = path_;
    old += ".1";
    std::error_code ec;
    std::filesystem::rename(path_, old, ec);
    // Should the rename fail, the file starts over rather than grow without end.
    file_.open(path_, ec ? std::ios::trunc | std::ios::out : std::ios::app);
    size_ = 0;
}

}  // namespace vh::backend
