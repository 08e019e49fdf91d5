#include "backend/auth/password_hasher.h"

#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "backend/auth/auth_crypto.h"

namespace vh::backend::auth {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// Stored hashes come from our own database, but a damaged row must not make one sign-in
// allocate gigabytes.
constexpr int kMaxLog2N = 20;
constexpr int kMaxR = 16;
constexpr int kMaxP = 4;

std::optional<std::string> Derive(std::string_view password, std::string_view salt,
                                  const ScryptParams& params) {
    std::uint64_t n = std::uint64_t(1) << params.log2N;
    std::uint64_t maxMem = 128ull * n * std::uint64_t(params.r) * std::uint64_t(params.p + 2) +
                           (std::uint64_t(1) << 20);
    std::string key(kKeyBytes, '\0');
    if (EVP_PBE_scrypt(password.data(), password.size(),
                       reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), n,
                       std::uint64_t(params.r), std::uint64_t(params.p), maxMem,
                       reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1) {
        return std::nullopt;
    }
    return key;
}

bool ParseInt(std::string_view text, int* out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

}  // namespace

std::string PasswordHasher::Hash(std::string_view password) const {
    std::string salt = RandomBytes(kSaltBytes);
    std::optional<std::string> key = Derive(password, salt, params_);
    if (!key)
        return "";  // only with absurd parameters; such a hash never verifies
    return "$scrypt$ln=" + std::to_string(params_.log2N) + ",r=" + std::to_string(params_.r) +
           ",p=" + std::to_string(params_.p) + "$" + Base64Encode(salt) + "$" + Base64Encode(*key);
}

bool PasswordHasher::Verify(std::string_view password, std::string_view stored) {
    // "", "scrypt", "ln=..,r=..,p=..", salt, hash
    std::vector<std::string_view> parts = Split(stored, '$');
    if (parts.size() != 5 || !parts[0].empty() || parts[1] != "scrypt")
        return false;
    std::vector<std::string_view> costs = Split(parts[2], ',');
    if (costs.size() != 3 || costs[0].substr(0, 3) != "ln=" || costs[1].substr(0, 2) != "r=" ||
        costs[2].substr(0, 2) != "p=") {
        return false;
    }
    ScryptParams params;
    if (!ParseInt(costs[0].substr(3), &params.log2N) || !ParseInt(costs[1].substr(2), &params.r) ||
        !ParseInt(costs[2].substr(2), &params.p)) {
        return false;
    }
    if (params.log2N < 1 || params.log2N > kMaxLog2N || params.r < 1 || params.r > kMaxR ||
        params.p < 1 || params.p > kMaxP) {
        return false;
    }
    std::optional<std::string> salt = Base64Decode(parts[3]);
    std::optional<std::string> expected = Base64Decode(parts[4]);
    if (!salt || !expected || expected->size() != kKeyBytes)
        return false;
    std::optional<std::string> key = Derive(password, *salt, params);
    return key && ConstantTimeEquals(*key, *expected);
}

}  // namespace vh::backend::auth
