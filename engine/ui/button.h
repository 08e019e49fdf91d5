#pragma once
// Button: runs onClick when a press and release land on it, while it is interactable.

#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace vh {

class Button : public Selectable, public IPointerClickHandler {
public:
    UIEvent<> onClick;

    void OnPointerClick(PointerEventData& e) override;
    // What a click does, without a pointer (scripts, keyboard).
    void Press();
};

}  // namespace vh
