/*
 * Gives a graphic the rectangle it draws over and is hit in, adding a RectTransform on Awake when
 * none exists.
 */
#include "engine/ui/graphic.h"

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace vh {

void Graphic::Awake() {
    if (!gameObject().GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

// Needs the RectTransform that Awake ensures.
RectTransform& Graphic::rectTransform() const { return *gameObject().GetComponent<RectTransform>(); }

bool Graphic::HitTest(Vec2 screenPoint) const { return rectTransform().ContainsScreenPoint(screenPoint); }

}  // namespace vh
