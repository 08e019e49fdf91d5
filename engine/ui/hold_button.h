#pragma once
// HoldButton: pressed for as long as a pointer holds it. It turns on when a pointer goes down
// on it or slides onto it while held, and off when that pointer lifts or slides off, so a
// finger moving from one button to the next switches between them without lifting.

#include "engine/ui/selectable.h"

namespace vh {

class HoldButton : public Selectable {
public:
    bool isPressed = false;

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;

protected:
    void OnDisable() override;
};

}  // namespace vh
