#include "backend/auth/jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "backend/auth/auth_crypto.h"

namespace vh::backend::auth {
namespace {

std::string Field(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

std::string BigNumBytes(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1)
        return "";
    std::string bytes(std::size_t(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return bytes;
}

}  // namespace

std::string Jwt::Alg() const {
    return Field(header, "alg");
}

std::string Jwt::Kid() const {
    return Field(header, "kid");
}

void PkeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

std::optional<Jwt> DecodeJwt(std::string_view token, std::string* why) {
    if (token.size() > kMaxJwtBytes) {
        Fail(why, "the token is too long");
        return std::nullopt;
    }
    std::size_t first = token.find('.');
    std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        Fail(why, "the token is not three parts");
        return std::nullopt;
    }
    auto header = Base64UrlDecode(token.substr(0, first));
    auto payload = Base64UrlDecode(token.substr(first + 1, second - first - 1));
    auto signature = Base64UrlDecode(token.substr(second + 1));
    if (!header || !payload || !signature) {
        Fail(why, "a part of the token is not base64url");
        return std::nullopt;
    }
    Jwt jwt;
    jwt.header = nlohmann::json::parse(*header, nullptr, false);
    jwt.payload = nlohmann::json::parse(*payload, nullptr, false);
    if (!jwt.header.is_object() || !jwt.payload.is_object()) {
        Fail(why, "the token's header or payload is not a JSON object");
        return std::nullopt;
    }
    jwt.signingInput = std::string(token.substr(0, second));
    jwt.signature = std::move(*signature);
    return jwt;
}

bool VerifyRs256(const Jwt& jwt, EVP_PKEY* key) {
    if (!key || jwt.Alg() != "RS256" || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
        return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool good =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(jwt.signature.data()),
                         jwt.signature.size(),
                         reinterpret_cast<const unsigned char*>(jwt.signingInput.data()),
                         jwt.signingInput.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return good;
}

PublicKey RsaKeyFromJwk(const nlohmann::json& jwk, std::string* why) {
    if (!jwk.is_object() || Field(jwk, "kty") != "RSA") {
        Fail(why, "not an RSA key");
        return nullptr;
    }
    std::string use = Field(jwk, "use"), alg = Field(jwk, "alg");
    if ((!use.empty() && use != "sig") || (!alg.empty() && alg != "RS256")) {
        Fail(why, "a key for another use");
        return nullptr;
    }
    auto n = Base64UrlDecode(Field(jwk, "n"));
    auto e = Base64UrlDecode(Field(jwk, "e"));
    if (!n || !e || n->empty() || e->empty() || e->size() > 8) {
        Fail(why, "the key's numbers are not base64url");
        return nullptr;
    }
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), int(n->size()), nullptr);
    BIGNUM* be = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), int(e->size()), nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* key = nullptr;
    if (bn && be && build && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, bn) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, be) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(build)) != nullptr) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
            EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
    }
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(bn);
    BN_free(be);
    if (!key || EVP_PKEY_get_bits(key) < 2048) {
        EVP_PKEY_free(key);
        Fail(why, "not a usable RSA key");
        return nullptr;
    }
    return PublicKey(key, PkeyFree{});
}

nlohmann::json RsaPublicJwk(EVP_PKEY* key, const std::string& kid) {
    return {{"kty", "RSA"},
            {"use", "sig"},
            {"alg", "RS256"},
            {"kid", kid},
            {"n", Base64UrlEncode(BigNumBytes(key, OSSL_PKEY_PARAM_RSA_N))},
            {"e", Base64UrlEncode(BigNumBytes(key, OSSL_PKEY_PARAM_RSA_E))}};
}

}  // namespace vh::backend::auth
