#pragma once
// Graphic: a UI element that draws something (an image, a text) and may catch pointer hits.
// It draws over its RectTransform's rectangle with `color` times the opacity of the canvas
// groups above it. Hits: only when `raycastTarget`, active and enabled, inside the rectangle,
// inside every mask above it, and when every canvas group above it blocks raycasts.

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/color.h"

namespace vh {

class RectTransform;
class UIDrawList;
struct UIRect;

class Graphic : public Component {
public:
    Color color = Color::White();
    // A state tint that a control (button states) multiplies in, leaving `color` to the game.
    Color tint = Color::White();
    bool raycastTarget = true;

    // color x tint x the group opacity.
    Color PaintColor(float alpha) const {
        Color c = color * tint;
        c.a *= alpha;
        return c;
    }

    RectTransform& rectTransform() const;
    // Adds this element's polygons to `list`; `alpha` is the combined group opacity.
    virtual void Paint(UIDrawList& list, float alpha) const = 0;
    // Whether a screen point hits this graphic (its rectangle by default).
    virtual bool HitTest(Vec2 screenPoint) const;

protected:
    void Awake() override;
};

}  // namespace vh
