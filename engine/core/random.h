#pragma once
// Random: the one shared pseudo-random generator of the game (xoshiro256**). Seed it in tests
// to replay a sequence; the sequence for a seed is the same on every platform. Not for
// secrets: tokens and nonces use the cryptographic source. Main thread only.

#include <cstdint>

namespace vh {

class Random {
  public:
    // Restarts the sequence; the generator starts from a seed taken from the clock.
    static void Seed(uint64_t seed);
    // A whole number in [a, b): b is never returned. When a >= b the result is a.
    static int Range(int a, int b);
    // A number in [a, b]: both ends can come up. Works with a > b too (the result lies
    // between them).
    static float Range(float a, float b);
    // A number in [0, 1].
    static float Value();
    // 64 random bits.
    static uint64_t Next();
    // A whole number in [a, b) from a generator of its own, for choices that must leave the
    // shared sequence alone (menus, online requests): a battle seeded for a replay then draws
    // the same numbers whatever the menus and the network do meanwhile.
    static int AsideRange(int a, int b);
};

}  // namespace vh
