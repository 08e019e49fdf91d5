#include "engine/core/random.h"

#include <chrono>

namespace vh {
namespace {

struct State {
    uint64_t s[4];
};

uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void Fill(State& st, uint64_t seed) {
    for (uint64_t& w : st.s)
        w = SplitMix(seed);
}

State& Gen() {
    static State st = [] {
        State s;
        Fill(s, static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        return s;
    }();
    return st;
}

uint64_t Rotl(uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// The generator of the choices outside the battle (menus, online), apart from the shared one.
State& AsideGen() {
    static State st = [] {
        State s;
        Fill(s, static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    0x5DEECE66Dull);
        return s;
    }();
    return st;
}

uint64_t NextOf(State& st) {
    uint64_t* s = st.s;
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

int RangeOf(State& st, int a, int b) {
    if (a >= b)
        return a;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(b) - a);
    // Rejection keeps every value equally likely whatever the span.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t r;
    do {
        r = NextOf(st);
    } while (r >= limit);
    return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(r % span));
}

}  // namespace

void Random::Seed(uint64_t seed) {
    Fill(Gen(), seed);
}

uint64_t Random::Next() {
    return NextOf(Gen());
}

int Random::Range(int a, int b) {
    return RangeOf(Gen(), a, b);
}

int Random::AsideRange(int a, int b) {
    return RangeOf(AsideGen(), a, b);
}

float Random::Value() {
    // 24 bits over 2^24 - 1 steps reach both 0 and 1 exactly.
    return static_cast<float>(Next() >> 40) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float a, float b) {
    float v = a + (b - a) * Value();
    // Rounding must not step outside the ends.
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace vh
