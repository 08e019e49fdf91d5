#pragma once
// IdTokenChecker decides whether an ID token from an outside identity provider (Google, Apple,
// the development provider) may sign a player in, as Identity Toolkit's signInWithIdp does:
// the provider must be one we were told to trust, the token's RS256 signature must be one of
// the issuer's published keys, and its issuer, audience, times and (for Apple) the SHA-256 hash
// of the raw nonce must be right. Published keys are fetched over HTTP(S) from the provider's
// JWKS address, kept, and fetched again when a token names a key id we do not know (providers
// rotate keys), at most once per `refetchAfterMs`.
//
// Refusals carry Identity Toolkit's error texts ("INVALID_IDP_RESPONSE : ...",
// "MISSING_OR_INVALID_NONCE : ...", "OPERATION_NOT_ALLOWED : ..."); none of them repeats the token.
// Thread-safe: the server's workers check tokens at once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/auth/jwt.h"

namespace vh::backend::auth {

struct TrustedIdentityProvider {
    std::string providerId;  // the providerId clients name: "google.com", "apple.com"
    std::string issuer;      // the token's "iss", exactly
    std::vector<std::string> audiences;  // client ids the token's "aud" may name
    // Where the issuer publishes its keys (a JWKS document), http or https.
    std::string jwksUrl;
    // The key set itself, for a provider living in this process (the development provider);
    // used instead of jwksUrl when set.
    nlohmann::json jwks;
    // Apple: every token carries the SHA-256 of a raw nonce that the request must bring.
    bool requireNonce = false;
    // The development provider (dev_identity_provider.h), whose people are whatever address
    // they type: its identities count as unverified whatever the token says, and sign in only
    // to the accounts it made (never one found by its address, never one with a password).
    bool development = false;
};

// What a good token says about the person.
struct IdpIdentity {
    std::string providerId;
    std::string subject;  // "sub": the person's id at the provider
    std::string email;
    bool emailVerified = false;
    bool development = false;  // from the development provider: anyone may be anyone
    std::string displayName;
    std::string firstName, lastName, photoUrl;
    nlohmann::json claims;
};

class IdTokenChecker {
  public:
    struct Options {
        // Leeway for clocks that disagree a little: expiry, issue and not-before times.
        std::int64_t leewaySeconds = 60;
        // A key id we do not know makes us fetch the key set again at most this often.
        std::int64_t refetchAfterMs = 10'000;
        // Keys are fetched again after this long even when every key id is known.
        std::int64_t keysLifetimeMs = 3600'000;
        std::function<std::int64_t()> clock;  // ms since the epoch; empty: the system clock
        std::function<void(const std::string&)> log;
    };

    IdTokenChecker(std::vector<TrustedIdentityProvider> providers, Options options);

    // Whether any provider with this id is trusted.
    bool Knows(const std::string& providerId) const;

    // The identity in `idToken` for `providerId`, or nullopt with `error` set to the answer's
    // message. `rawNonce` is the nonce the request brought (empty: none).
    std::optional<IdpIdentity> Check(const std::string& providerId, const std::string& idToken,
                                     const std::string& rawNonce, std::string* error);

  private:
    struct KeySet {
        std::map<std::string, PublicKey> keys;  // by kid
        std::int64_t fetchedAt = -1;            // -1: never
    };
    PublicKey KeyFor(const TrustedIdentityProvider& provider, const std::string& kid);
    bool Fetch(const TrustedIdentityProvider& provider, KeySet* set);
    std::int64_t Now() const;

    std::vector<TrustedIdentityProvider> providers_;
    Options options_;
    std::mutex mutex_;
    std::map<std::string, KeySet> keySets_;            // by issuer
    std::map<std::string, std::int64_t> usedNonces_;  // hashed nonce -> token expiry (s)
};

// Parses a key set document into keys by kid; keys that are unusable are left out.
std::map<std::string, PublicKey> ParseJwks(const nlohmann::json& jwks);

}  // namespace vh::backend::auth
