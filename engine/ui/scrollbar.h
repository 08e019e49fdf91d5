#pragma once
// Scrollbar: a handle that slides along a track. `value` 0..1 is the handle's position (0 at
// the bottom or left), `size` 0..1 the handle's share of the track. Dragging the handle, or
// pressing the track, moves it; onValueChanged runs whenever the value changes.

#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace vh {

class RectTransform;

class Scrollbar : public Selectable, public IDragHandler, public IBeginDragHandler, public IInstantDragHandler {
public:
    enum class Direction { BottomToTop, LeftToRight };

    RectTransform* handleRect = nullptr;  // a child of the track area
    Direction direction = Direction::BottomToTop;
    UIEvent<float> onValueChanged;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float size() const { return size_; }
    void SetSize(float s);

    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;

protected:
    void Start() override { UpdateVisuals(); }

private:
    float ValueAt(Vec2 screenPoint) const;
    void UpdateVisuals();
    float value_ = 0;
    float size_ = 0.2f;
    float grabOffset_ = 0;  // where on the handle the pointer took it, as a value
};

}  // namespace vh
