/*
 * Tracks which pointers hold the button and sets isPressed from them: a press or a pressed
 * slide-in adds an id, a lift or slide-out removes it, and disabling empties the list.
 */
#include "engine/ui/hold_button.h"

#include <algorithm>

namespace vh {

void HoldButton::Hold(int pointerId) {
    if (!IsInteractable()) return;
    if (std::find(holders_.begin(), holders_.end(), pointerId) == holders_.end()) holders_.push_back(pointerId);
    isPressed = true;
}

void HoldButton::Release(int pointerId) {
    // Not gated by IsInteractable, so a button made non-interactable in mid-hold still lets go.
    std::erase(holders_, pointerId);
    // Game code may also clear isPressed itself; the held state follows the pointers left.
    isPressed = !holders_.empty();
}

void HoldButton::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    Hold(e.pointerId);
}

void HoldButton::OnPointerUp(PointerEventData& e) {
    Selectable::OnPointerUp(e);
    Release(e.pointerId);
}

void HoldButton::OnPointerEnter(PointerEventData& e) {
    Selectable::OnPointerEnter(e);
    if (e.pressed) Hold(e.pointerId);
}

void HoldButton::OnPointerExit(PointerEventData& e) {
    Selectable::OnPointerExit(e);
    Release(e.pointerId);
}

void HoldButton::OnDisable() {
    Selectable::OnDisable();
    holders_.clear();
    isPressed = false;
}

}  // namespace vh
