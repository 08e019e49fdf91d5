#pragma once
// ObjectData: the record of one occupied cell: which catalogue group (`categoryID`, one of the
// ObjectType values), which item in that group (`itemID`) and which brick shape (`variationID`,
// an index into the placed brick's variations; 0 and ignored for objects without shapes).
//
// Records are shared: the cell map holds them through shared pointers, so the editor that placed
// an object and the map see the same record (a variation change made through one shows in both).

#include <cstdint>
#include <memory>

namespace vh {

struct ObjectData {
    int32_t categoryID = 0;
    int32_t itemID = 0;
    int32_t variationID = 0;

    ObjectData() = default;
    ObjectData(int32_t category, int32_t item) : categoryID(category), itemID(item) {}
    ObjectData(int32_t category, int32_t item, int32_t variation)
        : categoryID(category), itemID(item), variationID(variation) {}

    void UpdateVariation(int32_t variation) { variationID = variation; }
    bool operator==(const ObjectData&) const = default;
};

using ObjectDataPtr = std::shared_ptr<ObjectData>;

}  // namespace vh
