#pragma once
// RectTransform: the rectangle of a UI element, placed relative to its parent's rectangle.
//
// The anchors (anchorMin, anchorMax, fractions of the parent's rectangle) mark a reference area
// in the parent; the element's size is that area's size plus sizeDelta, and its pivot (a
// fraction of its own rectangle) sits at the point of the area at the pivot fraction, moved by
// anchoredPosition. Units are the canvas's reference pixels; the canvas scales them to screen
// pixels. Scale comes from the object's Transform local scale (x and y), and multiplies down the
// hierarchy. UI elements do not rotate.
//
// World positions are screen pixels, origin bottom-left, y up. They are derived on demand from
// the chain of parents, so a change is seen at once.

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/ui_rect.h"

namespace vh {

class Canvas;

class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition;
    Vec2 sizeDelta{100, 100};

    // Sets both anchors (a point anchor) or stretches over the parent (0,0)-(1,1).
    void SetAnchors(Vec2 min, Vec2 max) { anchorMin = min; anchorMax = max; }
    void SetAnchor(Vec2 point) { anchorMin = anchorMax = point; }
    void StretchToParent() {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        sizeDelta = {0, 0};
        anchoredPosition = {0, 0};
    }
    // The size along an axis, the way sizeDelta is meant when the anchors meet.
    void SetSize(Vec2 size);

    Vec2 localScale2() const;
    void SetLocalScale2(Vec2 s);

    // The parent element's RectTransform, or nullptr at a canvas root.
    RectTransform* parentRect() const;
    Canvas* canvas() const;

    // This element's rectangle in its own units, relative to its pivot.
    UIRect rect() const;
    // Where the pivot is on screen, in pixels, and the total scale from own units to pixels.
    Vec2 position() const;
    Vec2 worldScale() const;
    // Moves the element so that its pivot is at `screenPoint` (changes anchoredPosition).
    void SetPosition(Vec2 screenPoint);
    // The element's rectangle on screen, in pixels.
    UIRect worldRect() const;
    // The screen point converted into this element's local units relative to its pivot.
    Vec2 ScreenToLocal(Vec2 screenPoint) const;
    bool ContainsScreenPoint(Vec2 screenPoint) const { return worldRect().Contains(screenPoint); }

    // The size the anchors and sizeDelta give inside the parent.
    Vec2 size() const;

    // While one of these lives, every element's frame is computed once and reused: for passes
    // that only read rectangles (painting, hit tests). Nothing may move an element meanwhile.
    class FrozenFrames {
    public:
        FrozenFrames();
        ~FrozenFrames();
        FrozenFrames(const FrozenFrames&) = delete;
        FrozenFrames& operator=(const FrozenFrames&) = delete;
    };

    // Everything about where the element is, computed in one walk up the parents.
    struct Frame {
        UIRect rect;      // own units, relative to the pivot
        Vec2 position;  // the pivot on screen
        Vec2 scale;     // own units to pixels
    };
    Frame ComputeFrame() const;

private:
    friend class Canvas;
    Frame Compute() const;
    // The Canvas on this same object, if any (a canvas root); set by the canvas itself.
    Canvas* rootCanvas_ = nullptr;
    mutable Frame cached_;
    mutable uint64_t cachedStamp_ = 0;
};

}  // namespace vh
