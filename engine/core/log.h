#pragma once
// Log: the diagnostic log of the whole program. Lines go to stderr and, once a file is opened,
// to a log file in the data dir. Sinks let tests read what was logged. Never log secrets.
//
// Usage: vh::Log::Info("MAP: ", width, " x ", height);

#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

class Log {
  public:
    using Sink = std::function<void(LogLevel, std::string_view line)>;

    // Lines below this level are dropped. Default: Info.
    static void SetLevel(LogLevel level);
    static LogLevel GetLevel();

    // Also appends every line to `file` (created with its folders). Returns false when the file
    // cannot be opened; logging to stderr goes on.
    static bool OpenFile(const std::filesystem::path& file);
    static void CloseFile();

    // Turns the stderr copy off or on (tests that expect noisy failures may silence it).
    static void SetStderr(bool enabled);

    // Adds a sink that sees every line that passes the level; returns its id for RemoveSink.
    static int AddSink(Sink sink);
    static void RemoveSink(int id);

    static void Write(LogLevel level, std::string_view text);

    template <typename... Args>
    static void Debug(const Args&... args) {
        Format(LogLevel::Debug, args...);
    }
    template <typename... Args>
    static void Info(const Args&... args) {
        Format(LogLevel::Info, args...);
    }
    template <typename... Args>
    static void Warning(const Args&... args) {
        Format(LogLevel::Warning, args...);
    }
    template <typename... Args>
    static void Error(const Args&... args) {
        Format(LogLevel::Error, args...);
    }

  private:
    template <typename... Args>
    static void Format(LogLevel level, const Args&... args) {
        if (level < GetLevel())
            return;
        std::ostringstream out;
        (out << ... << args);
        Write(level, out.str());
    }
};

// Collects the lines logged while it lives; for tests.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines may arrive from any thread; these calls take a snapshot.
    std::vector<std::string> Lines() const;
    // How many lines contain `text`.
    int Count(std::string_view text) const;
    bool Contains(std::string_view text) const { return Count(text) > 0; }
    void Clear();

  private:
    int id_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace vh
