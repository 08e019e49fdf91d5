#pragma once
// TokenSigner holds the service's RSA key pair and makes and checks RS256 JSON Web Tokens.
// The key pair is created on first start and kept in one PEM file (mode 0600); the key id
// ("kid" in the token header) is derived from the public key. The private key is never logged.
// Signing and checking may run on several threads at once.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;

namespace vh::backend::auth {

class TokenSigner {
  public:
    // Loads the key from `keyFile`, or creates a 2048-bit pair and writes it there when the file
    // does not exist. Nullptr with `error` set when the file exists but holds no usable key (a
    // broken key is reported, not silently replaced) or cannot be written, or when `cancel`
    // (not owned) is set while a new pair is being made: nothing is written then.
    static std::unique_ptr<TokenSigner> LoadOrCreate(const std::filesystem::path& keyFile,
                                                     std::string* error,
                                                     const std::atomic<bool>* cancel = nullptr);
    ~TokenSigner();

    const std::string& KeyId() const { return keyId_; }

    // header.payload.signature with {"alg":"RS256","kid":..,"typ":"JWT"}.
    std::string Sign(const nlohmann::json& payload) const;

    // The payload of `token` when it is a compact JWT signed by this key with RS256 (any other
    // algorithm or key id is refused). Claims are not checked here.
    std::optional<nlohmann::json> Verify(const std::string& token) const;

    // The public key as a JSON Web Key, for a published key set.
    nlohmann::json PublicJwk() const;

  private:
    TokenSigner(EVP_PKEY* key, std::string keyId);
    EVP_PKEY* key_;
    std::string keyId_;
};

}  // namespace vh::backend::auth
