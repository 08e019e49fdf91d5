#include "engine/ui/selectable.h"

#include "engine/core/game_object.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"

namespace vh {

bool Selectable::IsInteractable() const {
    return interactable && isActiveAndEnabled() && CanvasGroup::EffectiveInteractable(gameObject());
}

void Selectable::OnPointerDown(PointerEventData&) { down_ = true; }
void Selectable::OnPointerUp(PointerEventData&) { down_ = false; }
void Selectable::OnPointerEnter(PointerEventData&) { inside_ = true; }
void Selectable::OnPointerExit(PointerEventData&) { inside_ = false; }

void Selectable::OnDisable() {
    inside_ = down_ = false;
    if (targetGraphic) targetGraphic->tint = Color::White();
}

Color Selectable::StateColor() const {
    if (!IsInteractable()) return disabledColor;
    if (down_ && inside_) return pressedColor;
    if (inside_) return highlightedColor;
    return normalColor;
}

void Selectable::LateUpdate() {
    if (targetGraphic) targetGraphic->tint = StateColor();
}

}  // namespace vh
