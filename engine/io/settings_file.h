#pragma once
// SettingsFile: one persisted key/value settings store, kept in one SQLite file.
//
// Conventions:
// - Values are typed: 32-bit ints, 32-bit floats and UTF-8 strings. Reading a key stored with
//   another type gives the caller's default, and setting a key replaces its value and its type.
// - Every set, delete and delete-all is committed (write-ahead log, synchronous FULL) before the
//   call returns, so a crash or a kill right after it keeps the value.
// - A file that cannot be read as a settings store (not a database, damaged pages, a database of
//   some other schema) is moved aside as "<file>.corrupt-<UTC time>" with a logged warning and a
//   fresh store replaces it. A file that cannot be opened at all (no permission, missing folder)
//   leaves the store in memory only, also with a warning. Opening never fails.
// - Keys and values travel as bound parameters, never as SQL text, and values are never logged.
// - Calls may come from any thread; each one is serialised by the store.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vh {

class SettingsFile {
  public:
    // Opens (or creates) the store in `file`. An empty path gives a store in memory.
    explicit SettingsFile(const std::filesystem::path& file);
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // The file this store lives in; empty when it is kept in memory only.
    const std::filesystem::path& file() const { return file_; }
    bool persistent() const { return !file_.empty(); }
    // Where an unreadable file was moved at open; empty when nothing was moved.
    const std::filesystem::path& movedAside() const { return movedAside_; }

    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;

    // Each returns false (and logs the key, not the value) when the write could not be committed;
    // the store then keeps its previous content.
    bool SetInt(std::string_view key, int value);
    bool SetFloat(std::string_view key, float value);
    bool SetString(std::string_view key, std::string_view value);

    // Whether the key holds a value of any type.
    bool HasKey(std::string_view key) const;
    bool DeleteKey(std::string_view key);
    bool DeleteAll();

  private:
    enum class OpenResult { Ok, Unreadable, CannotOpen };
    enum ValueType : int { kInt = 0, kFloat = 1, kString = 2 };

    OpenResult TryOpen(const std::filesystem::path& file, std::string* reason);
    void CloseDatabase();
    bool Prepare(sqlite3_stmt** stmt, const char* sql, std::string* reason);
    bool Exec(const char* sql, std::string* reason);
    void MoveAside(const std::filesystem::path& file);
    // Steps a bound write statement and resets it; false (logged) when it did not commit.
    bool StepWrite(sqlite3_stmt* stmt, std::string_view key, const char* what);
    // Binds the key and type of an upsert; the caller binds the value.
    void BindUpsert(std::string_view key, ValueType type);
    // Runs the lookup of `key`; true when it holds a value of `type` with the matching storage
    // class. The value column stays readable until select_ is reset.
    bool Lookup(std::string_view key, ValueType type) const;

    std::filesystem::path file_;
    std::filesystem::path movedAside_;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* deleteAll_ = nullptr;
};

}  // namespace vh
