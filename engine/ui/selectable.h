#pragma once
// Selectable: the base of the controls a player presses (button, toggle, slider, scrollbar,
// dropdown, input field). It is interactable when its own flag and every canvas group above it
// allow it, and tints its target graphic for the normal, highlighted (pointer over it), pressed
// and disabled states. Pointer events reach it through the UI system.

#include "engine/core/component.h"
#include "engine/render/color.h"
#include "engine/ui/event_handlers.h"

namespace vh {

class Graphic;

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler {
public:
    bool interactable = true;
    Graphic* targetGraphic = nullptr;  // tinted by state; nullptr: no tint
    Color normalColor = Color::White();
    Color highlightedColor = Color(0.92f, 0.92f, 0.92f);
    Color pressedColor = Color(0.75f, 0.75f, 0.75f);
    Color disabledColor = Color(0.6f, 0.6f, 0.6f, 0.55f);

    bool IsInteractable() const;
    bool isPointerInside() const { return inside_; }
    bool isPointerDown() const { return down_; }

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;

protected:
    void LateUpdate() override;
    void OnDisable() override;
    // The tint for the current state; the graphic's base colour is multiplied by it.
    Color StateColor() const;

private:
    bool inside_ = false;
    bool down_ = false;
};

}  // namespace vh
