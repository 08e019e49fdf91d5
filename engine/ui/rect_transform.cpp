/*
 * Turns anchors, pivot and sizeDelta into rectangles in local units and screen pixels. Size,
 * position and the conversions all read one Frame, which Compute builds from the parent's Frame,
 * recursing until it reaches a canvas root or an element with no parent rectangle. Normally each
 * call walks the chain again; while a FrozenFrames object lives, ComputeFrame keeps each result
 * under the current stamp. The stamp and depth are shared by all elements and are plain globals
 * without locking.
 */
#include "engine/ui/rect_transform.h"

#include <utility>

#include "engine/core/game_object.h"
#include "engine/ui/canvas.h"

namespace vh {

RectTransform* RectTransform::parentRect() const {
    if (rootCanvas_) return nullptr;
    Transform* p = transform().parent();
    return p ? p->gameObject().GetComponent<RectTransform>() : nullptr;
}

Canvas* RectTransform::canvas() const { return gameObject().GetComponentInParent<Canvas>(true); }

Vec2 RectTransform::localScale2() const {
    Vec3 s = transform().localScale();
    return {s.x, s.y};
}

void RectTransform::SetLocalScale2(Vec2 s) { transform().SetLocalScale({s.x, s.y, 1}); }

namespace {
// Non-zero while frames are frozen; each freeze gets a new stamp.
uint64_t gFreezeStamp = 0;
// Stamps start at 1 because 0 means not frozen, and is also what an element's cachedStamp_ holds
// before its first caching.
uint64_t gNextStamp = 1;
int gFreezeDepth = 0;
}  // namespace

RectTransform::FrozenFrames::FrozenFrames() {
    // Only the outermost freeze takes a new stamp, which outdates the frames cached in earlier
    // freezes; nested ones share it.
    if (gFreezeDepth++ == 0) gFreezeStamp = gNextStamp++;
}

RectTransform::FrozenFrames::~FrozenFrames() {
    if (--gFreezeDepth == 0) gFreezeStamp = 0;
}

RectTransform::Frame RectTransform::ComputeFrame() const {
    if (gFreezeStamp == 0) return Compute();
    if (cachedStamp_ != gFreezeStamp) {
        cached_ = Compute();
        cachedStamp_ = gFreezeStamp;
    }
    return cached_;
}

RectTransform::Frame RectTransform::Compute() const {
    Vec2 own = localScale2();
    if (Canvas* c = rootCanvas_) {
        // A canvas fills the screen; its units are reference pixels.
        float f = c->scaleFactor();
        // On a 1920 by 1080 screen with factor 1.5 the canvas is 1280 by 720 units, its rectangle
        // runs from (-640, -360) to (640, 360), and its pivot sits at pixel (960, 540).
        Vec2 size = c->screenSize() / f;
        return {{size * -0.5f, size * 0.5f}, c->screenSize() * 0.5f, Vec2{f * own.x, f * own.y}};
    }
    Frame parent{{}, {}, {1, 1}};
    if (RectTransform* p = parentRect()) parent = p->ComputeFrame();
    const UIRect& pr = parent.rect;
    Vec2 aMin{pr.min.x + anchorMin.x * pr.width(), pr.min.y + anchorMin.y * pr.height()};
    Vec2 aMax{pr.min.x + anchorMax.x * pr.width(), pr.min.y + anchorMax.y * pr.height()};
    // With a parent 400 wide, anchors 0 and 1 and sizeDelta.x -20, the width is 380.
    Vec2 size = (aMax - aMin) + sizeDelta;
    Vec2 local{aMin.x + (aMax.x - aMin.x) * pivot.x + anchoredPosition.x,
               aMin.y + (aMax.y - aMin.y) * pivot.y + anchoredPosition.y};
    Frame f;
    f.rect = {Vec2{-pivot.x * size.x, -pivot.y * size.y},
              Vec2{(1 - pivot.x) * size.x, (1 - pivot.y) * size.y}};
    f.position = {parent.position.x + parent.scale.x * local.x,
                  parent.position.y + parent.scale.y * local.y};
    f.scale = {parent.scale.x * own.x, parent.scale.y * own.y};
    return f;
}

Vec2 RectTransform::size() const { return ComputeFrame().rect.size(); }

// Adding the difference leaves the anchors' span out of it: a span of 400 with sizeDelta -20 gives
// 380, and asking for 300 makes sizeDelta -100.
void RectTransform::SetSize(Vec2 wanted) { sizeDelta += wanted - size(); }

UIRect RectTransform::rect() const { return ComputeFrame().rect; }
Vec2 RectTransform::worldScale() const { return ComputeFrame().scale; }
Vec2 RectTransform::position() const { return ComputeFrame().position; }

void RectTransform::SetPosition(Vec2 screenPoint) {
    if (rootCanvas_) return;
    RectTransform* p = parentRect();
    Vec2 ps = p ? p->worldScale() : Vec2{1, 1};
    Vec2 now = position();
    // anchoredPosition is in the parent's units, so the pixel distance is divided by the parent's
    // scale. An axis scaled to 0 is left alone, as no offset could move it on screen.
    if (ps.x != 0) anchoredPosition.x += (screenPoint.x - now.x) / ps.x;
    if (ps.y != 0) anchoredPosition.y += (screenPoint.y - now.y) / ps.y;
}

UIRect RectTransform::worldRect() const {
    Frame f = ComputeFrame();
    UIRect out{{f.position.x + f.rect.min.x * f.scale.x, f.position.y + f.rect.min.y * f.scale.y},
             {f.position.x + f.rect.max.x * f.scale.x, f.position.y + f.rect.max.y * f.scale.y}};
    // A negative scale mirrors; keep min below max.
    if (out.min.x > out.max.x) std::swap(out.min.x, out.max.x);
    if (out.min.y > out.max.y) std::swap(out.min.y, out.max.y);
    return out;
}

Vec2 RectTransform::ScreenToLocal(Vec2 screenPoint) const {
    Frame f = ComputeFrame();
    return {f.scale.x != 0 ? (screenPoint.x - f.position.x) / f.scale.x : 0,
            f.scale.y != 0 ? (screenPoint.y - f.position.y) / f.scale.y : 0};
}

}  // namespace vh
