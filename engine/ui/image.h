#pragma once
// Image: a picture or a plain colour over the element's rectangle. Filled images draw only a
// part: horizontally or vertically from an edge, or radially (a clock sweep from the top), by
// `fillAmount` 0..1. The whole rectangle still catches hits.

#include <memory>

#include "engine/ui/graphic.h"
#include "engine/ui/ui_texture.h"

namespace vh {

class Image : public Graphic {
public:
    enum class Type { Simple, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial: 0 bottom, 1 right,
    // 2 top, 3 left.
    std::shared_ptr<const UITexture> sprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    bool preserveAspect = false;

    void Paint(UIDrawList& list, float alpha) const override;
};

}  // namespace vh
