#include "engine/ui/canvas.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace vh {

void Canvas::Awake() {
    static uint64_t next = 1;
    serial_ = next++;
    rect_ = gameObject().GetComponent<RectTransform>();
    if (!rect_) rect_ = gameObject().AddComponent<RectTransform>();
    rect_->rootCanvas_ = this;
}

void Canvas::OnDestroy() {
    if (rect_ && !rect_->IsDestroyed() && rect_->rootCanvas_ == this) rect_->rootCanvas_ = nullptr;
}

// A canvas makes its scene a UI scene: the UI system is added with the first one.
void Canvas::OnEnable() { scene().AddSystem<UISystem>().RegisterCanvas(this); }

void Canvas::OnDisable() {
    if (UISystem* ui = scene().GetSystem<UISystem>()) ui->UnregisterCanvas(this);
}

Vec2 Canvas::screenSize() const {
    if (UISystem* ui = scene().GetSystem<UISystem>()) return ui->screenSize();
    return referenceResolution;
}

float Canvas::scaleFactor() const {
    Vec2 screen = screenSize();
    if (screen.x == scaledFor_.x && screen.y == scaledFor_.y && referenceResolution.x == scaledReference_.x &&
        referenceResolution.y == scaledReference_.y && matchWidthOrHeight == scaledMatch_ && fitInside == scaledFit_)
        return scale_;
    scaledFor_ = screen;
    scaledReference_ = referenceResolution;
    scaledMatch_ = matchWidthOrHeight;
    scaledFit_ = fitInside;
    scale_ = ComputeScale(screen);
    return scale_;
}

float Canvas::ComputeScale(Vec2 screen) const {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1.0f;
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    float t = fitInside ? (logW < logH ? 0.0f : 1.0f) : Clamp01(matchWidthOrHeight);
    return std::exp2(logW + (logH - logW) * t);
}

RectTransform& Canvas::rectTransform() const { return *rect_; }

Canvas* Canvas::Create(Scene& scene, const std::string& name, int sortingOrder) {
    GameObject* o = scene.CreateGameObject(name);
    o->AddComponent<RectTransform>();
    Canvas* c = o->AddComponent<Canvas>();
    c->sortingOrder = sortingOrder;
    return c;
}

}  // namespace vh
