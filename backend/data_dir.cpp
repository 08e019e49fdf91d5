#include "backend/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "backend/sqlite/sqlite_connection.h"

namespace vh::backend {
namespace {

// "VHBK": marks our database files apart from every other SQLite file.
constexpr int64_t kApplicationId = 0x5648424b;
constexpr int64_t kSchemaVersion = 1;

const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
BEGIN;
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE snapshot(ns TEXT PRIMARY KEY, seq INTEGER NOT NULL, tree TEXT NOT NULL);
CREATE TABLE log(seq INTEGER PRIMARY KEY, ns TEXT NOT NULL, change TEXT NOT NULL);
CREATE TABLE objects(
  bucket TEXT NOT NULL, name TEXT NOT NULL, generation INTEGER NOT NULL,
  content_type TEXT NOT NULL, size INTEGER NOT NULL, md5 TEXT NOT NULL, token TEXT NOT NULL,
  created INTEGER NOT NULL, updated INTEGER NOT NULL, metadata TEXT NOT NULL, data BLOB NOT NULL,
  PRIMARY KEY(bucket, name));
INSERT INTO meta VALUES('format', 'varnhold-backend');
PRAGMA application_id = 1447576139;
PRAGMA user_version = 1;
COMMIT;
)sql";

}  // namespace

DataDir::~DataDir() {
    if (lockFd_ >= 0) close(lockFd_);
}

bool DataDir::Open(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    dir_ = dir;
    if (!std::filesystem::exists(dir_, ec)) {
        if (!std::filesystem::create_directories(dir_, ec)) {
            *error = "cannot create the data directory " + dir_.string() + ": " + ec.message();
            return false;
        }
    } else if (!std::filesystem::is_directory(dir_, ec)) {
        *error = dir_.string() + " is not a directory";
        return false;
    }
    std::filesystem::path db = databaseFile();
    bool hasDb = std::filesystem::exists(db, ec);
    // Only our own lock file may be there already (a first start that stopped early).
    bool onlyOurs = true;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        if (entry.path().filename() != "server.lock") onlyOurs = false;
    }
    if (!hasDb && !onlyOurs) {
        *error = dir_.string() + " holds other files but no backend database (" + db.filename().string() +
                 "); refusing to start a new database there. Use an empty or new directory.";
        return false;
    }
    lockFd_ = open((dir_ / "server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *error = "the data directory " + dir_.string() + " is in use by another server";
        return false;
    }
    SqliteConnection conn;
    if (!conn.Open(db, !hasDb, error)) {
        *error = "cannot open " + db.string() + ": " + *error;
        return false;
    }
    fresh_ = !hasDb;
    if (fresh_) {
        if (!conn.Exec(kSchema, error)) {
            *error = "cannot create " + db.string() + ": " + *error;
            return false;
        }
        return true;
    }
    int64_t appId = 0, version = 0;
    std::string why;
    if (!conn.QueryInt("PRAGMA application_id", &appId, &why)) {
        *error = db.string() + " is damaged or not a database: " + why;
        return false;
    }
    if (appId != kApplicationId) {
        *error = db.string() + " is not a varnhold-server database";
        return false;
    }
    if (!conn.QueryInt("PRAGMA user_version", &version, &why) || version != kSchemaVersion) {
        *error = db.string() + " has an unknown format version";
        return false;
    }
    SqliteStatement check = conn.Prepare("PRAGMA quick_check", &why);
    if (!check.valid() || !check.Step() || check.Text(0) != "ok") {
        *error = db.string() + " is damaged: " + (check.valid() ? check.Text(0) : why);
        return false;
    }
    return true;
}

}  // namespace vh::backend
