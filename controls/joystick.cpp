#include "controls/joystick.h"

#include <cmath>

#include "controls/controls_editor.h"
#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace vh {

Vec2 Joystick::offset() const {
    if (!thumb)
        return {};
    Vec2 p = thumb->anchoredPosition;
    float len = std::sqrt(p.x * p.x + p.y * p.y);
    if (len <= deadZone || len <= 0)
        return {};
    return {p.x / len, p.y / len};
}

void Joystick::MoveThumb(Vec2 local) {
    if (!thumb)
        return;
    float len = std::sqrt(local.x * local.x + local.y * local.y);
    if (len > radius && len > 0)
        local = {local.x * radius / len, local.y * radius / len};
    thumb->anchoredPosition = local;
}

void Joystick::PlaceThumb(Vec2 screenPoint) {
    if (auto* own = gameObject().GetComponent<RectTransform>())
        MoveThumb(own->ScreenToLocal(screenPoint));
}

bool Joystick::beingArranged() const {
    return gameObject().GetComponent<UIElementDragger>() != nullptr;
}

void Joystick::OnPointerDown(PointerEventData& e) {
    if (isMoving || beingArranged())
        return;
    isMoving = true;
    pointerID = e.pointerId;
    PlaceThumb(e.position);
}

void Joystick::OnDrag(PointerEventData& e) {
    if (isMoving && e.pointerId == pointerID)
        PlaceThumb(e.position);
}

void Joystick::OnPointerUp(PointerEventData& e) {
    if (!isMoving || e.pointerId != pointerID)
        return;
    isMoving = false;
    pointerID = -1;
    Released();
}

void Joystick::Released() {
    if (thumb)
        thumb->anchoredPosition = {};
}

void Joystick::OnDisable() {
    if (isMoving) {
        isMoving = false;
        pointerID = -1;
        Released();
    }
}

}  // namespace vh
