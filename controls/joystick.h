#pragma once
// Joystick: an on-screen stick, a thumb inside a round area. A finger (or the mouse) that goes
// down on the area pulls the thumb after it, at most `radius` local units from the centre; the
// thumb snaps back to the centre when the finger lifts. offset() is the thumb's direction as a
// unit vector once it is further than `deadZone` from the centre, and zero nearer than that, so
// a resting thumb does not creep. While the layout mode of the screen's controls drags the
// widget, it does not move its thumb.

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/event_handlers.h"

namespace vh {

class RectTransform;

class Joystick : public Component,
                 public IPointerDownHandler,
                 public IDragHandler,
                 public IInstantDragHandler,
                 public IPointerUpHandler {
  public:
    RectTransform* thumb = nullptr;
    float radius = 40;
    float deadZone = 20;
    bool isMoving = false;
    int pointerID = -1;

    virtual Vec2 offset() const;
    // Puts the thumb at `local` (the widget's own units from its centre), kept within radius.
    void MoveThumb(Vec2 local);

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;

  protected:
    // The finger lifted: the thumb goes back to the centre.
    virtual void Released();
    void OnDisable() override;

  private:
    void PlaceThumb(Vec2 screenPoint);
    bool beingArranged() const;
};

}  // namespace vh
