/*
 * Provides random strings, SHA-256 digests, base64 in two alphabets and a secret comparison, with
 * OpenSSL doing the cryptography. Both base64 flavours share the Encode and Decode pair in the
 * unnamed namespace; the public wrappers pick the alphabet and settle the padding. RandomToken
 * feeds RandomBytes through that encoder. The functions keep no state between calls, and raw bytes
 * travel in std::string, so they may hold NUL bytes.
 */
#include "backend/auth/auth_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace vh::backend::auth {

std::string RandomBytes(std::size_t count) {
    std::string out(count, '\0');
    // The size reaches OpenSSL as an int, so count has to fit in one; zero skips the generator and
    // gives an empty string.
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        std::fputs("fatal: the system random generator failed\n", stderr);
        std::abort();
    }
    return out;
}

std::string RandomToken(std::size_t byteCount) {
    return Base64UrlEncode(RandomBytes(byteCount));
}

std::string RandomAlphanumeric(std::size_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        // About 3% of the bytes are dropped (8 of 256), so one batch may fall short and the outer
        // loop draws another.
        for (unsigned char byte : RandomBytes(length)) {
            // 62 * 4 = 248: dropping bytes from 248 up keeps every character equally likely.
            if (byte < 248 && out.size() < length)
                out.push_back(kAlphabet[byte % 62]);
        }
    }
    return out;
}

std::string Sha256(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Sha256Hex(std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digest = Sha256(data);
    std::string out;
    out.reserve(digest.size() * 2);
    // The loop variable has to be unsigned: a negative char would index before kHex. 0xAF gives
    // indexes 10 and 15, "af".
    for (unsigned char c : digest) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(std::string_view data, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = (std::uint8_t(data[i]) << 16) | (std::uint8_t(data[i + 1]) << 8) |
                          std::uint8_t(data[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        // One or two bytes are left, placed at the top of the 24-bit group. The single byte 0x4D
        // gives indexes 19 and 16, "TQ", then "==" when padded.
        std::uint32_t v = std::uint8_t(data[i]) << 16;
        if (rest == 2)
            v |= std::uint8_t(data[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (rest == 2)
            out.push_back(alphabet[(v >> 6) & 63]);
        if (pad)
            out.append(rest == 2 ? "=" : "==");
    }
    return out;
}

int Value(char c, const char* alphabet) {
    // Stopping at 64 keeps the array's closing NUL out, so a NUL in the text is refused.
    for (int i = 0; i < 64; ++i) {
        if (alphabet[i] == c)
            return i;
    }
    return -1;
}

std::optional<std::string> Decode(std::string_view text, const char* alphabet) {
    // A lone last character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = Value(c, alphabet);
        if (v < 0)
            return std::nullopt;
        // Old bits fall off the top of the unsigned buffer; at most 12 are still needed. "TQ"
        // makes 1232, and 1232 >> 4 is the byte 77.
        buffer = (buffer << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    // Leftover bits must be zero, so that every byte string has exactly one spelling.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

}  // namespace

std::string Base64UrlEncode(std::string_view data) {
    return Encode(data, kUrl, false);
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
    return Decode(text, kUrl);
}

std::string Base64Encode(std::string_view data) {
    return Encode(data, kStandard, true);
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Padding has to fill the last group of four. At most two '=' are cut; a further one is not in
    // the alphabet, so Decode refuses it.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    return Decode(text.substr(0, text.size() - pad), kStandard);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    // CRYPTO_memcmp reads the same number of bytes from both sides, hence the size test first.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vh::backend::auth
