#pragma once
// The file store over the Cloud Storage for Firebase v0 REST protocol, under /v0/b/BUCKET/o:
//   POST   /o?name=N[&uploadType=media]     upload the body (or uploadType=multipart with a
//                                           JSON metadata part and a data part)
//   GET    /o/N                             metadata JSON, with downloadTokens
//   GET    /o/N?alt=media[&token=T]         the bytes (Range honoured); a valid token stands in
//                                           for signing in, as download URLs do
//   DELETE /o/N                             remove
//   GET    /o?prefix=P[&delimiter=/]        list
// Users sign in with "Authorization: Firebase ID_TOKEN" (or "Bearer").

#include <string>

#include "backend/service.h"
#include "backend/storage/object_store.h"

namespace vh::backend {

class StorageService : public Service {
public:
    // `verifier` must outlive the service.
    explicit StorageService(const TokenVerifier* verifier) : verifier_(verifier) {}
    bool Open(const std::filesystem::path& databaseFile, std::string* error) {
        return store_.Open(databaseFile, error);
    }

    bool Claims(const HttpRequest& request) const override;
    HttpResponse Handle(const HttpRequest& request) override;
    std::optional<HttpResponse> Refusal(const HttpRequest& request, int status,
                                        const std::string& reason) const override;

private:
    HttpResponse Upload(const HttpRequest& request, const std::string& bucket, const std::optional<std::string>& uid);
    HttpResponse List(const HttpRequest& request, const std::string& bucket, const std::optional<std::string>& uid);

    const TokenVerifier* verifier_;
    ObjectStore store_;
};

// The error body of the file store: {"error": {"code": N, "message": TEXT}}.
HttpResponse StorageError(int status, const std::string& message);

}  // namespace vh::backend
