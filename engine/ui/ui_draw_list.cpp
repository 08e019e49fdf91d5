#include "engine/ui/ui_draw_list.h"

namespace vh {

UIDrawItem& UIDrawList::AddQuad(const UIRect& r, Color color, std::shared_ptr<const UITexture> texture,
                                UIRect uv) {
    UIDrawItem item;
    item.color = color;
    item.texture = std::move(texture);
    // uv.min is the top-left of the texture area; screen y goes up, texture v goes down.
    UIVertex bl{{r.min.x, r.min.y}, {uv.min.x, uv.max.y}};
    UIVertex br{{r.max.x, r.min.y}, {uv.max.x, uv.max.y}};
    UIVertex tr{{r.max.x, r.max.y}, {uv.max.x, uv.min.y}};
    UIVertex tl{{r.min.x, r.max.y}, {uv.min.x, uv.min.y}};
    item.vertices = {bl, br, tr, bl, tr, tl};
    items_.push_back(std::move(item));
    return items_.back();
}

}  // namespace vh
