#include "engine/ui/hold_button.h"

namespace vh {

void HoldButton::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    isPressed = IsInteractable();
}

void HoldButton::OnPointerUp(PointerEventData& e) {
    Selectable::OnPointerUp(e);
    isPressed = false;
}

void HoldButton::OnPointerEnter(PointerEventData& e) {
    Selectable::OnPointerEnter(e);
    if (e.pressed) isPressed = IsInteractable();
}

void HoldButton::OnPointerExit(PointerEventData& e) {
    Selectable::OnPointerExit(e);
    isPressed = false;
}

void HoldButton::OnDisable() {
    Selectable::OnDisable();
    isPressed = false;
}

}  // namespace vh
