#pragma once
// The file store's objects, kept as rows of the data directory's database: the bytes as a blob
// with their metadata, keyed by bucket and name. Object names never become file names, so no
// name can reach outside the store. Thread safe (one connection behind a mutex).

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

class ObjectStore {
public:
    bool Open(const std::filesystem::path& databaseFile, std::string* error);

    // Replaces or creates the object; fills in generation, md5, token and times.
    bool Put(StoredObject* object, const std::string& data, std::string* error);
    // Metadata only, or with the bytes when `data` is given.
    std::optional<StoredObject> Get(const std::string& bucket, const std::string& name, std::string* data);
    bool Delete(const std::string& bucket, const std::string& name);
    // Objects whose names begin with `prefix`, in name order, after `startAfter`, at most `limit`.
    std::vector<StoredObject> List(const std::string& bucket, const std::string& prefix,
                                   const std::string& startAfter, size_t limit);

private:
    std::mutex mutex_;
    SqliteConnection conn_;
};

}  // namespace vh::backend
