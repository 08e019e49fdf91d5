#include "engine/ui/slider.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace vh {

void Slider::SetRange(float min, float max) {
    min_ = min;
    max_ = max;
    SetValue(value_);
    UpdateVisuals();
}

void Slider::SetWholeNumbers(bool whole) {
    whole_ = whole;
    SetValue(value_);
}

float Slider::Clamped(float v) const {
    float lo = std::min(min_, max_), hi = std::max(min_, max_);
    v = Clamp(v, lo, hi);
    if (whole_) {
        v = RoundHalfEven(v);
        // A range with fractional ends (0.5 to 3.5) keeps whole values inside it.
        if (v < lo && std::ceil(lo) <= hi) v = std::ceil(lo);
        if (v > hi && std::floor(hi) >= lo) v = std::floor(hi);
    }
    return v;
}

void Slider::SetValue(float v) {
    v = Clamped(v);
    if (v == value_) return;
    value_ = v;
    UpdateVisuals();
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float v) {
    value_ = Clamped(v);
    UpdateVisuals();
}

float Slider::normalizedValue() const {
    if (max_ == min_) return 0;
    return Clamp01((value_ - min_) / (max_ - min_));
}

void Slider::SetNormalizedValue(float t) { SetValue(min_ + (max_ - min_) * Clamp01(t)); }

void Slider::SetFromPointer(Vec2 screenPoint) {
    if (!IsInteractable()) return;
    auto* rt = gameObject().GetComponent<RectTransform>();
    if (!rt) return;
    // Measured on the handle's parent when there is a handle (its travel), else on the slider.
    RectTransform* area = rt;
    if (handleRect && handleRect->parentRect()) area = handleRect->parentRect();
    UIRect r = area->worldRect();
    bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
    float t = vertical ? (r.height() > 0 ? (screenPoint.y - r.min.y) / r.height() : 0)
                       : (r.width() > 0 ? (screenPoint.x - r.min.x) / r.width() : 0);
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
    SetNormalizedValue(t);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    SetFromPointer(e.position);
}

void Slider::OnDrag(PointerEventData& e) { SetFromPointer(e.position); }

void Slider::UpdateVisuals() {
    float t = normalizedValue();
    bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
    bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    int axis = vertical ? 1 : 0;
    auto set = [axis](Vec2& v, float value) { (axis ? v.y : v.x) = value; };
    if (fillRect) {
        set(fillRect->anchorMin, reverse ? 1 - t : 0);
        set(fillRect->anchorMax, reverse ? 1 : t);
    }
    if (handleRect) {
        float at = reverse ? 1 - t : t;
        set(handleRect->anchorMin, at);
        set(handleRect->anchorMax, at);
    }
}

}  // namespace vh
