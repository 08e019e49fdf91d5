#pragma once
// HoldButton: pressed for as long as a pointer holds it. It turns on when a pointer goes down
// on it or slides onto it while held, and off when that pointer lifts or slides off, so a
// finger moving from one button to the next switches between them without lifting. Each
// pointer counts on its own: the button stays on while any pointer still holds it, so a second
// finger passing over or lifting off does not release the first one's hold.

#include <vector>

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

private:
    void Hold(int pointerId);
    void Release(int pointerId);
    std::vector<int> holders_;  // pointers holding the button now
};

}  // namespace vh
