#include "online/apple_controller.h"

#include "engine/core/log.h"
#include "engine/io/settings_store.h"
#include "online/cds_auth.h"
#include "online/cds_prefs.h"
#include "online/google_sign_in_controller.h"

namespace vh::online {

std::string AppleController::GenerateRandomString(int length, std::string* error) {
    if (length <= 0) {
        if (error)
            *error = "Expected nonce to have positive length";
        Log::Error("Expected nonce to have positive length");
        return "";
    }
    std::string result;
    while (int(result.size()) < length) {
        // Sixteen bytes a round, each taken in order; a byte of 64 or more is dropped, so every
        // character of the alphabet is equally likely.
        for (int i = 0; i < 16 && int(result.size()) < length; ++i) {
            unsigned char byte =
                randomByte ? randomByte() : static_cast<unsigned char>(SecureRandomBytes(1)[0]);
            if (byte < 64)
                result += kNonceAlphabet[byte];
        }
    }
    return result;
}

std::string AppleController::GenerateSHA256NonceFromRawNonce(const std::string& rawNonce) {
    static const char* kHex = "0123456789abcdef";
    std::string digest = Sha256Of(rawNonce), hex;
    for (unsigned char c : digest) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

CDSAuth* AppleController::Auth() const {
    return auth ? auth : CDSAuth::Instance;
}

void AppleController::Start() {
    if (platformManager)
        _appleAuthManager = platformManager();
}

void AppleController::Update() {
    if (_appleAuthManager)
        _appleAuthManager->Update();
}

void AppleController::SignInWithApple() {
    if (!_appleAuthManager) {
        onAppleSignInUnsupported.Invoke();
        return;
    }
    onAppleSignInStarted.Invoke();
    std::string rawNonce = GenerateRandomString(32);
    _appleAuthManager->LoginWithAppleId(
        GenerateSHA256NonceFromRawNonce(rawNonce),
        [this, rawNonce](const AppleAuthManager::Credential& credential) {
            if (!credential.appleId)
                return;
            SettingsStore::SetString(AppleUserIdKey, credential.user);
            // Apple gives the name at the first sign-in only.
            if (SettingsStore::GetString(AppleUsernameKey).empty() && credential.givenName &&
                credential.familyName) {
                SettingsStore::SetString(AppleUsernameKey,
                                         *credential.givenName + " " + *credential.familyName);
            }
            SignInToBackend(credential, rawNonce);
        },
        [this](const AppleAuthManager::Error& e) {
            Log::Warning("Sign in with Apple failed ", e.codeName, " ", e.text);
            onAppleFailedToSignIn.Invoke();
        });
}

void AppleController::Init() {
    if (!_appleAuthManager) {
        onAppleSignInUnsupported.Invoke();
        return;
    }
    _appleAuthManager->SetCredentialsRevokedCallback([this](const std::string& report) {
        Log::Info("Received revoked callback ", report);
        onAppleFailedToSignIn.Invoke();
        SettingsStore::DeleteKey(AppleUserIdKey);
    });
    if (CDSPrefs::GetSignInMethod() != CDSPrefs::SignInMethod::Apple)
        return;
    if (SettingsStore::HasKey(AppleUserIdKey)) {
        onAppleSignInStarted.Invoke();
        _appleAuthManager->GetCredentialState(
            SettingsStore::GetString(AppleUserIdKey),
            [this](AppleAuthManager::CredentialState state) {
                if (state == AppleAuthManager::CredentialState::Authorized) {
                    // The backend's kept sign-in stays in use.
                    onAppleSignedIn.Invoke();
                    return;
                }
                onAppleFailedToSignIn.Invoke();
                SettingsStore::DeleteKey(AppleUserIdKey);
            },
            [this](const AppleAuthManager::Error& e) {
                Log::Warning("Error while trying to get credential state ", e.codeName, " ", e.text);
                onAppleFailedToSignIn.Invoke();
            });
        return;
    }
    onAppleSignInStarted.Invoke();
    std::string rawNonce = GenerateRandomString(32);
    _appleAuthManager->QuickLogin(
        GenerateSHA256NonceFromRawNonce(rawNonce),
        [this, rawNonce](const AppleAuthManager::Credential& credential) {
            if (!credential.appleId)
                return;
            SettingsStore::SetString(AppleUserIdKey, credential.user);
            SignInToBackend(credential, rawNonce);
        },
        [this](const AppleAuthManager::Error& e) {
            Log::Warning("Quick Login Failed ", e.codeName, " ", e.text);
            onAppleFailedToSignIn.Invoke();
        });
}

void AppleController::SignInToBackend(const AppleAuthManager::Credential& credential,
                                      const std::string& rawNonce) {
    StartRoutine("backend", PerformFirebaseAuthentication(
                                credential, rawNonce,
                                [this](const CDSAccount* user) { OnFirebaseLoggedIn(user); }));
}

Routine AppleController::PerformFirebaseAuthentication(
    AppleAuthManager::Credential credential, std::string rawNonce,
    std::function<void(const CDSAccount*)> callback) {
    CDSAuth* a = Auth();
    std::optional<CDSFailure> failure;
    if (!a) {
        failure = CDSFailure{-1, "no authentication module"};
    } else {
        co_await a->SignInWithIdpFlow("apple.com", credential.identityToken, rawNonce,
                                      credential.authorizationCode, &failure);
    }
    const CDSAccount* user = nullptr;
    if (failure) {
        Log::Warning("Firebase auth failed");
    } else if (CDSService* s = svc(); s && s->currentUser()) {
        user = &*s->currentUser();
        Log::Info("Firebase auth completed | User ID:", user->uid);
    }
    if (callback)
        callback(user);
}

void AppleController::OnFirebaseLoggedIn(const CDSAccount* user) {
    if (!user) {
        onAppleFailedToSignIn.Invoke();
        return;
    }
    onAppleSignedIn.Invoke();
    CDSPrefs::SetSignInMethod(CDSPrefs::SignInMethod::Apple);
    if (CDSAuth* a = Auth())
        a->OnLoggedInWithApple(*user, SettingsStore::GetString(AppleUsernameKey));
}

}  // namespace vh::online
