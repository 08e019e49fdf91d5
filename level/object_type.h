#pragma once
// ObjectType: the object categories of the level model. `categoryID` of a record holds these
// values and indexes the catalogue's groups. LevelDataManager::ObjectType names the same type.

#include <cstdint>

namespace vh {

enum class ObjectType : int32_t {
    Brick = 0,  // breakable in parts, has shape variations
    Metal = 1,
    Forest = 2,
    Water = 3,
    Ice = 4,
    Enemy = 5,  // enemy spawn point, carries editable parameters
    None = 6,   // no object; never stored in a level
};

// The category with this number (identity; numbers outside 0..6 are passed through unchecked).
constexpr ObjectType getObjectType(int32_t categoryID) { return static_cast<ObjectType>(categoryID); }

// Number of categories that can be stored in a level (Brick to Enemy).
inline constexpr int32_t kStoredCategoryCount = 6;

}  // namespace vh
