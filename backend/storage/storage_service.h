#pragma once
// The file store over the Cloud Storage for Firebase v0 REST protocol, under /v0/b/BUCKET/o:
//   POST   /o?name=N[&uploadType=media]     upload the body (or uploadType=multipart with a
//                                           JSON metadata part and a data part)
//   GET    /o/N                             metadata JSON, with downloadTokens
//   GET    /o/N?alt=media[&token=T]         the bytes (Range honoured); a valid token stands in
//                                           for signing in, as download URLs do. Never sniffed,
//                                           and an attachment unless a JPEG, PNG, GIF or WebP
//                                           image, so no upload is shown as this server's page
//   DELETE /o/N                             remove
//   GET    /o?prefix=P[&delimiter=/]        list
// Users sign in with "Authorization: Firebase ID_TOKEN" (or "Bearer"); the operator's token as
// "Bearer TOKEN" passes the policy, the per-player total included. An upload that would take its
// player's folder over the total is refused with 403 and nothing changes. While the data
// directory's disk is under its free-disk floor (backend/disk_space.h), every upload of a caller
// who signed in (the operator too) is refused with 507 before its body is looked at, and nothing
// changes; downloads, listings and deletes (which make room) go on.

#include <string>

#include "backend/disk_space.h"
#include "backend/service.h"
#include "backend/storage/object_store.h"
#include "backend/storage/storage_policy.h"

namespace vh::backend {

struct StorageConfig {
    // The operator's token, empty for none.
    std::string adminToken;
    // What one player's folder Levels/UID/ may hold in all (FolderLimit in object_store.h).
    uint64_t perPlayerBytes = kDefaultPlayerStorageBytes;
    // The free-disk floor uploads are held to; not owned, must outlive the service. Null: none.
    const DiskSpaceGuard* diskSpace = nullptr;
};

class StorageService : public Service {
public:
    // `verifier` must outlive the service.
    explicit StorageService(const TokenVerifier* verifier, StorageConfig config = {})
        : verifier_(verifier),
          adminToken_(std::move(config.adminToken)),
          perPlayerBytes_(config.perPlayerBytes),
          diskSpace_(config.diskSpace) {}
    bool Open(const std::filesystem::path& databaseFile, std::string* error) {
        return store_.Open(databaseFile, error);
    }

    bool Claims(const HttpRequest& request) const override;
    HttpResponse Handle(const HttpRequest& request) override;
    std::optional<HttpResponse> Refusal(const HttpRequest& request, int status,
                                        const std::string& reason) const override;
    // A read for the server's own read-only pages, under the same policy as a REST read by `uid`
    // (nullopt: not signed in): the object's metadata, and its bytes into `data` when given.
    // Nothing when there is no such object or the policy keeps it from the reader.
    std::optional<StoredObject> ReadAs(const std::string& bucket, const std::string& name,
                                       const std::optional<std::string>& uid, std::string* data);

private:
    // Who asks: a user id, or none; `admin` for the operator's token, whom the policy lets do
    // anything.
    struct Caller {
        std::optional<std::string> uid;
        bool admin = false;
    };
    bool Allows(const Caller& caller, const StorageRequest& request) const {
        return caller.admin || StorageAllows(request);
    }
    HttpResponse Upload(const HttpRequest& request, const std::string& bucket, const Caller& caller);
    HttpResponse List(const HttpRequest& request, const std::string& bucket, const Caller& caller);

    const TokenVerifier* verifier_;
    std::string adminToken_;
    uint64_t perPlayerBytes_;
    const DiskSpaceGuard* diskSpace_;
    ObjectStore store_;
};

// The error body of the file store: {"error": {"code": N, "message": TEXT}}.
HttpResponse StorageError(int status, const std::string& message);

}  // namespace vh::backend
