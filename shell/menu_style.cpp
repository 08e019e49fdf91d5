#include "shell/menu_style.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_draw_list.h"
#include "shell/menu_art.h"
#include "ui/localized_text.h"
#include "ui/ui_menu.h"

namespace vh {
namespace {

// Drifts the backdrop and sweeps a soft light across it, on real time, so the menu feels alive
// while costing two quads a frame.
class BackdropDrift : public Component {
  public:
    RectTransform* field = nullptr;
    RectTransform* light = nullptr;

  protected:
    void Update() override {
        double t = Time::unscaledTime();
        // Covers the screen with room for the drift, keeping the picture's 16:9 shape.
        if (field)
            if (RectTransform* area = field->parentRect()) {
                Vec2 need = area->rect().size() + Vec2{200, 120};
                float w = std::max(need.x, need.y * 16.0f / 9.0f);
                field->sizeDelta = {w, w * 9.0f / 16.0f};
            }
        if (field)
            field->anchoredPosition = {static_cast<float>(std::sin(t * 0.05) * 60.0),
                                       static_cast<float>(std::sin(t * 0.037 + 1.0) * 24.0)};
        if (light)
            light->anchoredPosition = {static_cast<float>(std::sin(t * 0.11) * 420.0),
                                       static_cast<float>(std::cos(t * 0.07) * 120.0 + 60.0)};
    }
};

// The soft light: the glow picture drawn on an ellipse inside its rectangle, out to where
// the picture fades below one colour level on the screen. Beyond that ring (and in the corners,
// where it is clear) there is nothing to blend, and blending is most of what the light costs.
class GlowLight : public Graphic {
  public:
    std::shared_ptr<const UITexture> sprite;
    static constexpr float kReach = 0.8f;  // of the half size: the picture's alpha is 0.04 there
    static constexpr int kSides = 24;

    void Paint(UIDrawList& list, float alpha) const override {
        const UIRect r = rectTransform().worldRect();
        UIDrawItem item;
        item.color = PaintColor(alpha);
        item.texture = sprite;
        item.source = this;
        const Vec2 c = r.center();
        const Vec2 half{r.width() * 0.5f, r.height() * 0.5f};
        auto at = [&](int k) {
            const float a = 2.0f * kPi * static_cast<float>(k) / kSides;
            const Vec2 d{std::cos(a) * kReach, std::sin(a) * kReach};
            // uv (0,0) is the picture's top-left; screen y grows upwards.
            return UIVertex{{c.x + d.x * half.x, c.y + d.y * half.y},
                            {0.5f + d.x * 0.5f, 0.5f - d.y * 0.5f}};
        };
        const UIVertex centre{c, {0.5f, 0.5f}};
        for (int k = 0; k < kSides; ++k) {
            item.vertices.push_back(centre);
            item.vertices.push_back(at(k));
            item.vertices.push_back(at(k + 1));
        }
        list.items().push_back(std::move(item));
    }
};

}  // namespace

namespace MenuStyle {

Canvas* MenuCanvas(Scene& scene, const std::string& name, int sortingOrder) {
    Canvas* c = Canvas::Create(scene, name, sortingOrder);
    c->referenceResolution = kReference;
    c->fitInside = true;
    return c;
}

Text* Label(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& term,
            Vec2 position, Vec2 size, int fontSize, TextAnchor anchor) {
    Text* t = ui.Label(parent, name, "", position, size, fontSize, anchor);
    LocalizedText::Attach(t, term);
    return t;
}

void StyleButton(UIBuilder& ui, Button* b, bool primary) {
    const std::string name = b->gameObject().name();
    const Vec2 size = b->gameObject().GetComponent<RectTransform>()->sizeDelta;
    auto* bg = b->gameObject().GetComponent<Image>();
    bg->color = primary ? Color::Hex(0x3b7a4a) : Color::Hex(0x2b3746);
    b->highlightedColor = Color(1.28f, 1.28f, 1.22f);
    b->pressedColor = Color(0.7f, 0.7f, 0.7f);
    // A darker lower edge reads as a raised key; the gold line marks the main actions.
    Image* edge = ui.Image(b->transform(), name + " Edge", {0, 0}, {0, 5},
                           primary ? Color::Hex(0xd8a93a) : Color::Hex(0x17202a));
    auto* ert = edge->gameObject().GetComponent<RectTransform>();
    ert->SetAnchors({0, 0}, {1, 0});
    ert->pivot = {0.5f, 0};
    ert->sizeDelta = {0, 5};
    edge->raycastTarget = false;
    edge->transform().SetAsFirstSibling();  // under the label
    Text* label = b->gameObject().GetComponentInChildren<Text>();
    if (!label)
        label = ui.Label(b->transform(), name + " Label", "", {0, 0}, {0, 0});
    // Clear of the edges; a label too long for its button (a longer translation) is drawn
    // smaller rather than running over them.
    auto* lrt = label->gameObject().GetComponent<RectTransform>();
    lrt->StretchToParent();
    lrt->sizeDelta = {-2 * kButtonPadding, 0};
    lrt->anchoredPosition = {0, 2};
    label->fontSize = size.y >= 60 ? 28 : 24;
    label->minFontSize = label->fontSize * 3 / 5;
    label->ellipsis = true;
    label->bold = true;
    label->color = kInk;
}

Button* MenuButton(UIBuilder& ui, Transform& parent, const std::string& name,
                   const std::string& term, Vec2 position, Vec2 size, bool primary) {
    Button* b = ui.Button(parent, name, "", position, size);
    Text* label = ui.Label(b->transform(), name + " Label", "", {0, 0}, {0, 0});
    StyleButton(ui, b, primary);
    LocalizedText::Attach(label, term);
    return b;
}

void Title(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& term,
           Vec2 position, int fontSize) {
    Text* shadow =
        Label(ui, parent, name + " Shadow", term, position + Vec2{4, -5}, {760, 120}, fontSize);
    shadow->bold = true;
    shadow->color = Color(0, 0, 0, 0.65f);
    Text* title = Label(ui, parent, name, term, position, {760, 120}, fontSize);
    title->bold = true;
    title->color = kGold;
}

BaseMenu* Screen(UIBuilder& ui, Transform& parent, const std::string& name, Color shade) {
    CanvasGroup* panel = ui.Panel(parent, name, shade);
    auto* menu = panel->gameObject().AddComponent<BaseMenu>();
    menu->HideImmediate();
    return menu;
}

RectTransform* Card(UIBuilder& ui, Transform& parent, const std::string& name, Vec2 size,
                    Vec2 position) {
    Image* card = ui.Image(parent, name, position, size, kCard);
    Image* top = ui.Image(card->transform(), name + " Edge", {0, 0}, {0, 4}, kGold);
    auto* trt = top->gameObject().GetComponent<RectTransform>();
    trt->SetAnchors({0, 1}, {1, 1});
    trt->pivot = {0.5f, 1};
    trt->sizeDelta = {0, 4};
    top->raycastTarget = false;
    return card->gameObject().GetComponent<RectTransform>();
}

void Backdrop(UIBuilder& ui, Transform& parent) {
    // The field is drawn larger than the area so its drift never shows an edge; its canvas fits
    // the reference inside the window, so it covers any shape of window from there.
    Image* field = ui.Image(parent, "Backdrop", {0, 0}, {0, 0}, Color::White());
    auto* frt = field->gameObject().GetComponent<RectTransform>();
    frt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    field->sprite = MenuArt::Backdrop();
    field->raycastTarget = false;
    RectTransform* glow = ui.Element(parent, "Backdrop Light", {0, 0}, {900, 700});
    auto* light = glow->gameObject().AddComponent<GlowLight>();
    light->color = Color(1.0f, 0.85f, 0.55f, 0.10f);
    light->sprite = MenuArt::Glow();
    light->raycastTarget = false;
    auto* drift = field->gameObject().AddComponent<BackdropDrift>();
    drift->field = frt;
    drift->light = glow;
}

}  // namespace MenuStyle

}  // namespace vh
