#pragma once
// The pointer and focus events of the UI, and the interfaces a component implements to get
// them. An event goes to the first object, from the one under the pointer up through its
// parents, that has an active, enabled component implementing the event's interface.

#include "engine/core/math.h"

namespace vh {

class GameObject;

struct PointerEventData {
    int pointerId = 0;       // 0 the mouse, others touch fingers
    Vec2 position;           // screen pixels, origin bottom-left
    Vec2 delta;              // since the previous event of this pointer
    Vec2 pressPosition;      // where it went down
    bool pressed = false;    // the pointer is down (a mouse button held, a finger on the glass)
    bool dragging = false;   // a drag began
    float scrollDelta = 0;   // wheel steps, for IScrollHandler
    GameObject* pointerPress = nullptr;  // the object that took the press
};

struct IPointerDownHandler { virtual ~IPointerDownHandler() = default; virtual void OnPointerDown(PointerEventData& e) = 0; };
struct IPointerUpHandler { virtual ~IPointerUpHandler() = default; virtual void OnPointerUp(PointerEventData& e) = 0; };
struct IPointerClickHandler { virtual ~IPointerClickHandler() = default; virtual void OnPointerClick(PointerEventData& e) = 0; };
struct IPointerEnterHandler { virtual ~IPointerEnterHandler() = default; virtual void OnPointerEnter(PointerEventData& e) = 0; };
struct IPointerExitHandler { virtual ~IPointerExitHandler() = default; virtual void OnPointerExit(PointerEventData& e) = 0; };
struct IBeginDragHandler { virtual ~IBeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData& e) = 0; };
struct IDragHandler { virtual ~IDragHandler() = default; virtual void OnDrag(PointerEventData& e) = 0; };
struct IEndDragHandler { virtual ~IEndDragHandler() = default; virtual void OnEndDrag(PointerEventData& e) = 0; };
struct IScrollHandler { virtual ~IScrollHandler() = default; virtual void OnScroll(PointerEventData& e) = 0; };
// A drag handler that wants every movement from the press on (a slider), with no threshold.
struct IInstantDragHandler { virtual ~IInstantDragHandler() = default; };
// Focus: the selected object gets keys and typed text every frame until another is selected.
struct ISelectHandler { virtual ~ISelectHandler() = default; virtual void OnSelect() = 0; };
struct IDeselectHandler { virtual ~IDeselectHandler() = default; virtual void OnDeselect() = 0; };
struct IUpdateSelectedHandler { virtual ~IUpdateSelectedHandler() = default; virtual void OnUpdateSelected() = 0; };

}  // namespace vh
