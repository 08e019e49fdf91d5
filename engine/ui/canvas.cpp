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
    if (!gameObject().GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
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
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1.0f;
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    float t = Clamp01(matchWidthOrHeight);
    return std::exp2(logW + (logH - logW) * t);
}

RectTransform& Canvas::rectTransform() const { return *gameObject().GetComponent<RectTransform>(); }

Canvas* Canvas::Create(Scene& scene, const std::string& name, int sortingOrder) {
    GameObject* o = scene.CreateGameObject(name);
    o->AddComponent<RectTransform>();
    Canvas* c = o->AddComponent<Canvas>();
    c->sortingOrder = sortingOrder;
    return c;
}

}  // namespace vh
