#pragma once
// A thin owner of one SQLite connection and its prepared statements. Errors come back as false
// with SQLite's message; nothing throws. One connection is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vh::backend {

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    bool valid() const { return stmt_ != nullptr; }
    void Bind(int index, int64_t value);
    void Bind(int index, std::string_view text);
    void BindBlob(int index, std::string_view bytes);
    // Runs one step: true while a row is available; `done` tells a clean end from an error.
    bool Step(bool* done = nullptr);
    void Reset();
    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    // Opens `file`; creates it only when `create` is true.
    bool Open(const std::filesystem::path& file, bool create, std::string* error);
    void Close();
    bool Exec(const std::string& sql, std::string* error);
    SqliteStatement Prepare(const std::string& sql, std::string* error);
    // The integer result of a one-row query such as "PRAGMA application_id".
    bool QueryInt(const std::string& sql, int64_t* value, std::string* error);
    std::string LastError() const;
    // Rows changed by the last statement.
    int Changes() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace vh::backend
