#pragma once
// Canvas: the root of a screen-space UI tree. It covers the whole window and scales its
// reference resolution to the window: the scale is a blend, in powers of two, between the
// width ratio and the height ratio (matchWidthOrHeight 0 follows the width, 1 the height).
// Canvases draw in sortingOrder (higher on top; equal orders in creation order). The object
// needs a RectTransform, which AddCanvas sets up.

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class GameObject;
class RectTransform;
class Scene;

class Canvas : public Component {
public:
    Vec2 referenceResolution{1280, 720};
    float matchWidthOrHeight = 0.5f;
    // Scales so the whole reference area fits the window (the smaller of the two ratios),
    // instead of blending them: menus then stay whole from a phone held upright to a 4K screen.
    bool fitInside = false;
    int sortingOrder = 0;

    // Window size in pixels, as the scene's UI system knows it.
    Vec2 screenSize() const;
    // Reference pixels to screen pixels.
    float scaleFactor() const;
    RectTransform& rectTransform() const;

    // A new root object with a RectTransform and a Canvas.
    static Canvas* Create(Scene& scene, const std::string& name, int sortingOrder = 0);

    // Creation order, for canvases of equal sortingOrder.
    uint64_t serial() const { return serial_; }

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    void OnDestroy() override;

private:
    float ComputeScale(Vec2 screen) const;
    uint64_t serial_ = 0;
    RectTransform* rect_ = nullptr;
    // The last scale worked out, and what it was worked out from.
    mutable Vec2 scaledFor_{-1, -1};
    mutable Vec2 scaledReference_;
    mutable float scaledMatch_ = -1;
    mutable bool scaledFit_ = false;
    mutable float scale_ = 1;
};

}  // namespace vh
