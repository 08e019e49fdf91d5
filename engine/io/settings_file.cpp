#include "engine/io/settings_file.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <set>

#include "engine/core/log.h"

namespace vh {
namespace {

// Marks our files ("VHST") so a database of some other program is never taken for a store.
constexpr int kApplicationId = 0x56485354;

constexpr const char* kCreateSchema =
    "CREATE TABLE settings("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL CHECK (type IN (0, 1, 2)),"
    " value NOT NULL);"
    "PRAGMA application_id = 1447580500;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1447580500);

std::string UtcStamp() {
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Damage and foreign content: the file is there but is not a store we can use.
bool IsUnreadableCode(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT ||
           primary == SQLITE_SCHEMA || primary == SQLITE_MISMATCH;
}

// An empty view may carry a null pointer, which SQLite would bind as NULL rather than "".
void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                      SQLITE_STATIC);
}

}  // namespace

SettingsFile::SettingsFile(const std::filesystem::path& file) {
    std::string reason;
    if (!file.empty()) {
        OpenResult result = TryOpen(file, &reason);
        if (result == OpenResult::Unreadable) {
            CloseDatabase();
            MoveAside(file);
            Log::Warning("Settings store ", file.string(), " cannot be read (", reason,
                         "); moved aside to ", movedAside_.string(), ", starting a fresh one");
            result = TryOpen(file, &reason);
        }
        if (result == OpenResult::Ok) {
            file_ = file;
            return;
        }
        CloseDatabase();
        Log::Warning("Settings store ", file.string(), " cannot be opened (", reason,
                     "); settings are kept in memory and will not persist");
    }
    if (TryOpen(":memory:", &reason) != OpenResult::Ok) {
        // Only out-of-memory gets here; every call then gives its default.
        CloseDatabase();
        Log::Error("Settings store in memory cannot be created: ", reason);
    }
}

SettingsFile::~SettingsFile() {
    CloseDatabase();
}

void SettingsFile::CloseDatabase() {
    for (sqlite3_stmt** stmt : {&select_, &upsert_, &delete_, &deleteAll_}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SettingsFile::Exec(const char* sql, std::string* reason) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;
    *reason = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return false;
}

bool SettingsFile::Prepare(sqlite3_stmt** stmt, const char* sql, std::string* reason) {
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
    if (rc == SQLITE_OK)
        return true;
    *reason = sqlite3_errmsg(db_);
    return false;
}

SettingsFile::OpenResult SettingsFile::TryOpen(const std::filesystem::path& file,
                                               std::string* reason) {
    int rc = sqlite3_open_v2(file.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        *reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        return OpenResult::CannotOpen;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another running copy of the game may hold the write lock for a moment.
    sqlite3_busy_timeout(db_, 2000);

    // The first statement reads the header: a file that is not a database fails here.
    auto classify = [&]() {
        int code = sqlite3_extended_errcode(db_);
        return IsUnreadableCode(code) ? OpenResult::Unreadable : OpenResult::CannotOpen;
    };
    // Nothing is written before the file is known to be ours: a file moved aside keeps its bytes.
    if (!Exec("PRAGMA synchronous = FULL", reason))
        return classify();

    {
        sqlite3_stmt* check = nullptr;
        if (!Prepare(&check, "PRAGMA quick_check", reason))
            return classify();
        std::string verdict;
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(check, 0);
            verdict = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(check);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *reason = sqlite3_errmsg(db_);
            return classify();
        }
        if (verdict != "ok") {
            // The verdict lists every damaged page; its first line says enough for the log.
            *reason = "damaged: " + verdict.substr(0, verdict.find('\n'));
            return OpenResult::Unreadable;
        }
    }

    int applicationId = 0;
    int tableCount = 0;
    std::set<std::string> columns;
    {
        sqlite3_stmt* stmt = nullptr;
        if (!Prepare(&stmt,
                     "SELECT (SELECT application_id FROM pragma_application_id),"
                     " (SELECT count(*) FROM sqlite_schema)",
                     reason))
            return classify();
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            applicationId = sqlite3_column_int(stmt, 0);
            tableCount = sqlite3_column_int(stmt, 1);
        }
        sqlite3_finalize(stmt);
        if (!Prepare(&stmt, "SELECT name FROM pragma_table_info('settings')", reason))
            return classify();
        while (sqlite3_step(stmt) == SQLITE_ROW)
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }

    if (tableCount == 0 && applicationId == 0) {
        if (!Exec("BEGIN IMMEDIATE", reason))
            return classify();
        if (!Exec(kCreateSchema, reason) || !Exec("COMMIT", reason)) {
            Exec("ROLLBACK", reason);
            return classify();
        }
    } else if (applicationId != kApplicationId) {
        *reason = "not a settings store";
        return OpenResult::Unreadable;
    } else if (columns != std::set<std::string>{"key", "type", "value"}) {
        *reason = "unexpected schema";
        return OpenResult::Unreadable;
    }

    // The write-ahead log makes each commit one synced append.
    if (!Exec("PRAGMA journal_mode = WAL", reason))
        return classify();

    if (!Prepare(&select_, "SELECT type, value FROM settings WHERE key = ?1", reason) ||
        !Prepare(&upsert_,
                 "INSERT INTO settings(key, type, value) VALUES(?1, ?2, ?3)"
                 " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                 reason) ||
        !Prepare(&delete_, "DELETE FROM settings WHERE key = ?1", reason) ||
        !Prepare(&deleteAll_, "DELETE FROM settings", reason))
        return classify();
    return OpenResult::Ok;
}

void SettingsFile::MoveAside(const std::filesystem::path& file) {
    std::string stamp = UtcStamp();
    std::filesystem::path aside;
    std::error_code ec;
    for (int n = 1;; ++n) {
        aside = file;
        aside += ".corrupt-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (!std::filesystem::exists(aside, ec))
            break;
    }
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        // Renaming failed (a read-only folder): the fresh store cannot be created there either,
        // and the open that follows reports it.
        Log::Warning("Settings store ", file.string(), " cannot be moved aside: ", ec.message());
        return;
    }
    movedAside_ = aside;
    // The log and index of the damaged file belong to it, not to the fresh store.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::path side = file;
        side += suffix;
        if (!std::filesystem::exists(side, ec))
            continue;
        std::filesystem::path sideAside = aside;
        sideAside += suffix;
        std::filesystem::rename(side, sideAside, ec);
        if (ec)
            std::filesystem::remove(side, ec);
    }
}

bool SettingsFile::Lookup(std::string_view key, ValueType type) const {
    if (!select_)
        return false;
    BindText(select_, 1, key);
    if (sqlite3_step(select_) != SQLITE_ROW)
        return false;
    if (sqlite3_column_int(select_, 0) != type)
        return false;
    int storage = sqlite3_column_type(select_, 1);
    switch (type) {
        case kInt:
            return storage == SQLITE_INTEGER;
        case kFloat:
            return storage == SQLITE_FLOAT || storage == SQLITE_INTEGER;
        case kString:
            return storage == SQLITE_TEXT;
    }
    return false;
}

int SettingsFile::GetInt(std::string_view key, int defaultValue) const {
    std::lock_guard lock(mutex_);
    int result = defaultValue;
    if (Lookup(key, kInt)) {
        sqlite3_int64 v = sqlite3_column_int64(select_, 1);
        // A value outside 32 bits was not written by us.
        if (v >= INT_MIN && v <= INT_MAX)
            result = static_cast<int>(v);
    }
    if (select_)
        sqlite3_reset(select_);
    return result;
}

float SettingsFile::GetFloat(std::string_view key, float defaultValue) const {
    std::lock_guard lock(mutex_);
    float result = defaultValue;
    if (Lookup(key, kFloat))
        result = static_cast<float>(sqlite3_column_double(select_, 1));
    if (select_)
        sqlite3_reset(select_);
    return result;
}

std::string SettingsFile::GetString(std::string_view key, std::string_view defaultValue) const {
    std::lock_guard lock(mutex_);
    std::string result(defaultValue);
    if (Lookup(key, kString)) {
        const char* text = static_cast<const char*>(sqlite3_column_blob(select_, 1));
        int size = sqlite3_column_bytes(select_, 1);
        result.assign(text ? text : "", text ? static_cast<size_t>(size) : 0);
    }
    if (select_)
        sqlite3_reset(select_);
    return result;
}

bool SettingsFile::HasKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!select_)
        return false;
    BindText(select_, 1, key);
    bool found = sqlite3_step(select_) == SQLITE_ROW;
    sqlite3_reset(select_);
    return found;
}

bool SettingsFile::StepWrite(sqlite3_stmt* stmt, std::string_view key, const char* what) {
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc == SQLITE_DONE)
        return true;
    Log::Warning("Settings store: ", what, " of key \"", key, "\" failed: ", sqlite3_errmsg(db_));
    return false;
}

void SettingsFile::BindUpsert(std::string_view key, ValueType type) {
    BindText(upsert_, 1, key);
    sqlite3_bind_int(upsert_, 2, type);
}

bool SettingsFile::SetInt(std::string_view key, int value) {
    std::lock_guard lock(mutex_);
    if (!upsert_)
        return false;
    BindUpsert(key, kInt);
    sqlite3_bind_int(upsert_, 3, value);
    return StepWrite(upsert_, key, "set");
}

bool SettingsFile::SetFloat(std::string_view key, float value) {
    std::lock_guard lock(mutex_);
    if (!upsert_)
        return false;
    BindUpsert(key, kFloat);
    // SQLite turns NaN into NULL, which the schema refuses: setting NaN fails and keeps the old
    // value rather than storing something that reads back as another number.
    sqlite3_bind_double(upsert_, 3, static_cast<double>(value));
    return StepWrite(upsert_, key, "set");
}

bool SettingsFile::SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!upsert_)
        return false;
    BindUpsert(key, kString);
    BindText(upsert_, 3, value);
    return StepWrite(upsert_, key, "set");
}

bool SettingsFile::DeleteKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!delete_)
        return false;
    BindText(delete_, 1, key);
    return StepWrite(delete_, key, "delete");
}

bool SettingsFile::DeleteAll() {
    std::lock_guard lock(mutex_);
    if (!deleteAll_)
        return false;
    return StepWrite(deleteAll_, "*", "delete");
}

}  // namespace vh
