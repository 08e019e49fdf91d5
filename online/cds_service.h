#pragma once
// CDSService: the connection the online modules share. It holds the backend configuration, the
// HTTP client, and the signed-in account (the "current user" that Firebase's SDKs keep): its
// id, e-mail, display name, verification flag and tokens. It lives as long as the program, not
// a scene, so a sign-in survives scene switches; the account is also kept across runs, its
// refresh token, name and whether its address is confirmed in a file of its own in the data dir
// that only the owner may read, so a player stays signed in while the service cannot be reached.
//
// Requests made through Send complete on the main thread: the service pumps its HTTP client at
// the start of every frame of the running Application, and command-line tools and tests pump it
// themselves (Pump, WaitForWork). Tokens are never logged.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/routine.h"
#include "engine/core/task.h"
#include "engine/net/http_client.h"
#include "online/backend_config.h"
#include "online/cds_helper.h"

namespace vh::online {

struct CDSAccount {
    std::string uid;
    std::string email;
    std::string displayName;
    bool emailVerified = false;
    std::string idToken;
    std::string refreshToken;
    int64_t idTokenExpiresAtMs = 0;  // on this machine's clock
};

class CDSService {
  public:
    static inline CDSService* Instance = nullptr;
    static constexpr const char* kSessionFileName = "online_session";

    // `dataDir` holds the session file; empty keeps no session across runs.
    CDSService(BackendConfig config, std::filesystem::path dataDir);
    ~CDSService();
    CDSService(const CDSService&) = delete;
    CDSService& operator=(const CDSService&) = delete;

    const BackendConfig& config() const { return config_; }
    net::HttpClient& http() { return *http_; }

    // Time limits of every request: connecting, and a transfer with no byte moving.
    int connectTimeoutMs = 10000;
    int idleTimeoutMs = 20000;

    // Starts a request; the task completes on the main thread with the answer or the failure.
    // `id` (optional) receives the request's id, for Cancel.
    Task<net::HttpResponse> Send(net::HttpRequest request,
                                 net::HttpClient::ProgressCallback progress = nullptr,
                                 net::HttpRequestId* id = nullptr);
    int Pump() { return http_->Pump(); }
    // Whether the last request that ended got no answer at all (the server could not be
    // reached or broke off); false again once an answer arrives. Cancels and failures on this
    // machine leave it as it was.
    bool unreachable() const { return unreachable_; }
    bool WaitForWork(int timeoutMs) { return http_->WaitForWork(timeoutMs); }

    // The signed-in account, or none.
    const std::optional<CDSAccount>& currentUser() const { return user_; }
    // Replaces the account (a sign-in, a refresh) and keeps it across runs; reports the change.
    void SetCurrentUser(CDSAccount account);
    void UpdateCurrentUser(const std::function<void(CDSAccount&)>& change);
    void SignOut();
    // Called after every change of the signed-in account (sign-in, sign-out).
    std::function<void()> onAuthStateChanged;
    // Whether a start-up restore has sent the player to the browser already in this run: once
    // is enough, not again at every scene.
    bool browserRestoreTried = false;
    // The account the service has confirmed in this run (a lookup answered for it); a kept
    // account is checked with the service until it is.
    std::string confirmedUid;

    // A valid ID token for the current account, refreshed first when it runs out within a
    // minute; "" (and `failure` set) when there is no account or the refresh fails: 19 when
    // the service gave no answer, 17 (18, 14, 5) when it refused the kept session (expired,
    // account gone, disabled), 1 for any other failure.
    Routine GetIdToken(std::string* token, std::optional<CDSFailure>* failure);

    // Whether the service refused the session for good (the failure numbers of GetIdToken that
    // a later try will not mend).
    static bool IsSessionRefused(int code) {
        return code == 17 || code == 18 || code == 14 || code == 5;
    }
    // The account kept from an earlier run (id, refresh token, e-mail, name, whether its
    // address is confirmed), if any.
    std::optional<CDSAccount> LoadSavedSession() const;

    // Addresses of the services.
    std::string AccountsUrl(const std::string& op) const;
    std::string TokenUrl() const;
    // database + "/" + path (each segment %-encoded) + ".json?" + ns, auth and `query`.
    std::string DatabaseUrl(const std::string& path, const std::string& idToken,
                            const std::string& query) const;
    // files + "/o" (and "/" + %-encoded name when given).
    std::string FilesUrl(const std::string& objectName) const;

    static int64_t NowMs();
    // Expires when this connection is destroyed: for objects that may outlive it.
    std::weak_ptr<const int> lifetime() const { return lifetime_; }

  private:
    void SaveSession() const;

    BackendConfig config_;
    std::filesystem::path dataDir_;
    std::unique_ptr<net::HttpClient> http_;
    std::optional<CDSAccount> user_;
    bool unreachable_ = false;
    int frameHook_ = 0;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

// What a module holds to reach its connection: the one set when the scene is composed, else the
// program's (CDSService::Instance). Several connections side by side are several players.
class CDSServiceUser {
  public:
    CDSService* service = nullptr;
    CDSService* svc() const { return service ? service : CDSService::Instance; }
    // The signed-in account's id on that connection, or "".
    std::string userId() const {
        CDSService* s = svc();
        return s && s->currentUser() ? s->currentUser()->uid : std::string();
    }
};

// Writes `text` as the whole of `file`, readable and writable by its owner only, replacing it
// atomically. False with a reason when it fails.
bool WriteOwnerOnlyFile(const std::filesystem::path& file, const std::string& text,
                        std::string* error);

}  // namespace vh::online
