#pragma once
// LevelJson: a level's three stores as JSON, the exchange form of the varnhold-level tool:
//   {"cells":[{"x":..,"z":..,"categoryID":..,"itemID":..,"variationID":..},...],
//    "objectParameters":[{"x":..,"z":..,"values":[..]},...],
//    "additionalData":{"Ground":2}}
// Export sorts cells and parameters by x, then z. Import keeps the array order as the maps'
// enumeration order and refuses (with the reason) anything that is not that shape: no "cells"
// (the other two may be left out when empty), a key the format does not have, a missing or
// non-integer field, a number outside 32 bits, a key given twice in one object, a cell given
// twice; a syntax error is named with its line and column.

#include <string>
#include <string_view>

#include "level/level_folder.h"

namespace vh {

class LevelJson {
public:
    // The JSON text (two-space indented, ending in a line feed).
    static std::string Export(const LevelContents& level);
    // Parses `text` into `out`. Returns false with `error` set; `out` is then unchanged.
    static bool Import(std::string_view text, LevelContents& out, std::string& error);
};

}  // namespace vh
