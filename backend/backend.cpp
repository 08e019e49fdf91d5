#include "backend/backend.h"

#include <fstream>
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

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

struct Backend::Parts {
    DataDir dataDir;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<auth::DevIdentityProvider> devIdp;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<HttpServer> server;
    bool running = false;
};

Backend::Backend(BackendConfig config) : config_(std::move(config)) {}

Backend::~Backend() { Stop(); }

bool Backend::Start(std::string* error) {
    if (parts_) {
        *error = "already started";
        return false;
    }
    auto parts = std::make_unique<Parts>();
    std::string rules = kDefaultDatabaseRules;
    if (!config_.databaseRulesFile.empty()) {
        std::ifstream in(config_.databaseRulesFile, std::ios::binary);
        if (!in) {
            *error = "cannot read the rules file " + config_.databaseRulesFile.string();
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        rules = text.str();
    }
    if (!parts->dataDir.Open(config_.dataDir, error)) return false;
    // Whatever fails from here on, a data directory made just now goes again: the services
    // close their files first.
    struct Undo {
        Parts* parts;
        ~Undo() {
            if (!parts) return;
            parts->server.reset();
            parts->storage.reset();
            parts->database.reset();
            parts->auth.reset();
            parts->devIdp.reset();
            parts->dataDir.DiscardIfNew();
        }
    } undo{parts.get()};

    HttpServerOptions options;
    options.host = config_.host;
    options.port = config_.port;
    options.workerThreads = config_.workerThreads;
    options.maxBodyMemoryBytes = config_.maxBodyMemoryBytes;
    options.maxBodyBytes = config_.maxBodyBytes;
    parts->server = std::make_unique<HttpServer>(options);
    if (!parts->server->Listen(error)) return false;

    const TokenVerifier* verifier = config_.tokenVerifier;
    std::vector<Service*> services;
    AuthConfig auth;
    auth.dataDir = config_.dataDir;
    auth.projectId = config_.projectId;
    auth.apiKey = config_.apiKey;
    auth.publicBaseUrl = config_.publicBaseUrl.empty()
                             ? UrlOf(config_.host, parts->server->port())
                             : config_.publicBaseUrl;
    auth.smtp = config_.smtp;
    if (!config_.mailFrom.empty()) auth.mailFrom = config_.mailFrom;
    auth.identityProviders = config_.identityProviders;
    // A new data dir needs two signing keys, each a second or so of work on a slow machine: the
    // accounts service's is made while the development provider's is, and read back below.
    std::future<void> accountsKey;
    if (parts->dataDir.fresh())
        accountsKey = std::async(std::launch::async, [dir = config_.dataDir] {
            std::string ignored;  // the accounts service reports a key it cannot make or read
            auth::TokenSigner::LoadOrCreate(dir / kSigningKeyFile, &ignored);
        });
    if (config_.devIdentityProvider.value_or(IsLoopbackHost(config_.host))) {
        parts->devIdp = auth::DevIdentityProvider::Make(
            config_.dataDir / "dev-idp-key.pem", auth.publicBaseUrl, nullptr, error);
        if (!parts->devIdp) return false;
        auth::TrustedIdentityProvider dev;
        dev.providerId = "google.com";
        dev.issuer = parts->devIdp->issuer();
        dev.audiences = {auth::kDevClientId};
        dev.jwks = parts->devIdp->Jwks();
        auth.identityProviders.push_back(std::move(dev));
        services.push_back(parts->devIdp.get());
    }
    if (accountsKey.valid())
        accountsKey.wait();
    parts->auth = MakeAuthService(auth, error);
    if (!parts->auth) return false;
    if (!verifier) verifier = parts->auth.get();
    services.push_back(parts->auth.get());

    DatabaseConfig db;
    db.defaultNamespace = databaseNamespace();
    db.compactAfter = config_.compactAfter;
    db.cancel = config_.stopStarting;
    db.clockOffsetMs = config_.databaseClockOffsetMs;
    db.adminToken = config_.adminToken;
    parts->database = std::make_unique<DatabaseService>(db, verifier);
    if (!parts->database->Open(parts->dataDir.databaseFile(), rules, error)) return false;
    parts->storage = std::make_unique<StorageService>(verifier, config_.adminToken);
    if (!parts->storage->Open(parts->dataDir.databaseFile(), error)) return false;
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
    if (!parts->server->Serve(services, error)) return false;
    undo.parts = nullptr;
    parts->running = true;
    parts_ = std::move(parts);
    ServerLog("Backend serving ", config_.dataDir.string(), " at ", baseUrl());
    if (parts_->devIdp)
        ServerLog("Development sign-in (test identities, loopback only) at ", parts_->devIdp->issuer());
    return true;
}

void Backend::Stop() {
    if (!parts_) return;
    parts_->server->Stop();
    parts_->database->Close();
    parts_.reset();
}

uint16_t Backend::port() const { return parts_ ? parts_->server->port() : 0; }

std::string Backend::baseUrl() const { return UrlOf(config_.host, port()); }

std::string Backend::devIdentityIssuer() const {
    return parts_ && parts_->devIdp ? parts_->devIdp->issuer() : std::string();
}

}  // namespace vh::backend
