#pragma once
// LevelCell: the key of one grid cell. x is the column, z the row (0 = the bottom row); cell
// (x, z) is centred on world point (x, y, z), one world unit per cell. A small value type, copied
// freely and used as a map key; two cells are equal when both coordinates are.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/core/math.h"

namespace vh {

struct LevelCell {
    int32_t x = 0;
    int32_t z = 0;

    constexpr LevelCell() = default;
    constexpr LevelCell(int32_t x_, int32_t z_) : x(x_), z(z_) {}
    // The cell containing a world point: x and z rounded to the nearest integer, halves to even;
    // y is ignored.
    explicit LevelCell(Vec3 worldPoint)
        : x(RoundToInt(worldPoint.x)), z(RoundToInt(worldPoint.z)) {}

    static constexpr LevelCell zero() { return {0, 0}; }

    // The centre of the cell at height y.
    Vec3 getWorldPosition(float y) const {
        return {static_cast<float>(x), y, static_cast<float>(z)};
    }

    bool Equals(LevelCell cell) const { return x == cell.x && z == cell.z; }
    bool operator==(const LevelCell&) const = default;
};

struct LevelCellHash {
    size_t operator()(LevelCell c) const noexcept {
        uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(c.x)) << 32) |
                     static_cast<uint32_t>(c.z);
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        return static_cast<size_t>(k);
    }
};

}  // namespace vh

template <>
struct std::hash<vh::LevelCell> : vh::LevelCellHash {};
