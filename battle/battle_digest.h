#pragma once
// BattleDigest: a running 64-bit hash (FNV-1a) of a battle's state: the tanks (pose, lives,
// level), the bullets in flight, the blocks and the parts left of each brick, the base, the
// score and the state of the battle. Positions are taken to a tenth of a millimetre so the hash
// reads what a player would see, not the last bits of a float. Objects are visited in the
// scene's creation order, so the same battle always hashes the same.

#include <cstdint>
#include <string>

namespace vh {

class Scene;

class BattleDigest {
  public:
    // Folds the scene's battle state at `step` into the hash.
    void Add(const Scene& scene, int64_t step);
    uint64_t value() const { return hash_; }
    std::string hex() const;

  private:
    void Mix(const void* data, size_t size);
    void Int(int64_t v) { Mix(&v, sizeof v); }
    void Pos(float v);
    uint64_t hash_ = 1469598103934665603ull;
};

}  // namespace vh
