#include "backend/storage/object_store.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

namespace vh::backend {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Base64(const unsigned char* bytes, size_t n) {
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<size_t>(written));
    return out;
}

// A random version 4 UUID, the form of download tokens.
std::string NewToken() {
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[b[i] >> 4];
        s += hex[b[i] & 15];
    }
    return s;
}

StoredObject FromRow(const SqliteStatement& s) {
    StoredObject o;
    o.bucket = s.Text(0);
    o.name = s.Text(1);
    o.generation = s.Int(2);
    o.contentType = s.Text(3);
    o.size = s.Int(4);
    o.md5 = s.Text(5);
    o.token = s.Text(6);
    o.created = s.Int(7);
    o.updated = s.Int(8);
    o.metadata = nlohmann::json::parse(s.Text(9), nullptr, false);
    if (!o.metadata.is_object()) o.metadata = nlohmann::json::object();
    return o;
}

const char* kColumns = "bucket, name, generation, content_type, size, md5, token, created, updated, metadata";

// What a stored row takes in a folder's total (see FolderLimit); StoredBytes for a new one.
const char* kStoredBytes = "size + length(CAST(name AS BLOB)) + length(CAST(metadata AS BLOB))";

uint64_t StoredBytes(const std::string& name, const std::string& metadata, const std::string& data) {
    return static_cast<uint64_t>(data.size()) + name.size() + metadata.size();
}

// Rolls back a transaction left open by an early return.
class Transaction {
public:
    explicit Transaction(SqliteConnection* conn) : conn_(conn) {}
    ~Transaction() {
        std::string ignored;
        if (open_) conn_->Exec("ROLLBACK", &ignored);
    }
    bool Begin(std::string* error) { return open_ = conn_->Exec("BEGIN IMMEDIATE", error); }
    bool Commit(std::string* error) {
        if (!conn_->Exec("COMMIT", error)) return false;
        open_ = false;
        return true;
    }

private:
    SqliteConnection* conn_;
    bool open_ = false;
};

}  // namespace

bool ObjectStore::Open(const std::filesystem::path& databaseFile, std::string* error) {
    if (!conn_.Open(databaseFile, false, error)) return false;
    // The index finds a folder's objects in every bucket at once. Earlier versions made none and
    // ignore it, so a directory opened here still opens there.
    return conn_.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                      "CREATE INDEX IF NOT EXISTS objects_by_name ON objects(name);",
                      error);
}

bool ObjectStore::SumFolder(const std::string& prefix, const std::string& exceptBucket,
                            const std::string& exceptName, uint64_t* total, std::string* error) {
    // Names under "a/b/" lie from "a/b/" up to "a/b0", '0' being the character after '/'; with
    // byte order (SQLite's BINARY collation) the range is one walk of the index on names.
    std::string end = prefix;
    end.back() = static_cast<char>(end.back() + 1);
    SqliteStatement s = conn_.Prepare(std::string("SELECT COALESCE(SUM(") + kStoredBytes +
                                          "), 0) FROM objects WHERE name >= ? AND name < ? "
                                          "AND NOT (bucket = ? AND name = ?)",
                                      error);
    if (!s.valid()) return false;
    s.Bind(1, prefix);
    s.Bind(2, end);
    s.Bind(3, exceptBucket);
    s.Bind(4, exceptName);
    if (!s.Step()) {
        *error = conn_.LastError();
        return false;
    }
    *total = static_cast<uint64_t>(std::max<int64_t>(0, s.Int(0)));
    return true;
}

ObjectStore::PutResult ObjectStore::Put(StoredObject* o, const std::string& data, const FolderLimit* limit,
                                        uint64_t* folderBytes, std::string* error) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_md5(), nullptr);
    o->md5 = Base64(digest, sizeof digest);
    o->size = static_cast<int64_t>(data.size());
    int64_t now = NowMs();
    o->updated = now;
    o->generation = now * 1000;
    std::string metadata = o->metadata.dump();
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex keeps this connection's own writers apart; the transaction holds the database's
    // write lock from the count to the write, and leaves nothing behind when either fails.
    Transaction transaction(&conn_);
    if (!transaction.Begin(error)) return PutResult::Failed;
    // A replaced object keeps its creation time and download token, as in the cloud.
    {
        SqliteStatement q = conn_.Prepare("SELECT created, token FROM objects WHERE bucket = ? AND name = ?", error);
        if (!q.valid()) return PutResult::Failed;
        q.Bind(1, o->bucket);
        q.Bind(2, o->name);
        if (q.Step()) {
            o->created = q.Int(0);
            o->token = q.Text(1);
        } else {
            o->created = now;
            o->token = NewToken();
        }
    }
    if (limit) {
        uint64_t others = 0;
        if (!SumFolder(limit->prefix, o->bucket, o->name, &others, error)) return PutResult::Failed;
        uint64_t after = others + StoredBytes(o->name, metadata, data);
        if (folderBytes) *folderBytes = after;
        if (after > limit->maxBytes) return PutResult::OverLimit;
    }
    SqliteStatement s = conn_.Prepare(
        "INSERT OR REPLACE INTO objects(bucket, name, generation, content_type, size, md5, token, "
        "created, updated, metadata, data) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        error);
    if (!s.valid()) return PutResult::Failed;
    s.Bind(1, o->bucket);
    s.Bind(2, o->name);
    s.Bind(3, o->generation);
    s.Bind(4, o->contentType);
    s.Bind(5, o->size);
    s.Bind(6, o->md5);
    s.Bind(7, o->token);
    s.Bind(8, o->created);
    s.Bind(9, o->updated);
    s.Bind(10, metadata);
    s.BindBlob(11, data);
    bool done = false;
    s.Step(&done);
    if (!done) {
        *error = conn_.LastError();
        return PutResult::Failed;
    }
    return transaction.Commit(error) ? PutResult::Stored : PutResult::Failed;
}

std::optional<StoredObject> ObjectStore::Get(const std::string& bucket, const std::string& name,
                                             std::string* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    SqliteStatement s = conn_.Prepare(std::string("SELECT ") + kColumns + ", data FROM objects WHERE bucket = ? AND name = ?", &error);
    if (!s.valid()) return std::nullopt;
    s.Bind(1, bucket);
    s.Bind(2, name);
    if (!s.Step()) return std::nullopt;
    if (data) *data = s.Text(10);
    return FromRow(s);
}

bool ObjectStore::Delete(const std::string& bucket, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    SqliteStatement s = conn_.Prepare("DELETE FROM objects WHERE bucket = ? AND name = ?", &error);
    if (!s.valid()) return false;
    s.Bind(1, bucket);
    s.Bind(2, name);
    bool done = false;
    s.Step(&done);
    return done && conn_.Changes() > 0;
}

std::vector<StoredObject> ObjectStore::List(const std::string& bucket, const std::string& prefix,
                                            const std::string& startAfter, size_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error;
    // The prefix is compared byte for byte, never with LIKE, so its characters have no meaning.
    SqliteStatement s = conn_.Prepare(std::string("SELECT ") + kColumns +
                                          " FROM objects WHERE bucket = ? AND substr(CAST(name AS BLOB), 1, ?) = CAST(? AS BLOB) "
                                          "AND name > ? "
                                          "ORDER BY name LIMIT ?",
                                      &error);
    std::vector<StoredObject> out;
    if (!s.valid()) return out;
    s.Bind(1, bucket);
    s.Bind(2, static_cast<int64_t>(prefix.size()));
    s.Bind(3, prefix);
    s.Bind(4, startAfter);
    s.Bind(5, static_cast<int64_t>(limit));
    while (s.Step()) out.push_back(FromRow(s));
    return out;
}

}  // namespace vh::backend
