#pragma once
// DevIdentityProvider: a small OpenID Connect provider of the embedded backend, so that the
// game's "Sign in with Google" works with no outside account, offline and in tests. It speaks
// the authorisation code flow of native apps (RFC 8252) with PKCE S256 (RFC 7636) only:
//
//   GET  ISSUER/.well-known/openid-configuration   the discovery document
//   GET  ISSUER/authorize?...                      a page offering a test identity
//   POST ISSUER/authorize                          continue (code) or cancel (access_denied)
//   POST ISSUER/token                              code + code_verifier -> id_token
//   GET  ISSUER/jwks                               the published signing key
//
// ISSUER is BASE + kDevIssuerPath. Redirects go only to loopback addresses (http://127.0.0.1,
// [::1] or localhost with a port), codes are single use, live 2 minutes and are bound to their
// client, redirect address and PKCE challenge. Its ID tokens are RS256 JWTs for the asking client
// id, signed with a key of its own (dev-idp-key.pem beside the accounts' key).
//
// It checks nobody: whoever reaches it signs in as any address they type. So its identities say
// "email_verified": false, and the accounts service lets them into the accounts it made only,
// never into one that has a password or one found by its address. It is meant for a server
// only this machine reaches (OnlyThisMachineReaches).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/service.h"

namespace vh::backend::auth {

class TokenSigner;

inline constexpr const char* kDevIssuerPath = "/__/devidp";
// The client id the game uses with it, and the audience a backend trusts it for by default.
inline constexpr const char* kDevClientId = "varnhold-desktop";

class DevIdentityProvider : public Service {
  public:
    // Nullptr with `error` set when the key file exists but holds no usable key.
    static std::unique_ptr<DevIdentityProvider> Make(const std::filesystem::path& keyFile,
                                                     std::string baseUrl,
                                                     std::function<std::int64_t()> clock,
                                                     std::string* error);
    ~DevIdentityProvider() override;

    const std::string& issuer() const { return issuer_; }
    // The published key set, for a checker in this process.
    nlohmann::json Jwks() const;

    bool Claims(const HttpRequest& request) const override;
    HttpResponse Handle(const HttpRequest& request) override;

  private:
    struct Grant {
        std::string clientId, redirectUri, challenge, nonce;
        std::string subject, email, name;
        std::int64_t expiresAt = 0;
    };
    DevIdentityProvider(std::unique_ptr<TokenSigner> signer, std::string baseUrl,
                        std::function<std::int64_t()> clock);
    HttpResponse Discovery() const;
    HttpResponse AuthorizePage(const HttpRequest& request) const;
    HttpResponse AuthorizeAnswer(const HttpRequest& request);
    HttpResponse Token(const HttpRequest& request);
    std::int64_t Now() const;

    std::unique_ptr<TokenSigner> signer_;
    std::string issuer_;
    std::function<std::int64_t()> clock_;
    std::mutex mutex_;
    std::map<std::string, Grant> grants_;  // by the code's digest
};

// Whether `uri` is an http address on a loopback host with a port (RFC 8252, 7.3).
bool IsLoopbackRedirect(const std::string& uri);

// Whether `host` names this machine's loopback interface: "localhost", an IPv4 address in
// 127.0.0.0/8, "::1" (with or without brackets) or ::ffff:127.x.y.z.
bool IsLoopbackHost(const std::string& host);

// Whether a server listening on `host`, whose players use `publicUrl` (empty: none given, the
// listen address), is reachable from this machine alone: both name loopback. A public URL
// elsewhere means a reverse proxy or a tunnel brings others in. The development provider is on
// by default exactly then.
bool OnlyThisMachineReaches(const std::string& host, const std::string& publicUrl);

}  // namespace vh::backend::auth
