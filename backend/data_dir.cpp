#include "backend/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "backend/server_log.h"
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

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

DataDir::~DataDir() {
    if (lockFd_ >= 0) close(lockFd_);
}

bool DataDir::Open(const std::filesystem::path& dir, std::string* error) {
    std::error_code ec;
    dir_ = dir;
    made_.clear();
    if (!std::filesystem::exists(dir_, ec)) {
        for (std::filesystem::path p = std::filesystem::absolute(dir_, ec); !p.empty() && !std::filesystem::exists(p, ec);
             p = p.parent_path()) {
            made_.push_back(p);
            if (p == p.parent_path()) break;
        }
        if (!std::filesystem::create_directories(dir_, ec)) {
            *error = "cannot create the data directory " + dir_.string() + ": " + ec.message();
            made_.clear();
            return false;
        }
        // Set outright: the umask may leave more, or less, than the owner's access.
        if (::chmod(dir_.c_str(), 0700) != 0) {
            *error = "cannot make the data directory " + dir_.string() + " private: " + std::strerror(errno);
            DiscardIfNew();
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
    lockFd_ = open((dir_ / "server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *error = "the data directory " + dir_.string() + " is in use by another server";
        return false;
    }
    fresh_ = !hasDb;
    if (fresh_) {
        // Made here with its mode, before SQLite makes it with the default 0644.
        int fd = open(db.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "cannot create " + db.string() + ": " + std::strerror(errno);
            DiscardIfNew();
            return false;
        }
        close(fd);
    }
    SqliteConnection conn;
    if (!conn.Open(db, false, error)) {
        *error = "cannot open " + db.string() + ": " + *error;
        conn.Close();
        DiscardIfNew();
        return false;
    }
    if (fresh_) {
        if (!conn.Exec(kSchema, error)) {
            *error = "cannot create " + db.string() + ": " + *error;
            conn.Close();
            DiscardIfNew();
            return false;
        }
        if (!MakePrivate(error)) {
            conn.Close();
            DiscardIfNew();
            return false;
        }
        return true;
    }
    // Only our own database's directory is changed, once it is known to be ours.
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
    return MakePrivate(error);
}

bool DataDir::MakePrivate(std::string* error) {
    // A directory made by an earlier version, or by hand, may be open to every local user.
    struct stat info {};
    if (::stat(dir_.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
        if (::chmod(dir_.c_str(), 0700) != 0) {
            *error = "cannot make the data directory " + dir_.string() + " private: " + std::strerror(errno);
            return false;
        }
        ServerLog("Data directory ", dir_.string(), " was open to other users (mode ", Octal(info.st_mode),
                  "); made it private (0700)");
    }
    if (int changed = MakeEntriesPrivate()) {
        ServerLog("Made ", changed, " files in ", dir_.string(), " private (no access for other users)");
    }
    return true;
}

int DataDir::MakeEntriesPrivate() {
    int changed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        // Links are left alone: chmod would change what they point to.
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) continue;
        if ((info.st_mode & 077) == 0) continue;
        if (::chmod(entry.path().c_str(), info.st_mode & 0700) == 0) ++changed;
    }
    return changed;
}

void DataDir::DiscardIfNew() {
    if (!fresh_ && made_.empty()) return;
    std::error_code ec;
    if (!made_.empty()) {
        std::filesystem::remove_all(dir_, ec);
        // Folders above it only while empty: something else may have been put there meanwhile.
        for (size_t i = 1; i < made_.size(); ++i) {
            if (!std::filesystem::remove(made_[i], ec)) break;
        }
    } else {
        // The directory held nothing but perhaps a lock file before: all in it is ours.
        for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
    made_.clear();
    fresh_ = false;
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
}

}  // namespace vh::backend
