#pragma once
// The file store's objects, kept as rows of the data directory's database: the bytes as a blob
// with their metadata, keyed by bucket and name. Object names never become file names, so no
// name can reach outside the store. Thread safe (one connection behind a mutex).
//
// A data directory of an earlier version has the same objects table without the index on names
// alone; Open adds it, and what the earlier version stored is served and counted as before.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/sqlite/sqlite_connection.h"

namespace vh::backend {

struct StoredObject {
    std::string bucket, name, contentType, md5, token;
    int64_t generation = 0, size = 0, created = 0, updated = 0;  // times in ms
    nlohmann::json metadata = nlohmann::json::object();          // the client's custom metadata
};

// A bound on what the objects whose names begin with `prefix` take in all, in every bucket. An
// object takes its bytes, its name and its custom metadata (as stored, JSON text), so neither
// empty files with long names nor metadata can be stored past the bound.
struct FolderLimit {
    std::string prefix;  // ends with '/'
    uint64_t maxBytes = 0;
};

class ObjectStore {
public:
    bool Open(const std::filesystem::path& databaseFile, std::string* error);

    enum class PutResult { Stored, OverLimit, Failed };
    // Replaces or creates the object; fills in generation, md5, token and times. With a `limit`,
    // refuses (OverLimit, nothing changed) an object that would take its folder over it; an
    // object it replaces no longer counts. The check and the write are one transaction, so
    // uploads at the same time cannot both slip under the limit. `folderBytes`, when given, gets
    // what the folder would take with the new object in place of the old.
    PutResult Put(StoredObject* object, const std::string& data, const FolderLimit* limit,
                  uint64_t* folderBytes, std::string* error);
    // Metadata only, or with the bytes when `data` is given.
    std::optional<StoredObject> Get(const std::string& bucket, const std::string& name, std::string* data);
    bool Delete(const std::string& bucket, const std::string& name);
    // Objects whose names begin with `prefix`, in name order, after `startAfter`, at most `limit`.
    std::vector<StoredObject> List(const std::string& bucket, const std::string& prefix,
                                   const std::string& startAfter, size_t limit);

private:
    // What the objects under `prefix` take in all buckets, leaving out one object.
    bool SumFolder(const std::string& prefix, const std::string& exceptBucket, const std::string& exceptName,
                   uint64_t* total, std::string* error);

    std::mutex mutex_;
    SqliteConnection conn_;
};

}  // namespace vh::backend
