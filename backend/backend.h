#pragma once
// The whole embedded backend for one data directory: the accounts service, the realtime
// database and the file store behind one HTTP server, with the paths the Firebase local
// emulators use, so one client configuration scheme serves both:
//   accounts  /identitytoolkit.googleapis.com/v1/accounts:OP?key=KEY, /securetoken.googleapis.com/v1/token
//   database  /PATH.json?ns=<projectId>-default-rtdb
//   files     /v0/b/<projectId>.appspot.com/o
// The game starts one in-process on a free loopback port:
//   vh::backend::Backend backend({.dataDir = dir, .port = 0});
//   if (!backend.Start(&error)) ...;  backend.baseUrl();  // "http://127.0.0.1:PORT"
// or, so its window does not wait for a new data dir's keys and sample levels,
//   if (!backend.StartInBackground(&error, whenOver)) ...;  // the port is taken, requests wait

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/auth/id_token_checker.h"
#include "backend/auth/mailer.h"
#include "backend/disk_space.h"
#include "backend/service.h"

namespace vh::backend {

class DatabaseService;
class StorageService;

// The stores a backend's own pages read, once they are open.
struct PageStores {
    DatabaseService* database = nullptr;
    StorageService* storage = nullptr;
    std::string databaseNamespace;
    std::string bucket;
};

struct BackendConfig {
    std::filesystem::path dataDir;
    std::string host = "127.0.0.1";
    uint16_t port = 9000;  // 0 picks a free port
    std::string projectId = "varnhold-local";
    // The key clients pass as ?key= to the accounts service; empty accepts any key.
    std::string apiKey;
    // Where browsers reach this server (links in mails); empty: http://host:port.
    std::string publicBaseUrl;
    // Mails (address verification, password reset) go through this relay when set, else to
    // DIR/outbox as .eml files.
    std::optional<auth::SmtpRelay> smtp;
    std::string mailFrom;  // sender of those mails; empty: the accounts service's default
    // Rules files; empty: the built-in copies of deploy/database.rules.json and deploy/storage.rules.
    std::filesystem::path databaseRulesFile;
    // Outside identity providers whose ID tokens signInWithIdp takes (Google, Apple).
    std::vector<auth::TrustedIdentityProvider> identityProviders;
    // The development identity provider (backend/auth/dev_identity_provider.h) at
    // publicBaseUrl + "/__/devidp", trusted for "google.com" with the client id
    // "varnhold-desktop". Anyone reaching it signs in as any address they type (on the accounts
    // it makes), so unset it is on exactly when only this machine reaches the server: `host` is
    // a loopback address and `publicBaseUrl`, when set, a loopback URL
    // (auth::OnlyThisMachineReaches). True turns it on anyway, with a warning in the log.
    std::optional<bool> devIdentityProvider;
    // Accounts one client address may make per minute (accounts:signUp), at least 1. Unset: 5
    // (AuthConfig's), or no limit where only this machine reaches the server (decided as for the
    // development provider): there every player comes from a loopback address and no stranger
    // signs up (the game's own backend, tests with many players).
    std::optional<int> signUpsPerMinute;
    int workerThreads = 0;  // 0: chosen from the core count
    // Memory for the request bodies being received or handled at once, taken as their bytes
    // arrive; a request whose body finds none left gets 503. At least the 12 MiB a single body
    // may have.
    size_t maxBodyMemoryBytes = 64u << 20;
    size_t maxBodyBytes = 12u << 20;  // a larger request body gets 413
    // What the bodies from one client address may hold of that. Unset: a quarter, at least
    // maxBodyBytes, or all of it where only this machine reaches the server (decided as for
    // signUpsPerMinute: every client is this machine there).
    std::optional<size_t> maxBodyMemoryPerAddressBytes;
    // Connections served at once (HttpServerOptions). 0: the open-file limit less a reserve.
    int maxConnections = 0;
    // Connections from one client address at once, an IPv6 address counted by its /64 network;
    // 0: no such limit. Unset: 64, or no such limit where only this machine reaches the server.
    std::optional<int> maxConnectionsPerAddress;
    // A request's header must arrive within this many seconds; a request body at least
    // minBodyBytesPerWindow in each window of bodyWindowSeconds. Slower clients are closed.
    int headerTimeoutSeconds = 10;
    size_t minBodyBytesPerWindow = 16 * 1024;
    int bodyWindowSeconds = 5;
    // What one player's files (Levels/UID/...) may take in the file store in all: their bytes,
    // names and custom metadata. An upload beyond it gets 403; the operator's token is not held
    // to it.
    uint64_t storagePerPlayerBytes = 50u << 20;
    // The free-disk floor (backend/disk_space.h): while the disk holding dataDir has less free,
    // uploads get 507 and database writes 503, nothing stored changes, and reads and deletes go
    // on. 0: no floor. The game's in-process backend keeps this small default, so a player's
    // nearly full disk still takes levels; varnhold-server's --min-free-disk defaults to 256 MiB.
    uint64_t minFreeDiskBytes = 64u << 20;
    uint64_t compactAfter = 20000;  // database changes logged before a new snapshot
    // Checks ID tokens instead of the accounts service (tests that mint their own); not owned.
    const TokenVerifier* tokenVerifier = nullptr;
    // Set (by the thread that waits for signals) to make a Start still reading the database give
    // up; not owned.
    const std::atomic<bool>* stopStarting = nullptr;
    // Milliseconds added to the database's clock (server timestamps and the rules' `now`), so
    // tests can let a day pass; not owned.
    const std::atomic<int64_t>* databaseClockOffsetMs = nullptr;
    // The operator's token (varnhold-server --admin-token-file): a request bearing it as
    // "Authorization: Bearer TOKEN" passes the database rules and the file store's policy.
    // Empty: no such token.
    std::string adminToken;
    // A new backend (a data directory made by this start) publishes the level folders found
    // here as the "Varnhold" account's levels (backend/sample_levels.h). Empty: it starts empty.
    std::filesystem::path sampleLevelsDir;
    // Pages the server serves besides the three services (the web gallery, backend/gallery),
    // made once the stores are open and asked before them. Unset: none.
    std::function<std::unique_ptr<Service>(const PageStores&)> pages;
};

class Backend {
public:
    explicit Backend(BackendConfig config);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Opens the data directory and starts serving. False with a reason (a damaged or foreign
    // data directory, a port in use, invalid rules); nothing is served then, and a data
    // directory this call created is removed again.
    bool Start(std::string* error);
    // The same start, in two steps: the data directory is opened and the port taken before this
    // returns (false with a reason as from Start, nothing left running), and the rest (a new
    // directory's signing keys and sample levels, reading the database) goes on on a thread of
    // its own. Clients may connect at once: their requests wait in the listening socket's queue
    // and are answered once the backend serves, never by a backend half started. Should the rest
    // fail, a directory this start made goes again and the port stays taken until Stop, every
    // request there answered 503 (so no other program can take the port and be sent them).
    // `whenOver`, called on that thread, gets the reason, or "" once the backend serves; not
    // when Stop gave the start up.
    bool StartInBackground(std::string* error,
                           std::function<void(const std::string& failure)> whenOver = nullptr);
    enum class StartState { Starting, Serving, Failed };
    // Where the start stands; `failure` gets the reason of a failed background start.
    StartState startState(std::string* failure = nullptr) const;
    // Stops serving; every acknowledged write is already on disk. A background start still under
    // way is given up first, as a failed one. Idempotent.
    void Stop();

    uint16_t port() const;
    std::string baseUrl() const;
    // The development identity provider's issuer, or "" when it is off.
    std::string devIdentityIssuer() const;
    // The database namespace and the storage bucket that belong to the project id.
    std::string databaseNamespace() const { return config_.projectId + "-default-rtdb"; }
    std::string storageBucket() const { return config_.projectId + ".appspot.com"; }
    // The free-disk floor's guard the services share (tests simulate a full disk with it).
    DiskSpaceGuard& diskSpace() { return diskSpace_; }

private:
    struct Parts;
    // The quick first step: the rules, the data directory and the listening socket.
    bool Open(std::string* error);
    // The rest, up to serving; on failure the caller discards the parts.
    bool Complete(std::string* error);
    // Whether Stop is giving up a background start.
    bool Stopping() const;

    BackendConfig config_;
    DiskSpaceGuard diskSpace_;
    std::unique_ptr<Parts> parts_;
    uint16_t port_ = 0;
    std::string publicBaseUrl_;
    std::string devIssuer_;
    std::atomic<bool> stopStarting_{false};
    std::thread starter_;
    mutable std::mutex stateMutex_;
    StartState state_ = StartState::Starting;
    std::string failure_;
};

}  // namespace vh::backend
