#pragma once
// Small cryptographic helpers of the accounts service, all on OpenSSL: the CSPRNG, SHA-256,
// base64url without padding (the JWT alphabet) and a comparison whose time does not depend on
// where two secrets differ.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vh::backend::auth {

// `count` bytes from the CSPRNG. Aborts the process when the generator fails: handing out a
// predictable token would be worse than stopping.
std::string RandomBytes(std::size_t count);

// A random token of `byteCount` CSPRNG bytes written in base64url.
std::string RandomToken(std::size_t byteCount);

// `length` characters drawn uniformly from [A-Za-z0-9] (account ids).
std::string RandomAlphanumeric(std::size_t length);

// The raw 32-byte SHA-256 digest, and the same written as lower-case hex.
std::string Sha256(std::string_view data);
std::string Sha256Hex(std::string_view data);

// Base64 with the URL alphabet and no padding.
std::string Base64UrlEncode(std::string_view data);
// Nullopt unless `text` is canonical unpadded base64url.
std::optional<std::string> Base64UrlDecode(std::string_view text);

// Standard base64 with padding (MIME, stored hashes).
std::string Base64Encode(std::string_view data);
std::optional<std::string> Base64Decode(std::string_view text);

// True when both strings are equal; the time taken depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace vh::backend::auth
