#include "backend/auth/token_signer.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "backend/auth/auth_crypto.h"
#include "backend/auth/jwt.h"

namespace vh::backend::auth {
namespace {

std::string DeriveKeyId(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int size = i2d_PUBKEY(key, &der);
    if (size <= 0)
        return "";
    std::string id = Sha256Hex(std::string_view(reinterpret_cast<char*>(der), size)).substr(0, 40);
    OPENSSL_free(der);
    return id;
}

bool WriteKeyFile(const std::filesystem::path& file, const std::string& pem, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    temp += ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok =
        ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        *error = "cannot write " + file.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

TokenSigner::TokenSigner(EVP_PKEY* key, std::string keyId) : key_(key), keyId_(std::move(keyId)) {}

TokenSigner::~TokenSigner() {
    EVP_PKEY_free(key_);
}

namespace {

// A new 2048-bit RSA pair, or null when it cannot be made or `cancel` was set meanwhile: the
// search for its primes asks after every candidate whether to go on.
EVP_PKEY* NewRsaKey(const std::atomic<bool>* cancel) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048) == 1) {
        if (cancel) {
            EVP_PKEY_CTX_set_app_data(ctx, const_cast<std::atomic<bool>*>(cancel));
            EVP_PKEY_CTX_set_cb(ctx, [](EVP_PKEY_CTX* c) {
                return *static_cast<std::atomic<bool>*>(EVP_PKEY_CTX_get_app_data(c)) ? 0 : 1;
            });
        }
        if (EVP_PKEY_generate(ctx, &key) != 1) key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    return key;
}

}  // namespace

std::unique_ptr<TokenSigner> TokenSigner::LoadOrCreate(const std::filesystem::path& keyFile,
                                                       std::string* error,
                                                       const std::atomic<bool>* cancel) {
    std::string scratch;
    if (!error)
        error = &scratch;
    std::error_code ec;
    EVP_PKEY* key = nullptr;
    if (std::filesystem::exists(keyFile, ec)) {
        // Whoever made the file, it holds a secret: keep it to the owner.
        ::chmod(keyFile.c_str(), 0600);
        std::ifstream in(keyFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string pem = text.str();
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key) < 2048) {
            EVP_PKEY_free(key);
            *error = keyFile.string() + " holds no usable RSA signing key";
            return nullptr;
        }
    } else {
        key = NewRsaKey(cancel);
        if (!key) {
            *error = cancel && *cancel ? "the signing key was not made: the start was stopped"
                                       : "cannot create a signing key";
            return nullptr;
        }
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(size));
        BIO_free(bio);
        bool written = WriteKeyFile(keyFile, pem, error);
        OPENSSL_cleanse(pem.data(), pem.size());
        if (!written) {
            EVP_PKEY_free(key);
            return nullptr;
        }
    }
    std::string keyId = DeriveKeyId(key);
    return std::unique_ptr<TokenSigner>(new TokenSigner(key, std::move(keyId)));
}

std::string TokenSigner::Sign(const nlohmann::json& payload) const {
    nlohmann::json header = {{"alg", "RS256"}, {"kid", keyId_}, {"typ", "JWT"}};
    std::string input = Base64UrlEncode(header.dump()) + "." + Base64UrlEncode(payload.dump());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t size = 0;
    std::string signature;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) == 1) {
        signature.resize(size);
        if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(input.data()),
                           input.size()) == 1) {
            signature.resize(size);
        } else {
            signature.clear();
        }
    }
    EVP_MD_CTX_free(ctx);
    return input + "." + Base64UrlEncode(signature);
}

std::optional<nlohmann::json> TokenSigner::Verify(const std::string& token) const {
    std::optional<Jwt> jwt = DecodeJwt(token);
    // Only our own algorithm and key: "none" or an HMAC keyed with the public key never pass.
    if (!jwt || jwt->Kid() != keyId_ || !VerifyRs256(*jwt, key_))
        return std::nullopt;
    return std::move(jwt->payload);
}

nlohmann::json TokenSigner::PublicJwk() const {
    return RsaPublicJwk(key_, keyId_);
}

}  // namespace vh::backend::auth
