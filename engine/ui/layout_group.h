#pragma once
// Layout groups: place the children of an element in a row (HorizontalLayoutGroup) or a column
// (VerticalLayoutGroup), with padding and spacing, top-left first. A child's size along the
// group's axis is its preferred size (a LayoutElement's, a Text's measured size, or else its
// current size); with childForceExpand the spare room is shared out. Children that are inactive
// or have a LayoutElement with ignoreLayout keep their place.
//
// The UI system rebuilds every group each frame before events and drawing;
// LayoutRebuilder::ForceRebuildLayoutImmediate does it at once for one subtree.
// ContentSizeFitter makes an element as wide or tall as its content prefers.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class RectTransform;

class LayoutElement : public Component {
public:
    bool ignoreLayout = false;
    float preferredWidth = -1;   // -1: not set
    float preferredHeight = -1;
    float flexibleWidth = -1;
    float flexibleHeight = -1;
};

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
};

class LayoutGroup : public Component {
public:
    Padding padding;
    float spacing = 0;
    bool childControlWidth = false;   // set children's widths (else only position them)
    bool childControlHeight = false;
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;
    // Where the children sit inside the padding when they need less room: 0 start, 0.5
    // middle, 1 end, along each axis (x left to right, y top to bottom).
    Vec2 childAlignment{0, 0};

    virtual void Rebuild() = 0;
    // The size the children need, with padding and spacing, in the group's units.
    virtual Vec2 PreferredSize() const = 0;

protected:
    void Awake() override;
    // Lays out along x (horizontal) or y (vertical).
    void Arrange(bool horizontal);
    Vec2 Measure(bool horizontal) const;
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    void Rebuild() override { Arrange(true); }
    Vec2 PreferredSize() const override { return Measure(true); }
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    void Rebuild() override { Arrange(false); }
    Vec2 PreferredSize() const override { return Measure(false); }
};

class ContentSizeFitter : public Component {
public:
    bool fitWidth = false;
    bool fitHeight = false;
};

// The preferred size of an element: its LayoutElement's values, else a layout group's or a
// text's preferred size, else its current size.
Vec2 PreferredSizeOf(const RectTransform& rt);

class LayoutRebuilder {
public:
    // Rebuilds the layout groups in `root` and beneath it, innermost first.
    static void ForceRebuildLayoutImmediate(RectTransform& root);
};

}  // namespace vh
