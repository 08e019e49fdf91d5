#pragma once
// ScrollRect: a viewport onto a larger content element that the player drags, flicks or scrolls
// with the wheel. The content stays within its bounds (it cannot be pulled past its ends) and
// keeps moving after a flick, slowing down. The scrollbars follow the content and move it when
// dragged; a scrollbar is hidden while the content fits the viewport (`hideScrollbarsThatFit`,
// on by default), as there is nothing to scroll. Positions are normalised: vertical 1 shows the top of the content, 0 the bottom;
// horizontal 0 the left, 1 the right. Movement runs on real time, so lists scroll while the
// game is paused.

#include "engine/core/component.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/ui_event.h"

namespace vh {

class RectTransform;
class Scrollbar;

class ScrollRect : public Component,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler,
                   public IPointerDownHandler {
public:
    RectTransform* content = nullptr;   // a child of the viewport
    RectTransform* viewport = nullptr;  // nullptr: this element
    bool horizontal = false;
    bool vertical = true;
    Scrollbar* verticalScrollbar = nullptr;
    Scrollbar* horizontalScrollbar = nullptr;
    bool inertia = true;
    bool hideScrollbarsThatFit = true;
    float decelerationRate = 0.135f;  // velocity kept after one second
    float scrollSensitivity = 40;     // pixels per wheel step
    UIEvent<Vec2> onValueChanged;     // the normalised position

    Vec2 normalizedPosition() const;
    void SetNormalizedPosition(Vec2 position);
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void SetVerticalNormalizedPosition(float y);
    Vec2 velocity() const { return velocity_; }
    void StopMovement() { velocity_ = {}; }

    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;

protected:
    void Start() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    RectTransform& View() const;
    // Moves the content by `delta` screen pixels, kept within bounds.
    void MoveContent(Vec2 delta);
    void Clamp();
    void SyncScrollbars();
    bool dragging_ = false;
    Vec2 velocity_;
    Vec2 lastPosition_{-1, -1};
    Vec2 dragMoved_;  // drag movement since the last LateUpdate, in screen pixels
    bool syncing_ = false;
    int vListener_ = 0, hListener_ = 0;
};

}  // namespace vh
