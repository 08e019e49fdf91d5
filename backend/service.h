#pragma once
// The pieces the embedded backend is made of. The server owns one of each service and routes a
// request to the first service that claims its path. Services are called from the server's
// worker threads at the same time and must guard their own state.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/http/http_message.h"

namespace vh::backend {

class Service {
public:
    virtual ~Service() = default;
    // True when `request.path` belongs to this service.
    virtual bool Claims(const HttpRequest& request) const = 0;
    virtual HttpResponse Handle(const HttpRequest& request) = 0;
    // Answers through `reply`, exactly once, perhaps later and from another thread: a durable
    // write answers once its commit is on disk without holding a worker thread meanwhile, so
    // the writes waiting for one commit are not limited by the number of workers. By default it
    // answers at once with Handle.
    virtual void HandleAsync(const HttpRequest& request, std::function<void(HttpResponse)> reply) {
        reply(Handle(request));
    }
    // False when Handle answers this request promptly without waiting on a disk or a lock held
    // for long (a read from memory): the server then runs it on its network thread and saves a
    // trip through the worker pool.
    virtual bool MayBlock(const HttpRequest& request) const {
        (void)request;
        return true;
    }
    // The answer when the server turns this service's request away itself (a body over the size
    // limit, too many bodies being received at once, a handler that threw), in the service's
    // own error format, so its clients read it as they read its other errors. `reason` is the
    // server's text. Nullopt: the server's `{"error" : "reason"}`, the database's format.
    virtual std::optional<HttpResponse> Refusal(const HttpRequest& request, int status,
                                                const std::string& reason) const {
        (void)request;
        (void)status;
        (void)reason;
        return std::nullopt;
    }
};

// Checks an ID token that the accounts service issued. The database and the file store use it to
// learn who is asking; the accounts service implements it.
class TokenVerifier {
public:
    virtual ~TokenVerifier() = default;
    // The token's claims (at least "sub"/"user_id", "email", "email_verified", "exp") when the
    // token is well formed, correctly signed, not expired and its account still exists; otherwise
    // nullopt with `error` set to "INVALID_ID_TOKEN", "TOKEN_EXPIRED", "USER_NOT_FOUND" (the
    // account was deleted) or "USER_DISABLED".
    virtual std::optional<nlohmann::json> Verify(const std::string& idToken,
                                                 std::string* error) const = 0;
};

}  // namespace vh::backend
