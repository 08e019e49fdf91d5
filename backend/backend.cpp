#include "backend/backend.h"

#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "backend/auth/auth_service.h"
#include "backend/auth/dev_identity_provider.h"
#include "backend/auth/token_signer.h"
#include "backend/data_dir.h"
#include "backend/db/database_service.h"
#include "backend/rules/default_rules.h"
#include "backend/sample_levels.h"
#include "backend/server/http_server.h"
#include "backend/storage/storage_service.h"
#include "backend/server_log.h"

namespace vh::backend {
namespace {

std::string UrlOf(const std::string& host, uint16_t port) {
    // An IPv6 address goes in brackets in a URL.
    bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// What a backend whose start failed answers to everything, while the game that started it
// runs: a clear refusal from the port it took. A port given back could be taken by another
// program, which would then receive the client's requests and the tokens they carry.
class Refusal : public Service {
public:
    bool Claims(const HttpRequest&) const override { return true; }
    HttpResponse Handle(const HttpRequest&) override {
        return HttpResponse::Json(
            503, nlohmann::json{{"error", "the online service did not start"}}.dump());
    }
    bool MayBlock(const HttpRequest&) const override { return false; }
};

}  // namespace

struct Backend::Parts {
    DataDir dataDir;
    std::string rules;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<auth::DevIdentityProvider> devIdp;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<Service> pages;  // reads the stores, so it goes before them
    std::unique_ptr<HttpServer> server;
    bool running = false;

    // For a start that failed: the services close their files first, then a data directory
    // made just now goes again.
    void Discard() {
        server.reset();
        pages.reset();
        storage.reset();
        database.reset();
        auth.reset();
        devIdp.reset();
        dataDir.DiscardIfNew();
    }
    // The same, but the server keeps the port and turns every request away.
    void DiscardKeepingPort() {
        std::unique_ptr<HttpServer> kept = std::move(server);
        Discard();
        std::string error;
        if (kept && kept->Serve({&refusal}, &error)) server = std::move(kept);
    }
    Refusal refusal;
};

Backend::Backend(BackendConfig config)
    : config_(std::move(config)), diskSpace_(config_.dataDir, config_.minFreeDiskBytes) {}

Backend::~Backend() { Stop(); }

bool Backend::Start(std::string* error) {
    if (!Open(error)) return false;
    if (!Complete(error)) {
        parts_->Discard();
        parts_.reset();
        port_ = 0;
        devIssuer_.clear();
        return false;
    }
    std::lock_guard lock(stateMutex_);
    state_ = StartState::Serving;
    return true;
}

bool Backend::StartInBackground(std::string* error,
                                std::function<void(const std::string&)> whenOver) {
    if (!Open(error)) return false;
    {
        std::lock_guard lock(stateMutex_);
        state_ = StartState::Starting;
    }
    starter_ = std::thread([this, whenOver = std::move(whenOver)] {
        std::string failure;
        if (!Complete(&failure)) {
            if (failure.empty()) failure = "the backend did not start";
            // Known before any request is turned away, so the client can say why.
            {
                std::lock_guard lock(stateMutex_);
                state_ = StartState::Failed;
                failure_ = failure;
            }
            if (Stopping())
                parts_->Discard();
            else
                parts_->DiscardKeepingPort();
        } else {
            std::lock_guard lock(stateMutex_);
            state_ = StartState::Serving;
        }
        // A start given up by Stop is no failure to report.
        if (whenOver && !stopStarting_) whenOver(failure);
    });
    return true;
}

Backend::StartState Backend::startState(std::string* failure) const {
    std::lock_guard lock(stateMutex_);
    if (failure) *failure = failure_;
    return state_;
}

bool Backend::Stopping() const { return stopStarting_; }

bool Backend::Open(std::string* error) {
    if (parts_ || starter_.joinable()) {
        *error = "already started";
        return false;
    }
    auto parts = std::make_unique<Parts>();
    parts->rules = kDefaultDatabaseRules;
    if (!config_.databaseRulesFile.empty()) {
        std::ifstream in(config_.databaseRulesFile, std::ios::binary);
        if (!in) {
            *error = "cannot read the rules file " + config_.databaseRulesFile.string();
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        parts->rules = text.str();
    }
    if (!parts->dataDir.Open(config_.dataDir, error)) return false;

    HttpServerOptions options;
    options.host = config_.host;
    options.port = config_.port;
    options.workerThreads = config_.workerThreads;
    options.maxBodyMemoryBytes = config_.maxBodyMemoryBytes;
    options.maxBodyBytes = config_.maxBodyBytes;
    // Where only this machine reaches the server every client has a loopback address: limits
    // per address would be limits on everyone.
    const bool onlyThisMachine = auth::OnlyThisMachineReaches(config_.host, config_.publicBaseUrl);
    options.maxBodyMemoryPerAddressBytes =
        config_.maxBodyMemoryPerAddressBytes.value_or(onlyThisMachine ? config_.maxBodyMemoryBytes : 0);
    options.maxConnections = config_.maxConnections;
    options.maxConnectionsPerAddress =
        config_.maxConnectionsPerAddress.value_or(onlyThisMachine ? 0 : options.maxConnectionsPerAddress);
    options.headerSeconds = config_.headerTimeoutSeconds;
    options.minBodyBytesPerWindow = config_.minBodyBytesPerWindow;
    options.bodyWindowSeconds = config_.bodyWindowSeconds;
    parts->server = std::make_unique<HttpServer>(options);
    // Bound from here on: a client that connects waits in its queue until the backend serves.
    if (!parts->server->Listen(error)) {
        parts->Discard();
        return false;
    }
    port_ = parts->server->port();
    publicBaseUrl_ = config_.publicBaseUrl.empty() ? UrlOf(config_.host, port_) : config_.publicBaseUrl;
    if (config_.devIdentityProvider.value_or(
            auth::OnlyThisMachineReaches(config_.host, config_.publicBaseUrl)))
        devIssuer_ = publicBaseUrl_ + auth::kDevIssuerPath;
    parts_ = std::move(parts);
    return true;
}

bool Backend::Complete(std::string* error) {
    Parts* parts = parts_.get();
    const TokenVerifier* verifier = config_.tokenVerifier;
    std::vector<Service*> services;
    AuthConfig auth;
    auth.dataDir = config_.dataDir;
    auth.projectId = config_.projectId;
    auth.apiKey = config_.apiKey;
    auth.publicBaseUrl = publicBaseUrl_;
    auth.smtp = config_.smtp;
    if (!config_.mailFrom.empty()) auth.mailFrom = config_.mailFrom;
    auth.identityProviders = config_.identityProviders;
    const bool onlyThisMachine = auth::OnlyThisMachineReaches(config_.host, config_.publicBaseUrl);
    auth.signUpsPerMinute =
        config_.signUpsPerMinute.value_or(onlyThisMachine ? 0 : auth.signUpsPerMinute);
    // A new data dir needs two signing keys, each a second or so of work on a slow machine: the
    // accounts service's is made while the development provider's is, and read back below.
    // Stop gives up keys still being made.
    const std::atomic<bool>* cancel = &stopStarting_;
    const std::filesystem::path devKeyFile = config_.dataDir / "dev-idp-key.pem";
    std::future<void> accountsKey;
    if (parts->dataDir.fresh()) {
        accountsKey = std::async(std::launch::async, [dir = config_.dataDir, cancel] {
            std::string ignored;  // the accounts service reports a key it cannot make or read
            auth::TokenSigner::LoadOrCreate(dir / kSigningKeyFile, &ignored, cancel);
        });
        if (!devIssuer_.empty()) {
            std::string ignored;  // read back below, where a failure is reported
            auth::TokenSigner::LoadOrCreate(devKeyFile, &ignored, cancel);
        }
    }
    const char* stopped = "the start was stopped";
    if (Stopping()) {
        *error = stopped;
        return false;
    }
    if (!devIssuer_.empty()) {
        parts->devIdp = auth::DevIdentityProvider::Make(devKeyFile, publicBaseUrl_, nullptr, error);
        if (!parts->devIdp) return false;
        auth::TrustedIdentityProvider dev;
        dev.providerId = "google.com";
        dev.issuer = parts->devIdp->issuer();
        dev.audiences = {auth::kDevClientId};
        dev.jwks = parts->devIdp->Jwks();
        dev.development = true;
        auth.identityProviders.push_back(std::move(dev));
        services.push_back(parts->devIdp.get());
    }
    if (accountsKey.valid())
        accountsKey.wait();
    if (Stopping()) {
        *error = stopped;
        return false;
    }
    parts->auth = MakeAuthService(auth, error);
    if (!parts->auth) return false;
    if (!verifier) verifier = parts->auth.get();
    services.push_back(parts->auth.get());

    DatabaseConfig db;
    db.defaultNamespace = databaseNamespace();
    db.compactAfter = config_.compactAfter;
    db.cancel = config_.stopStarting ? config_.stopStarting : &stopStarting_;
    db.clockOffsetMs = config_.databaseClockOffsetMs;
    db.adminToken = config_.adminToken;
    db.diskSpace = &diskSpace_;
    parts->database = std::make_unique<DatabaseService>(db, verifier);
    if (!parts->database->Open(parts->dataDir.databaseFile(), parts->rules, error)) return false;
    StorageConfig storage;
    storage.adminToken = config_.adminToken;
    storage.perPlayerBytes = config_.storagePerPlayerBytes;
    storage.diskSpace = &diskSpace_;
    parts->storage = std::make_unique<StorageService>(verifier, storage);
    if (!parts->storage->Open(parts->dataDir.databaseFile(), error)) return false;
    if (config_.pages) {
        parts->pages = config_.pages({parts->database.get(), parts->storage.get(), databaseNamespace(), storageBucket()});
        if (parts->pages) services.push_back(parts->pages.get());
    }
    services.push_back(parts->storage.get());
    services.push_back(parts->database.get());

    // The accounts service made its files with the default mode; SQLite gives the files it
    // makes later (-wal, -shm) the mode of their database.
    parts->dataDir.MakeEntriesPrivate();
    // Before anyone is served, so nobody sees a backend half given its samples. A write that
    // fails fails the start, and the new directory goes again: the next start tries anew.
    if (parts->dataDir.fresh() && !config_.sampleLevelsDir.empty()) {
        SampleServices samples{parts->auth.get(), parts->database.get(), parts->storage.get(),
                               config_.apiKey, storageBucket()};
        if (!AddSampleLevels(config_.sampleLevelsDir, samples, error)) return false;
    }
    if (Stopping()) {
        *error = stopped;
        return false;
    }
    if (!parts->server->Serve(services, error)) return false;
    parts->running = true;
    ServerLog("Backend serving ", config_.dataDir.string(), " at ", baseUrl());
    // Asked now, so a disk already under the free-disk floor is in the log from the start (the
    // guard logs each crossing of the floor).
    diskSpace_.WritesAllowed();
    if (parts->devIdp && auth::OnlyThisMachineReaches(config_.host, config_.publicBaseUrl)) {
        ServerLog("Development sign-in at ", parts->devIdp->issuer(),
                  ": anyone on this machine can sign in as any address they type (on the accounts "
                  "it makes)");
    } else if (parts->devIdp) {
        ServerLog("WARNING: development sign-in at ", parts->devIdp->issuer(),
                  " is on although other machines reach this server: anyone who reaches it can "
                  "sign in as anyone, as any address they type (on the accounts it makes); "
                  "--dev-idp off turns it off");
    }
    return true;
}

void Backend::Stop() {
    if (starter_.joinable()) {
        stopStarting_ = true;
        starter_.join();
    }
    if (!parts_) return;
    // A running backend, or the refusals of a failed background start.
    if (parts_->server) parts_->server->Stop();
    if (parts_->running) parts_->database->Close();
    parts_.reset();
    port_ = 0;
    devIssuer_.clear();
}

uint16_t Backend::port() const { return port_; }

std::string Backend::baseUrl() const { return UrlOf(config_.host, port()); }

std::string Backend::devIdentityIssuer() const { return devIssuer_; }

}  // namespace vh::backend
