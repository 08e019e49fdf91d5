#pragma once
// Compact JSON Web Tokens as the accounts service reads them: the three base64url parts, the
// header and payload as JSON objects, and RS256 signatures checked against an RSA public key,
// which may come from a JSON Web Key (RFC 7517) published by an identity provider.
// Only RS256 is spoken: "none" and the HMAC algorithms are refused wherever a token is checked,
// so a public key can never be used as an HMAC secret.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;

namespace vh::backend::auth {

// Tokens longer than this are refused before anything is decoded.
inline constexpr std::size_t kMaxJwtBytes = 8192;

struct Jwt {
    nlohmann::json header;   // an object
    nlohmann::json payload;  // an object
    std::string signingInput;  // "header.payload" as sent
    std::string signature;     // raw bytes
    std::string Alg() const;
    std::string Kid() const;
};

// The parts of `token`, or nullopt (with `why` set) when it is not three canonical base64url
// parts whose first two are JSON objects. Nothing is verified here.
std::optional<Jwt> DecodeJwt(std::string_view token, std::string* why = nullptr);

// True when the header says RS256 and the signature over the signing input is `key`'s.
bool VerifyRs256(const Jwt& jwt, EVP_PKEY* key);

struct PkeyFree {
    void operator()(EVP_PKEY* key) const;
};
using PublicKey = std::shared_ptr<EVP_PKEY>;

// The RSA public key of a JWK {"kty":"RSA","n":..,"e":..}; a key that says it is for another
// use or algorithm, or is shorter than 2048 bits, is refused (nullptr, `why` set).
PublicKey RsaKeyFromJwk(const nlohmann::json& jwk, std::string* why = nullptr);

// The public half of `key` as a JWK with the given key id, for a provider's key set.
nlohmann::json RsaPublicJwk(EVP_PKEY* key, const std::string& kid);

}  // namespace vh::backend::auth
