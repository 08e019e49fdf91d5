#include "level/tag_helper.h"

namespace vh {

const std::array<std::string, 6> TagHelper::tags = {"Brick", "Metal", "Block",
                                                    "Block", "Ice",   "Spawner"};

const std::string& TagHelper::GetTagByID(int id) {
    static const std::string none;
    if (id < 0 || id >= static_cast<int>(tags.size())) return none;
    return tags[id];
}

}  // namespace vh
