#pragma once
// CanvasGroup: opacity and input flags for an element and everything beneath it. Nested groups
// combine: opacities multiply, and an element is interactable or blocks pointer hits only when
// every group above it (up to one that ignores its parents) says so. A group at opacity 0 that
// blocks raycasts still catches touches; that is how a hidden-but-blocking panel works.

#include "engine/core/component.h"

namespace vh {

class GameObject;

class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // The combined values for `object` from every enabled group on it and above it.
    static float EffectiveAlpha(const GameObject& object);
    static bool EffectiveInteractable(const GameObject& object);
    static bool EffectiveBlocksRaycasts(const GameObject& object);
};

}  // namespace vh
