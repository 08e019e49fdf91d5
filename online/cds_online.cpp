#include "online/cds_online.h"

#include <charconv>
#include <fstream>

#include "backend/backend.h"
#include "engine/core/log.h"
#include "engine/io/atomic_file.h"
#include "engine/core/game_object.h"
#include "online/apple_controller.h"
#include "online/cds_auth.h"
#include "online/google_sign_in_controller.h"
#include "online/cds_content_database.h"
#include "online/cds_content_rating_database.h"
#include "online/cds_initialization.h"
#include "online/cds_main.h"
#include "online/cds_storage.h"
#include "online/cds_users_database.h"

namespace vh::online {

CDSModules AddOnlineModules(GameObject& object, CDSService* service) {
    CDSModules m;
    m.users = object.AddComponent<CDSUsersDatabase>();
    m.users->rootKey = "users";
    m.content = object.AddComponent<CDSContentDatabase>();
    m.content->rootKey = "content";
    m.ratings = object.AddComponent<CDSContentRatingDatabase>();
    m.ratings->rootKey = "ratings";
    m.serverTime = object.AddComponent<CDSServerTime>();
    m.serverTime->rootKey = "serverTime";
    if (!service)
        CDSServerTime::RegisterInstance(m.serverTime);
    m.storage = object.AddComponent<CDSStorage>();
    m.auth = object.AddComponent<CDSAuth>();
    m.auth->usersDatabase = m.users;
    m.auth->contentDatabase = m.content;
    m.main = object.AddComponent<CDSMain>();
    m.main->modules = {m.auth, m.users, m.content, m.ratings, m.storage};
    m.initialization = object.AddComponent<CDSInitialization>();
    m.google = object.AddComponent<GoogleSignInController>();
    m.apple = object.AddComponent<AppleController>();
    m.apple->auth = m.auth;
    m.users->serverTime = m.serverTime;
    for (CDSServiceUser* u :
         std::initializer_list<CDSServiceUser*>{m.users, m.content, m.ratings, m.serverTime,
                                                m.storage, m.auth, m.main, m.initialization,
                                                m.google, m.apple})
        u->service = service;
    // A sign-in makes the player signed in for the menus and refreshes their statistics.
    auto* auth = m.auth;
    auto* main = m.main;
    auto* listener = object.AddComponent<CDSEventListener>();
    listener->SetChannel(m.initialization->onInitializationCompleted);
    listener->Response.AddListener([auth] { auth->InitAuth(); });
    // The sign-in kept from an earlier run holds from the start, whether or not the service
    // answers; the check's completion then confirms it with the service.
    auto* kept = object.AddComponent<CDSEventListener>();
    kept->SetChannel(m.initialization->onInitializationStarted);
    kept->Response.AddListener([auth] { auth->RestoreKeptSignIn(); });
    auto* login = object.AddComponent<CDSEventListener>();
    login->SetChannel(m.auth->onLoginCompleted);
    login->Response.AddListener([main] {
        main->SetLoggedIn(true);
        main->RefreshUserStats();
    });
    // The Google front end's ID token completes the sign-in with the backend.
    m.google->onLoginCompleted.AddListener(
        [auth](const std::string& idToken) { auth->LoginWithGoogle(idToken); });
    auto* out = object.AddComponent<CDSEventListener>();
    out->SetChannel(m.auth->onSignedOut);
    out->Response.AddListener([main] { main->SetLoggedIn(false); });
    return m;
}

OnlineConnection::OnlineConnection() = default;

OnlineConnection::~OnlineConnection() {
    service_.reset();
    if (backend_)
        backend_->Stop();
}

void OnlineConnection::Start(const std::filesystem::path& dataDir, BackendConfig config) {
    service_ = std::make_unique<CDSService>(std::move(config),
                                            keepSession ? dataDir : std::filesystem::path());
}

uint16_t ReadEmbeddedPort(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char text[8] = {};
    in.read(text, sizeof text - 1);
    const std::streamsize length = in.gcount();
    unsigned port = 0;
    // Digits only, as written: no sign, no spaces, at most five of them.
    if (length <= 0 || length > 5 || text[0] < '0' || text[0] > '9')
        return 0;
    auto [end, error] = std::from_chars(text, text + length, port);
    if (error != std::errc() || end != text + length)
        return 0;
    // Only an unprivileged port: a damaged file falls back to a free one.
    return port >= 1024 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

bool OnlineConnection::Start(const std::filesystem::path& dataDir,
                             const std::filesystem::path& configFile, std::string* error) {
    std::filesystem::path file = configFile;
    std::error_code ec;
    if (file.empty() && std::filesystem::exists(dataDir / kOnlineConfigFileName, ec))
        file = dataDir / kOnlineConfigFileName;
    if (!file.empty()) {
        auto config = BackendConfig::Load(file, error);
        if (!config)
            return false;
        Start(dataDir, *config);
        return true;
    }
    backend::BackendConfig bc;
    bc.dataDir = dataDir / "backend";
    // The port of the last run first: the links mailed by the backend (confirming an address,
    // a new password) carry it, and a link from an earlier run must still open. Another port
    // only when that one is taken.
    const std::filesystem::path portFile = dataDir / kEmbeddedPortFileName;
    const uint16_t lastPort = ReadEmbeddedPort(portFile);
    bc.port = lastPort;
    // The key the client sends; mail links carry it, and a backend that accepts any key would
    // put an empty one there, which its own pages then refuse.
    bc.apiKey = BackendConfig().apiKey;
    bc.sampleLevelsDir = sampleLevelsDir;
    bc.adminToken = adminToken;
    auto whenOver = [failed = onBackgroundStartFailed](const std::string& failure) {
        if (!failure.empty() && failed)
            failed(failure);
    };
    auto start = [&](uint16_t port, std::string* why) {
        bc.port = port;
        backend_ = std::make_unique<backend::Backend>(bc);
        if (startInBackground ? backend_->StartInBackground(why, whenOver)
                              : backend_->Start(why))
            return true;
        backend_.reset();
        return false;
    };
    std::string lastPortError;
    if (!(lastPort != 0 && start(lastPort, &lastPortError)) && !start(0, error)) {
        return false;
    }
    if (lastPort != 0 && backend_->port() != lastPort)
        Log::Info("Embedded backend: port ", lastPort, " of the last run is taken (",
                  lastPortError, "); links mailed then will not open");
    if (backend_->port() != lastPort) {
        std::string writeError;
        if (!AtomicFile::Write(portFile.string(), std::to_string(backend_->port()), &writeError))
            Log::Warning("Embedded backend: its port could not be kept: " + writeError);
    }
    BackendConfig config = BackendConfig::ForServer(backend_->baseUrl(), bc.projectId);
    config.embedded = true;
    // The backend's own development provider stands in for Google on a machine with no account.
    if (!backend_->devIdentityIssuer().empty())
        config.google = GoogleSignInSettings::DevProviderOf(backend_->baseUrl());
    Start(dataDir, config);
    return true;
}

std::string OnlineConnection::backgroundStartFailure() const {
    std::string failure;
    if (backend_ && backend_->startState(&failure) == backend::Backend::StartState::Failed)
        return failure;
    return {};
}

}  // namespace vh::online
