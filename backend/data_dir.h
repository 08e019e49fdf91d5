#pragma once
// The server's data directory. It holds "backend.sqlite" (the database tree, its write log and
// the file store), the accounts service's own files, the mail outbox and a lock file. Opening
// refuses, with a reason, a directory that another server uses, one that holds other files but
// no backend database, and a database file that is damaged or belongs to something else, so a
// mistake never starts an empty database over real data. The directory and what it holds are
// private to the user running the server (0700 and 0600): they hold password hashes, e-mail
// addresses and download tokens.

#include <filesystem>
#include <string>
#include <vector>

namespace vh::backend {

class DataDir {
public:
    DataDir() = default;
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;
    ~DataDir();

    // Creates the directory and a new database when it is missing or empty; otherwise checks the
    // existing one and takes away what other users may do with it (with a log line). Holds the
    // directory's lock until destroyed.
    bool Open(const std::filesystem::path& dir, std::string* error);
    // Takes group and other access from every file and folder directly in the directory; the
    // number changed. Files made by SQLite after a database file was made private copy its mode.
    int MakeEntriesPrivate();
    // For a start that failed after Open: removes the new database and, when Open made the
    // directory (and folders above it), those as well, so a failed first start leaves nothing
    // behind. Does nothing when Open found an existing database.
    void DiscardIfNew();

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path databaseFile() const { return dir_ / "backend.sqlite"; }
    // True when Open created a new database.
    bool fresh() const { return fresh_; }

private:
    // Takes group and other access from the directory and its entries, with a log line.
    bool MakePrivate(std::string* error);

    std::filesystem::path dir_;
    int lockFd_ = -1;
    bool fresh_ = false;
    // The folders Open made, the data directory first and its new parents after it.
    std::vector<std::filesystem::path> made_;
};

}  // namespace vh::backend
