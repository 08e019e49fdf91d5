#pragma once
// UIDrawList: what one frame of UI looks like, as a list of coloured, optionally textured
// polygons in screen pixels, in drawing order (later on top). The UI system fills it; a back
// end (OpenGL, or nothing in headless tests) draws it.

#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/color.h"
#include "engine/ui/ui_rect.h"
#include "engine/ui/ui_texture.h"

namespace vh {

struct UIVertex {
    Vec2 position;  // screen pixels
    Vec2 uv;        // texture coordinates, (0,0) top-left of the texture
};

struct UIDrawItem {
    std::vector<UIVertex> vertices;  // a triangle list
    Color color;                     // multiplies the texture (white when none)
    std::shared_ptr<const UITexture> texture;
    UIRect clip;          // only pixels inside are drawn
    bool clipped = false;
    const void* source = nullptr;  // the Graphic that made it, for tests
};

class UIDrawList {
public:
    void Clear() { items_.clear(); }
    std::vector<UIDrawItem>& items() { return items_; }
    const std::vector<UIDrawItem>& items() const { return items_; }

    // A quad covering `rect`, with uv from `uv` (min = top-left corner of the texture area).
    UIDrawItem& AddQuad(const UIRect& rect, Color color, std::shared_ptr<const UITexture> texture,
                        UIRect uv = {{0, 0}, {1, 1}});

private:
    std::vector<UIDrawItem> items_;
};

}  // namespace vh
