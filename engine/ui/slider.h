#pragma once
// Slider: a value between minValue and maxValue chosen by dragging along the control. With
// wholeNumbers the value is always a whole number (rounded, halves to even). `fillRect`
// stretches from the start to the value and `handleRect` sits at the value; both are children
// placed by anchors. onValueChanged runs whenever the value changes.

#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace vh {

class RectTransform;

class Slider : public Selectable, public IDragHandler, public IInstantDragHandler {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    RectTransform* fillRect = nullptr;
    RectTransform* handleRect = nullptr;
    Direction direction = Direction::LeftToRight;
    UIEvent<float> onValueChanged;

    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    bool wholeNumbers() const { return whole_; }
    void SetRange(float min, float max);
    void SetWholeNumbers(bool whole);

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    // The value as a fraction of the range, 0..1.
    float normalizedValue() const;
    void SetNormalizedValue(float t);

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;

protected:
    void Start() override { UpdateVisuals(); }

private:
    float Clamped(float v) const;
    void SetFromPointer(Vec2 screenPoint);
    void UpdateVisuals();
    float min_ = 0, max_ = 1, value_ = 0;
    bool whole_ = false;
};

}  // namespace vh
