#include "engine/ui/scrollbar.h"

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace vh {

void Scrollbar::SetValue(float v) {
    v = Clamp01(v);
    if (v == value_) return;
    value_ = v;
    UpdateVisuals();
    onValueChanged.Invoke(value_);
}

void Scrollbar::SetValueWithoutNotify(float v) {
    value_ = Clamp01(v);
    UpdateVisuals();
}

void Scrollbar::SetSize(float s) {
    size_ = Clamp01(s);
    UpdateVisuals();
}

float Scrollbar::ValueAt(Vec2 p) const {
    RectTransform* area = handleRect && handleRect->parentRect() ? handleRect->parentRect()
                                                                : gameObject().GetComponent<RectTransform>();
    if (!area) return value_;
    UIRect r = area->worldRect();
    bool vertical = direction == Direction::BottomToTop;
    float length = vertical ? r.height() : r.width();
    float travel = length * (1 - size_);
    if (travel <= 0) return 0;
    float along = vertical ? p.y - r.min.y : p.x - r.min.x;
    // The pointer holds the handle at its centre when the press is on the track.
    return (along - length * size_ * 0.5f) / travel;
}

void Scrollbar::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    if (!IsInteractable()) return;
    float at = ValueAt(e.position);
    // On the handle: keep the grab point; on the track: jump there.
    float handleCentre = value_;
    bool onHandle = handleRect && handleRect->ContainsScreenPoint(e.position);
    grabOffset_ = onHandle ? at - handleCentre : 0;
    if (!onHandle) SetValue(at);
}

void Scrollbar::OnBeginDrag(PointerEventData&) {}

void Scrollbar::OnDrag(PointerEventData& e) {
    if (IsInteractable()) SetValue(ValueAt(e.position) - grabOffset_);
}

void Scrollbar::UpdateVisuals() {
    if (!handleRect) return;
    float start = value_ * (1 - size_);
    if (direction == Direction::BottomToTop) {
        handleRect->anchorMin = {0, start};
        handleRect->anchorMax = {1, start + size_};
    } else {
        handleRect->anchorMin = {start, 0};
        handleRect->anchorMax = {start + size_, 1};
    }
    handleRect->sizeDelta = {0, 0};
    handleRect->anchoredPosition = {0, 0};
}

}  // namespace vh
