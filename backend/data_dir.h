#pragma once
// The server's data directory. It holds "backend.sqlite" (the database tree, its write log and
// the file store), the accounts service's own files, the mail outbox and a lock file. Opening
// refuses, with a reason, a directory that another server uses, one that holds other files but
// no backend database, and a database file that is damaged or belongs to something else, so a
// mistake never starts an empty database over real data.

#include <filesystem>
#include <string>

namespace vh::backend {

class DataDir {
public:
    DataDir() = default;
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;
    ~DataDir();

    // Creates the directory and a new database when it is missing or empty; otherwise checks the
    // existing one. Holds the directory's lock until destroyed.
    bool Open(const std::filesystem::path& dir, std::string* error);

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path databaseFile() const { return dir_ / "backend.sqlite"; }
    // True when Open created a new database.
    bool fresh() const { return fresh_; }

private:
    std::filesystem::path dir_;
    int lockFd_ = -1;
    bool fresh_ = false;
};

}  // namespace vh::backend
