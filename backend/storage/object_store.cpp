#include "backend/storage/object_store.h"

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

}  // namespace

bool ObjectStore::Open(const std::filesystem::path& databaseFile, std::string* error) {
    if (!conn_.Open(databaseFile, false, error)) return false;
    return conn_.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", error);
}

bool ObjectStore::Put(StoredObject* o, const std::string& data, std::string* error) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    EVP_Digest(data.data(), data.size(), digest, nullptr, EVP_md5(), nullptr);
    o->md5 = Base64(digest, sizeof digest);
    o->size = static_cast<int64_t>(data.size());
    int64_t now = NowMs();
    o->updated = now;
    o->generation = now * 1000;
    std::lock_guard<std::mutex> lock(mutex_);
    // A replaced object keeps its creation time and download token, as in the cloud.
    {
        SqliteStatement q = conn_.Prepare("SELECT created, token FROM objects WHERE bucket = ? AND name = ?", error);
        if (!q.valid()) return false;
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
    SqliteStatement s = conn_.Prepare(
        "INSERT OR REPLACE INTO objects(bucket, name, generation, content_type, size, md5, token, "
        "created, updated, metadata, data) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        error);
    if (!s.valid()) return false;
    s.Bind(1, o->bucket);
    s.Bind(2, o->name);
    s.Bind(3, o->generation);
    s.Bind(4, o->contentType);
    s.Bind(5, o->size);
    s.Bind(6, o->md5);
    s.Bind(7, o->token);
    s.Bind(8, o->created);
    s.Bind(9, o->updated);
    s.Bind(10, o->metadata.dump());
    s.BindBlob(11, data);
    bool done = false;
    s.Step(&done);
    if (!done) *error = conn_.LastError();
    return done;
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
