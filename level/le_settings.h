#pragma once
// LE_Settings: fixed values of the level editor's model. defaultLevelSize is the smallest
// playfield of any level: columns -(13 / 2) to 13 / 2 and rows 0 to at least 13.

#include <cstdint>

namespace vh {

struct LE_Settings {
    static constexpr int32_t defaultLevelSize = 13;
};

}  // namespace vh
