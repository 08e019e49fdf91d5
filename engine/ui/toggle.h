#pragma once
// Toggle: an on/off switch. A click flips it; `graphic` (the check mark) is shown only while it
// is on.

#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace vh {

class Toggle : public Selectable, public IPointerClickHandler {
public:
    Graphic* graphic = nullptr;
    UIEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    // Changes the state and, when it changed, tells the listeners.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    void OnPointerClick(PointerEventData& e) override;

protected:
    void Start() override { UpdateGraphic(); }

private:
    void UpdateGraphic();
    bool isOn_ = false;
};

}  // namespace vh
