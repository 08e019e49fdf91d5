#include "backend/auth/id_token_checker.h"

#include <curl/curl.h>

#include <chrono>

#include "backend/auth/auth_crypto.h"

namespace vh::backend::auth {
namespace {

constexpr std::size_t kMaxJwksBytes = 256 * 1024;
constexpr long kFetchTimeoutSeconds = 10;
constexpr std::size_t kMaxSubjectBytes = 255;
constexpr std::size_t kMaxUsedNonces = 100'000;

const char* const kUnparsable = "INVALID_IDP_RESPONSE : Unable to parse the id_token";
const char* const kBadAlg = "INVALID_IDP_RESPONSE : The id_token is not signed with RS256";
const char* const kBadSignature = "INVALID_IDP_RESPONSE : The id_token's signature is not valid";
const char* const kNoKeys = "INVALID_IDP_RESPONSE : The issuer's signing keys are not available";
const char* const kBadIssuer = "INVALID_IDP_RESPONSE : The id_token's issuer is not trusted";
const char* const kBadAudience =
    "INVALID_IDP_RESPONSE : The audience in the id_token does not match this project";
const char* const kExpired = "INVALID_IDP_RESPONSE : The id_token has expired";
const char* const kNotYet = "INVALID_IDP_RESPONSE : The id_token is not yet valid";
const char* const kNoSubject = "INVALID_IDP_RESPONSE : The id_token names no subject";
const char* const kNoProvider =
    "OPERATION_NOT_ALLOWED : The identity provider configuration is not found.";
const char* const kMissingNonce = "MISSING_OR_INVALID_NONCE : Nonce is missing in the request.";
const char* const kWrongNonce =
    "MISSING_OR_INVALID_NONCE : The nonce in ID Token does not match the SHA256 hash of the raw "
    "nonce in the request.";
const char* const kReplayedNonce =
    "MISSING_OR_INVALID_NONCE : Duplicate credential received. Please try again with a new "
    "credential.";

std::string Text(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A NumericDate: an integer number of seconds (a float is taken whole, as the RFC allows).
std::optional<std::int64_t> Seconds(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float() && it->get<double>() > 0 && it->get<double>() < 1e13)
        return std::int64_t(it->get<double>());
    return std::nullopt;
}

// Apple writes the booleans of its tokens as strings.
bool Flag(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_string() && it->get<std::string>() == "true";
}

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    if (body->size() + size * count > kMaxJwksBytes)
        return 0;
    body->append(data, size * count);
    return size * count;
}

}  // namespace

std::map<std::string, PublicKey> ParseJwks(const nlohmann::json& jwks) {
    std::map<std::string, PublicKey> keys;
    if (!jwks.is_object() || !jwks.contains("keys") || !jwks["keys"].is_array())
        return keys;
    for (const nlohmann::json& jwk : jwks["keys"]) {
        std::string kid = jwk.is_object() ? Text(jwk, "kid") : "";
        if (kid.empty())
            continue;
        if (PublicKey key = RsaKeyFromJwk(jwk))
            keys[kid] = key;
    }
    return keys;
}

IdTokenChecker::IdTokenChecker(std::vector<TrustedIdentityProvider> providers, Options options)
    : providers_(std::move(providers)), options_(std::move(options)) {}

std::int64_t IdTokenChecker::Now() const {
    if (options_.clock)
        return options_.clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool IdTokenChecker::Knows(const std::string& providerId) const {
    for (const auto& p : providers_)
        if (p.providerId == providerId)
            return true;
    return false;
}

bool IdTokenChecker::Fetch(const TrustedIdentityProvider& provider, KeySet* set) {
    set->fetchedAt = Now();
    if (!provider.jwks.is_null()) {
        set->keys = ParseJwks(provider.jwks);
        return true;
    }
    std::string body;
    long status = 0;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, provider.jwksUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kFetchTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || status != 200) {
        if (options_.log)
            options_.log("auth: the keys of " + provider.issuer + " could not be fetched (" +
                         (rc != CURLE_OK ? curl_easy_strerror(rc) : std::to_string(status)) + ")");
        return false;
    }
    auto keys = ParseJwks(nlohmann::json::parse(body, nullptr, false));
    if (keys.empty()) {
        if (options_.log)
            options_.log("auth: " + provider.jwksUrl + " holds no usable keys");
        return false;
    }
    set->keys = std::move(keys);
    return true;
}

PublicKey IdTokenChecker::KeyFor(const TrustedIdentityProvider& provider, const std::string& kid) {
    // Held across a fetch: the sign-ins waiting meanwhile need the same keys, and a fetch is
    // rare (first use, an hour's age, a new key id).
    std::lock_guard lock(mutex_);
    KeySet& set = keySets_[provider.issuer];
    std::int64_t now = Now();
    bool stale = set.fetchedAt < 0 || now - set.fetchedAt >= options_.keysLifetimeMs;
    auto it = set.keys.find(kid);
    bool unknown = it == set.keys.end();
    // An unknown key id may be a key the provider has just started using; a flood of made-up
    // ids still makes only one fetch per interval.
    if (stale || (unknown && now - set.fetchedAt >= options_.refetchAfterMs)) {
        Fetch(provider, &set);
        it = set.keys.find(kid);
    }
    return it == set.keys.end() ? nullptr : it->second;
}

std::optional<IdpIdentity> IdTokenChecker::Check(const std::string& providerId,
                                                 const std::string& idToken,
                                                 const std::string& rawNonce, std::string* error) {
    auto fail = [&](const char* message) -> std::optional<IdpIdentity> {
        *error = message;
        return std::nullopt;
    };
    if (!Knows(providerId))
        return fail(kNoProvider);
    std::optional<Jwt> jwt = DecodeJwt(idToken);
    if (!jwt)
        return fail(kUnparsable);
    if (jwt->Alg() != "RS256")
        return fail(kBadAlg);
    // The issuer picks the provider entry; nothing of the payload counts before the signature.
    std::string issuer = Text(jwt->payload, "iss");
    const TrustedIdentityProvider* provider = nullptr;
    for (const auto& p : providers_)
        if (p.providerId == providerId && p.issuer == issuer)
            provider = &p;
    if (!provider)
        return fail(kBadIssuer);
    PublicKey key = KeyFor(*provider, jwt->Kid());
    if (!key) {
        bool anyKeys;
        {
            std::lock_guard lock(mutex_);
            anyKeys = !keySets_[provider->issuer].keys.empty();
        }
        return fail(anyKeys ? kBadSignature : kNoKeys);
    }
    if (!VerifyRs256(*jwt, key.get()))
        return fail(kBadSignature);

    const nlohmann::json& claims = jwt->payload;
    bool audienceOk = false;
    auto aud = claims.find("aud");
    for (const std::string& wanted : provider->audiences) {
        if (aud == claims.end())
            break;
        if (aud->is_string() && aud->get<std::string>() == wanted)
            audienceOk = true;
        if (aud->is_array())
            for (const auto& a : *aud)
                if (a.is_string() && a.get<std::string>() == wanted)
                    audienceOk = true;
    }
    if (!audienceOk)
        return fail(kBadAudience);
    std::int64_t now = Now() / 1000;
    std::optional<std::int64_t> exp = Seconds(claims, "exp");
    std::optional<std::int64_t> iat = Seconds(claims, "iat");
    std::optional<std::int64_t> nbf = Seconds(claims, "nbf");
    if (!exp || !iat || (claims.contains("nbf") && !nbf))
        return fail(kUnparsable);
    if (*exp + options_.leewaySeconds <= now)
        return fail(kExpired);
    if (*iat > now + options_.leewaySeconds || (nbf && *nbf > now + options_.leewaySeconds))
        return fail(kNotYet);
    std::string subject = Text(claims, "sub");
    if (subject.empty() || subject.size() > kMaxSubjectBytes)
        return fail(kNoSubject);

    // The token carries the hash of the nonce; the request brings the nonce itself, so a
    // token caught on its way cannot be played again by someone who never knew the nonce.
    std::string hashedNonce = Text(claims, "nonce");
    if (provider->requireNonce || !rawNonce.empty()) {
        if (rawNonce.empty())
            return fail(kMissingNonce);
        if (hashedNonce.empty() || !ConstantTimeEquals(hashedNonce, Sha256Hex(rawNonce)))
            return fail(kWrongNonce);
        std::lock_guard lock(mutex_);
        for (auto it = usedNonces_.begin(); it != usedNonces_.end();)
            it = it->second + options_.leewaySeconds <= now ? usedNonces_.erase(it) : std::next(it);
        std::string key = provider->issuer + " " + hashedNonce;
        if (usedNonces_.count(key))
            return fail(kReplayedNonce);
        if (usedNonces_.size() >= kMaxUsedNonces)
            return fail(kReplayedNonce);
        usedNonces_[key] = *exp;
    }

    IdpIdentity identity;
    identity.providerId = providerId;
    identity.subject = subject;
    identity.email = Text(claims, "email");
    identity.development = provider->development;
    identity.emailVerified = !provider->development && Flag(claims, "email_verified");
    identity.displayName = Text(claims, "name");
    identity.firstName = Text(claims, "given_name");
    identity.lastName = Text(claims, "family_name");
    identity.photoUrl = Text(claims, "picture");
    identity.claims = claims;
    return identity;
}

}  // namespace vh::backend::auth
