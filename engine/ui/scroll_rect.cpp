#include "engine/ui/scroll_rect.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scrollbar.h"

namespace vh {
namespace {

// How far the content must move (screen pixels) along one axis to sit within the view.
// Content shorter than the view sits at the start: the top (vertical) or the left.
float Correction(float cMin, float cMax, float vMin, float vMax, bool startAtMax) {
    float c = cMax - cMin, v = vMax - vMin;
    if (c <= v) return startAtMax ? vMax - cMax : vMin - cMin;
    if (cMax < vMax) return vMax - cMax;
    if (cMin > vMin) return vMin - cMin;
    return 0;
}

}  // namespace

RectTransform& ScrollRect::View() const {
    return viewport ? *viewport : *gameObject().GetComponent<RectTransform>();
}

void ScrollRect::Start() {
    if (verticalScrollbar) {
        vListener_ = verticalScrollbar->onValueChanged.AddListener([this](float v) {
            if (!syncing_) SetVerticalNormalizedPosition(v);
        });
    }
    if (horizontalScrollbar) {
        hListener_ = horizontalScrollbar->onValueChanged.AddListener([this](float v) {
            if (!syncing_) SetNormalizedPosition({v, normalizedPosition().y});
        });
    }
    Clamp();
    SyncScrollbars();
}

void ScrollRect::OnDestroy() {
    if (verticalScrollbar && !verticalScrollbar->IsDestroyed()) verticalScrollbar->onValueChanged.RemoveListener(vListener_);
    if (horizontalScrollbar && !horizontalScrollbar->IsDestroyed()) horizontalScrollbar->onValueChanged.RemoveListener(hListener_);
}

Vec2 ScrollRect::normalizedPosition() const {
    if (!content) return {0, 1};
    UIRect v = View().worldRect(), c = content->worldRect();
    Vec2 out{0, 1};
    if (c.width() > v.width()) out.x = Clamp01((v.min.x - c.min.x) / (c.width() - v.width()));
    if (c.height() > v.height()) out.y = Clamp01((v.min.y - c.min.y) / (c.height() - v.height()));
    return out;
}

void ScrollRect::SetNormalizedPosition(Vec2 n) {
    if (!content) return;
    UIRect v = View().worldRect(), c = content->worldRect();
    Vec2 delta;
    if (horizontal && c.width() > v.width()) delta.x = (v.min.x - Clamp01(n.x) * (c.width() - v.width())) - c.min.x;
    if (vertical && c.height() > v.height()) delta.y = (v.min.y - Clamp01(n.y) * (c.height() - v.height())) - c.min.y;
    content->SetPosition(content->position() + delta);
    velocity_ = {};
    SyncScrollbars();
}

void ScrollRect::SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({normalizedPosition().x, y}); }

void ScrollRect::MoveContent(Vec2 delta) {
    if (!content) return;
    if (!horizontal) delta.x = 0;
    if (!vertical) delta.y = 0;
    content->SetPosition(content->position() + delta);
    Clamp();
}

void ScrollRect::Clamp() {
    if (!content) return;
    UIRect v = View().worldRect(), c = content->worldRect();
    Vec2 d{Correction(c.min.x, c.max.x, v.min.x, v.max.x, false),
           Correction(c.min.y, c.max.y, v.min.y, v.max.y, true)};
    if (!horizontal) d.x = 0;
    if (!vertical) d.y = 0;
    if (d.x != 0) velocity_.x = 0;
    if (d.y != 0) velocity_.y = 0;
    if (d.x != 0 || d.y != 0) content->SetPosition(content->position() + d);
}

void ScrollRect::SyncScrollbars() {
    if (!content) return;
    syncing_ = true;
    UIRect v = View().worldRect(), c = content->worldRect();
    Vec2 n = normalizedPosition();
    // Half a pixel of slack: a content that fits must not show a bar for rounding.
    auto show = [this](Scrollbar* bar, float view, float length) {
        if (!hideScrollbarsThatFit) return;
        bool needed = length > view + 0.5f;
        if (bar->gameObject().activeSelf() != needed) bar->gameObject().SetActive(needed);
    };
    if (verticalScrollbar) {
        verticalScrollbar->SetSize(c.height() > 0 ? Clamp01(v.height() / c.height()) : 1);
        verticalScrollbar->SetValue(n.y);
        show(verticalScrollbar, v.height(), c.height());
    }
    if (horizontalScrollbar) {
        horizontalScrollbar->SetSize(c.width() > 0 ? Clamp01(v.width() / c.width()) : 1);
        horizontalScrollbar->SetValue(n.x);
        show(horizontalScrollbar, v.width(), c.width());
    }
    syncing_ = false;
}

void ScrollRect::OnPointerDown(PointerEventData&) { velocity_ = {}; }

void ScrollRect::OnBeginDrag(PointerEventData&) {
    dragging_ = true;
    velocity_ = {};
    dragMoved_ = {};
}

void ScrollRect::OnDrag(PointerEventData& e) {
    MoveContent(e.delta);
    dragMoved_ += e.delta;
    SyncScrollbars();
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
    velocity_ = {};
    Vec2 d = vertical ? Vec2{0, -e.scrollDelta * scrollSensitivity} : Vec2{e.scrollDelta * scrollSensitivity, 0};
    MoveContent(d);
    SyncScrollbars();
}

void ScrollRect::LateUpdate() {
    if (!content) return;
    float dt = Time::unscaledDeltaTime();
    if (dragging_ && dt > 0) {
        // The flick speed follows the finger frame by frame, also while it is held still, so a
        // drag that pauses before the release does not fling the list.
        Vec2 v = dragMoved_ / dt;
        velocity_ = velocity_ + (v - velocity_) * Clamp01(dt * 10);
    }
    dragMoved_ = {};
    if (!dragging_ && inertia && (velocity_.x != 0 || velocity_.y != 0) && dt > 0) {
        velocity_ *= std::pow(decelerationRate, dt);
        if (velocity_.Magnitude() < 1) velocity_ = {};
        MoveContent(velocity_ * dt);
    } else if (!inertia && !dragging_) {
        velocity_ = {};
    }
    Clamp();
    SyncScrollbars();
    Vec2 n = normalizedPosition();
    if (n != lastPosition_) {
        lastPosition_ = n;
        onValueChanged.Invoke(n);
    }
}

}  // namespace vh
