#pragma once
// AuthService: the accounts service of the embedded backend. It answers the e-mail/password
// subset of Identity Toolkit v1 under /identitytoolkit.googleapis.com/v1/accounts:OP
// (signUp, signInWithPassword, sendOobCode, lookup, update, resetPassword, delete), sign-in
// with an outside provider's ID token (signInWithIdp, for the providers it is told to trust) and token
// refresh under /securetoken.googleapis.com/v1/token, with the request shapes, answers and
// error bodies of the real service, and serves the pages behind its mail links under
// /__/auth/action. It also checks the ID tokens it issued, for the database and the file store.
//
// Conventions: ID tokens are RS256 JWTs valid for one hour; refresh tokens do not expire but
// are revoked by a password change; passwords are stored as scrypt hashes; everything lives in
// AuthConfig::dataDir (auth.sqlite, auth-signing-key.pem, outbox/). Thread-safe: the server
// calls Handle and Verify from its worker threads at once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/auth/id_token_checker.h"
#include "backend/auth/mailer.h"
#include "backend/auth/password_hasher.h"
#include "backend/auth/sign_in_throttle.h"
#include "backend/service.h"

namespace vh::backend {

// The accounts service's signing key, in AuthConfig::dataDir.
inline constexpr const char* kSigningKeyFile = "auth-signing-key.pem";

struct AuthConfig {
    std::filesystem::path dataDir;
    std::string projectId = "varnhold-local";
    // The key clients pass as ?key=. Empty: any non-empty key is taken.
    std::string apiKey;
    // Where players' browsers reach this server; the base of the links in mails.
    std::string publicBaseUrl = "http://127.0.0.1:9000";
    // Mails go through this relay when set, else to dataDir/outbox as .eml files.
    std::optional<auth::SmtpRelay> smtp;
    std::string mailFrom = "Varnhold <noreply@varnhold.invalid>";
    std::string appName = "Varnhold";

    auth::ScryptParams scrypt;
    // Failed sign-ins per account e-mail from one client address (so a stranger's guesses do
    // not lock the owner out at theirs), and per client address over all accounts. A client
    // address is the peer's IPv4 address, or the /64 network of its IPv6 address.
    auth::ThrottleLimits accountThrottle;
    auth::ThrottleLimits addressThrottle{10, 20, 15 * 60 * 1000};
    // Sign-ups (accounts:signUp requests that get as far as the address) per client address
    // within a sliding minute; beyond it TOO_MANY_ATTEMPTS_TRY_LATER. 0: no limit.
    int signUpsPerMinute = 5;
    // Mails per recipient address within the window (sendOobCode).
    int mailsPerAddress = 10;
    std::int64_t mailWindowMs = 60 * 60 * 1000;
    std::int64_t verifyCodeLifetimeMs = 3ll * 24 * 60 * 60 * 1000;
    std::int64_t resetCodeLifetimeMs = 60 * 60 * 1000;

    // The outside identity providers whose ID tokens signInWithIdp takes; none: it answers
    // OPERATION_NOT_ALLOWED for every provider.
    std::vector<auth::TrustedIdentityProvider> identityProviders;
    // How often a token naming an unknown key id may make us fetch a provider's keys again.
    std::int64_t jwksRefetchAfterMs = 10'000;

    // Milliseconds since the Unix epoch; empty: the system clock. Tests inject their own.
    std::function<std::int64_t()> clock;
    // Diagnostic lines (never secrets); empty: the backend's log (backend/server_log.h).
    std::function<void(std::string_view)> log;
};

class AuthService : public Service, public TokenVerifier {
  public:
    struct Impl;
    explicit AuthService(std::unique_ptr<Impl> impl);
    ~AuthService() override;

    bool Claims(const HttpRequest& request) const override;
    HttpResponse Handle(const HttpRequest& request) override;
    // Identity Toolkit's error body for the requests the server turns away itself.
    std::optional<HttpResponse> Refusal(const HttpRequest& request, int status,
                                        const std::string& reason) const override;

    // TokenVerifier: claims of a live ID token of an existing, enabled account.
    std::optional<nlohmann::json> Verify(const std::string& idToken,
                                         std::string* error) const override;

    // Blocks or unblocks an account (sign-in, refresh and its ID tokens answer USER_DISABLED
    // while blocked). False when no such account exists.
    bool SetAccountDisabled(const std::string& uid, bool disabled);

  private:
    std::unique_ptr<Impl> impl_;
};

// Opens or creates the accounts database and signing key in config.dataDir. Nullptr with
// `error` set when the directory holds a damaged or foreign accounts file or key.
std::unique_ptr<AuthService> MakeAuthService(const AuthConfig& config,
                                             std::string* error = nullptr);

}  // namespace vh::backend
