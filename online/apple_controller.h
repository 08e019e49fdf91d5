#pragma once
// AppleController: the Sign in with Apple front end. It runs only where the platform offers
// Apple's sign-in (AppleAuthManager, made by `platformManager`); on this desktop there is none,
// and every request reports onAppleSignInUnsupported. Each Apple login uses a fresh raw nonce:
// Apple gets its SHA-256 (lower-case hex), and the backend gets the raw nonce with Apple's
// identity token, so a token caught on the way cannot be replayed (signInWithIdp checks that
// the token's nonce is the hash of the raw one, and takes each nonce once).
//
// All of Apple's callbacks arrive on the main thread: the manager is pumped every frame.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/single_instance.h"
#include "online/cds_events.h"
#include "online/cds_service.h"

namespace vh::online {

class CDSAuth;

// The platform's Sign in with Apple, as far as the front end uses it.
class AppleAuthManager {
  public:
    enum class CredentialState { Authorized, Revoked, NotFound };
    struct Credential {
        bool appleId = true;  // an Apple ID credential (not, say, a password credential)
        std::string user;
        std::string identityToken;      // UTF-8 bytes
        std::string authorizationCode;  // UTF-8 bytes
        std::optional<std::string> givenName, familyName;
    };
    struct Error {
        std::string codeName;
        std::string text;
    };
    using OnCredential = std::function<void(const Credential&)>;
    using OnError = std::function<void(const Error&)>;

    virtual ~AppleAuthManager() = default;
    virtual void SetCredentialsRevokedCallback(std::function<void(const std::string&)> revoked) = 0;
    virtual void GetCredentialState(const std::string& user,
                                    std::function<void(CredentialState)> done, OnError error) = 0;
    virtual void QuickLogin(const std::string& hashedNonce, OnCredential done, OnError error) = 0;
    // A full login asking for the e-mail and the full name.
    virtual void LoginWithAppleId(const std::string& hashedNonce, OnCredential done,
                                  OnError error) = 0;
    virtual void Update() = 0;
};

class AppleController : public Component, public CDSServiceUser, public SingleInstance<AppleController> {
  public:
    static constexpr const char* AppleUserIdKey = "AppleUserId";
    static constexpr const char* AppleUsernameKey = "AppleUsername";

    CustomEvent onAppleSignInStarted;
    CustomEvent onAppleFailedToSignIn;
    CustomEvent onAppleSignInUnsupported;
    CustomEvent onAppleSignedIn;

    // Makes the platform's manager; none on this desktop. Set before the scene starts.
    static inline std::function<std::unique_ptr<AppleAuthManager>()> platformManager;
    // The authentication module that completes the sign-in; none: CDSAuth::Instance.
    CDSAuth* auth = nullptr;

    void Init();
    void SignInWithApple();
    bool Supported() const { return _appleAuthManager != nullptr; }

    // The backend sign-in with Apple's credential: signInWithIdp with providerId "apple.com",
    // the identity token, the raw nonce and the authorisation code. `callback` gets the signed-in
    // account, or none after a failure.
    Routine PerformFirebaseAuthentication(AppleAuthManager::Credential credential,
                                          std::string rawNonce,
                                          std::function<void(const CDSAccount*)> callback);
    void OnFirebaseLoggedIn(const CDSAccount* user);

    // 32 characters (by default) of the 64-character nonce alphabet, from the system's
    // cryptographic random source; "" with `error` set for a length of 0 or less.
    static std::string GenerateRandomString(int length, std::string* error = nullptr);
    // The SHA-256 of the raw nonce's UTF-8 bytes, as 64 lower-case hex digits.
    static std::string GenerateSHA256NonceFromRawNonce(const std::string& rawNonce);
    static constexpr const char* kNonceAlphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVXYZabcdefghijklmnopqrstuvwxyz-._";
    // The random source the nonce draws from, one byte at a time; tests may replace it.
    static inline std::function<unsigned char()> randomByte;

  protected:
    void Start() override;
    void Update() override;

  private:
    CDSAuth* Auth() const;
    void SignInToBackend(const AppleAuthManager::Credential& credential, const std::string& rawNonce);
    std::unique_ptr<AppleAuthManager> _appleAuthManager;
};

}  // namespace vh::online
