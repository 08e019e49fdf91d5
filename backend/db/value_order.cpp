#include "backend/db/value_order.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vh::backend {
namespace {

// Decodes one UTF-8 sequence at `i`; invalid bytes decode as themselves so that any byte string
// still has a stable order.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80            ? 0
                : (c & 0xe0) == 0xc0 ? 1
                : (c & 0xf0) == 0xe0 ? 2
                : (c & 0xf8) == 0xf0 ? 3
                                     : -1;
    if (extra <= 0 || i + extra >= s.size()) {
        ++i;
        return c;
    }
    uint32_t cp = c & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xc0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3f);
    }
    i += extra + 1;
    return cp;
}

// The first UTF-16 unit of a code point: astral characters start with a high surrogate.
uint32_t LeadUnit(uint32_t cp) { return cp < 0x10000 ? cp : 0xd800 + ((cp - 0x10000) >> 10); }
uint32_t TrailUnit(uint32_t cp) { return 0xdc00 + ((cp - 0x10000) & 0x3ff); }

int TypeRank(const nlohmann::json* v) {
    if (v == nullptr || v->is_null()) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 2 : 1;
    if (v->is_number()) return 3;
    if (v->is_string()) return 4;
    return 5;
}

}  // namespace

int CompareStrings(std::string_view a, std::string_view b) {
    // Most strings differ first at an ASCII byte, or one is the other's start: the bytes decide
    // there as the decoding would (the bytes before decode alike in both strings, and no
    // sequence reaches over an ASCII byte), so the decoding is needed only elsewhere.
    size_t n = std::min(a.size(), b.size());
    size_t same = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<long>(n), b.begin()).first -
                                      a.begin());
    if (same < n) {
        unsigned char ca = static_cast<unsigned char>(a[same]), cb = static_cast<unsigned char>(b[same]);
        if (ca < 0x80 && cb < 0x80) return ca < cb ? -1 : 1;
    } else {
        // One is the other's start; a sequence cut short at the shorter one's end would decode
        // otherwise, so its last bytes must be ASCII.
        bool asciiEnd = true;
        for (size_t k = n >= 3 ? n - 3 : 0; k < n; ++k) asciiEnd = asciiEnd && static_cast<unsigned char>(a[k]) < 0x80;
        if (asciiEnd) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        uint32_t ca = NextCodePoint(a, i);
        uint32_t cb = NextCodePoint(b, j);
        if (ca == cb) continue;
        uint32_t ua = LeadUnit(ca), ub = LeadUnit(cb);
        if (ua != ub) return ua < ub ? -1 : 1;
        // Same high surrogate: both are astral.
        return TrailUnit(ca) < TrailUnit(cb) ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<int> KeyAsInteger(std::string_view key) {
    if (key.empty() || key.size() > 11) return std::nullopt;
    size_t start = key[0] == '-' ? 1 : 0;
    if (start == key.size()) return std::nullopt;
    if (key[start] == '0' && (key.size() > start + 1 || start == 1)) return std::nullopt;
    for (size_t i = start; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return std::nullopt;
    }
    int64_t value = 0;
    auto result = std::from_chars(key.data(), key.data() + key.size(), value);
    if (result.ec != std::errc() || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

int CompareKeys(std::string_view a, std::string_view b) {
    auto ia = KeyAsInteger(a);
    auto ib = KeyAsInteger(b);
    if (ia && ib) return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    if (ia) return -1;
    if (ib) return 1;
    return CompareStrings(a, b);
}

int CompareValues(const nlohmann::json* a, const nlohmann::json* b) {
    int ra = TypeRank(a), rb = TypeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 3) {
        double da = a->get<double>(), db = b->get<double>();
        return da < db ? -1 : da > db ? 1 : 0;
    }
    if (ra == 4) return CompareStrings(a->get_ref<const std::string&>(), b->get_ref<const std::string&>());
    return 0;
}

}  // namespace vh::backend
