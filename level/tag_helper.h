#pragma once
// TagHelper: the object tag every template of a category carries, indexed by category (Brick 0
// to Enemy 5). Forest and water share "Block", so a tag alone cannot tell them apart.

#include <array>
#include <string>

namespace vh {

class TagHelper {
public:
    static const std::array<std::string, 6> tags;

    // tags[id]; callers pass a category 0 to 5. Any other id gives "" rather than reading past
    // the table.
    static const std::string& GetTagByID(int id);
};

}  // namespace vh
