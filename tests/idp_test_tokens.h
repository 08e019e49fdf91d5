#pragma once
// ID tokens as an outside identity provider makes them, for the tests of signInWithIdp: an RSA
// key pair with a key id, its JWKS document, and compact JWTs signed with it, or deliberately
// not (another key, HMAC with the public key, "none", broken parts).

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "backend/auth/auth_crypto.h"
#include "backend/auth/jwt.h"

namespace vh::test {

class TestIdpKey {
  public:
    explicit TestIdpKey(std::string kid) : kid_(std::move(kid)), key_(EVP_RSA_gen(2048)) {}
    ~TestIdpKey() { EVP_PKEY_free(key_); }
    TestIdpKey(const TestIdpKey&) = delete;
    TestIdpKey& operator=(const TestIdpKey&) = delete;

    const std::string& kid() const { return kid_; }
    nlohmann::json Jwk() const { return backend::auth::RsaPublicJwk(key_, kid_); }

    // header.payload.signature, RS256 with this key; `kid` names the key in the header.
    std::string Sign(const nlohmann::json& payload, const std::string& kid = "") const {
        nlohmann::json header = {{"alg", "RS256"}, {"kid", kid.empty() ? kid_ : kid}, {"typ", "JWT"}};
        return SignRaw(header.dump(), payload.dump());
    }
    std::string SignRaw(const std::string& header, const std::string& payload) const {
        using backend::auth::Base64UrlEncode;
        std::string input = Base64UrlEncode(header) + "." + Base64UrlEncode(payload);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t size = 0;
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_);
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size());
        std::string sig(size, '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size());
        EVP_MD_CTX_free(ctx);
        return input + "." + Base64UrlEncode(sig.substr(0, size));
    }
    // HS256 keyed with this key's public PEM: the old trick against verifiers that take the
    // algorithm from the token.
    std::string SignHs256WithPublicKey(const nlohmann::json& payload) const {
        using backend::auth::Base64UrlEncode;
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, size_t(n));
        BIO_free(bio);
        nlohmann::json header = {{"alg", "HS256"}, {"kid", kid_}, {"typ", "JWT"}};
        std::string input = Base64UrlEncode(header.dump()) + "." + Base64UrlEncode(payload.dump());
        unsigned char mac[32];
        unsigned int len = 0;
        HMAC(EVP_sha256(), pem.data(), int(pem.size()),
             reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
        return input + "." + Base64UrlEncode(std::string(reinterpret_cast<char*>(mac), len));
    }

  private:
    std::string kid_;
    EVP_PKEY* key_;
};

inline nlohmann::json Jwks(std::initializer_list<const TestIdpKey*> keys) {
    nlohmann::json doc = {{"keys", nlohmann::json::array()}};
    for (const TestIdpKey* k : keys)
        doc["keys"].push_back(k->Jwk());
    return doc;
}

inline std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The claims of a good token of `issuer` for `audience`, valid for an hour from now.
inline nlohmann::json IdTokenClaims(const std::string& issuer, const std::string& audience,
                                    const std::string& subject, const std::string& email) {
    std::int64_t now = NowSeconds();
    return {{"iss", issuer},   {"aud", audience}, {"sub", subject},  {"email", email},
            {"email_verified", true}, {"name", "Ada Tester"}, {"iat", now}, {"exp", now + 3600}};
}

}  // namespace vh::test
