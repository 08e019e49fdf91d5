#include "level/block_variations.h"

#include <algorithm>

#include "engine/core/game_object.h"

namespace vh {

bool BlockVariations::BlockVariation::Shows(int32_t part) const {
    return activeParts.empty() ||
           std::find(activeParts.begin(), activeParts.end(), part) != activeParts.end();
}

void BlockVariations::SetVariation(int32_t variationID) {
    if (!IsValid(variationID)) return;
    currentVariationID = variationID;
    const BlockVariation& v = variations[variationID];
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] != nullptr) parts[i]->SetActive(v.Shows(static_cast<int32_t>(i)));
    }
}

int32_t BlockVariations::Change() {
    if (variations.empty()) return 0;
    int32_t next = currentVariationID + 1;
    if (next >= static_cast<int32_t>(variations.size())) next = 0;
    SetVariation(next);
    return currentVariationID;
}

}  // namespace vh
