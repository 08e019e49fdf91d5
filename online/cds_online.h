#pragma once
// The online service put together: the shared connection, optionally the embedded backend it
// talks to, and the modules of one scene on one object, wired to each other.
//
//   OnlineConnection online;                         // once per program
//   online.Start(dataDir, configFileOrEmpty, &error);
//   CDSModules m = AddOnlineModules(*scene.CreateGameObject("Online"));

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "online/backend_config.h"
#include "online/cds_service.h"

namespace vh {
class GameObject;
namespace backend {
class Backend;
}
}  // namespace vh

namespace vh::online {

class CDSAuth;
class CDSMain;
class CDSUsersDatabase;
class CDSContentDatabase;
class CDSContentRatingDatabase;
class CDSServerTime;
class CDSStorage;
class CDSInitialization;
class GoogleSignInController;
class AppleController;

struct CDSModules {
    CDSMain* main = nullptr;
    CDSAuth* auth = nullptr;
    CDSUsersDatabase* users = nullptr;
    CDSContentDatabase* content = nullptr;
    CDSContentRatingDatabase* ratings = nullptr;
    CDSServerTime* serverTime = nullptr;
    CDSStorage* storage = nullptr;
    CDSInitialization* initialization = nullptr;
    GoogleSignInController* google = nullptr;
    AppleController* apple = nullptr;
};

// Adds every module to `object` with its root node, and binds RestoreKeptSignIn to the start
// of the start-up check, InitAuth to a completed check and LoginWithGoogle to the Google front
// end's token.
// `service` binds the modules to one connection; none: CDSService::Instance.
CDSModules AddOnlineModules(GameObject& object, CDSService* service = nullptr);

// The file in the game's data dir that keeps the embedded backend's port from run to run.
inline constexpr const char* kEmbeddedPortFileName = "backend_port.txt";
// The port kept in `file`, 0 when there is none or it is not a port a backend may take.
uint16_t ReadEmbeddedPort(const std::filesystem::path& file);

class OnlineConnection {
  public:
    OnlineConnection();
    ~OnlineConnection();

    // Chooses the backend: `configFile` when given, else dataDir/online.json when present,
    // else the embedded backend started over dataDir/backend on the loopback port it had on
    // the last run (a free one when that is taken or there was none). False
    // with a reason when the configuration is unusable or the backend does not start (with
    // startInBackground: when its data dir or port cannot be used).
    bool Start(const std::filesystem::path& dataDir, const std::filesystem::path& configFile,
               std::string* error);
    // Talks to `config` (no embedded backend).
    void Start(const std::filesystem::path& dataDir, BackendConfig config);

    CDSService* service() { return service_.get(); }
    // False: the sign-in is not kept in the data dir (command-line use).
    bool keepSession = true;
    // The sample levels an embedded backend is given when its data dir is new; empty: none.
    std::filesystem::path sampleLevelsDir;
    // The operator's token an embedded backend takes (varnhold-level's admin commands); empty:
    // none.
    std::string adminToken;
    // True: Start returns once an embedded backend has its data dir and port, and the rest of
    // its start (a new data dir's keys and sample levels) goes on beside the game; requests
    // sent meanwhile wait for it. onBackgroundStartFailed (called on the backend's own thread)
    // and backgroundStartFailure tell of a failure.
    bool startInBackground = false;
    std::function<void(const std::string& failure)> onBackgroundStartFailed;
    // Why the embedded backend's background start failed; "" while it starts or once it serves.
    std::string backgroundStartFailure() const;
    backend::Backend* embeddedBackend() { return backend_.get(); }

  private:
    std::unique_ptr<backend::Backend> backend_;
    std::unique_ptr<CDSService> service_;
};

}  // namespace vh::online
