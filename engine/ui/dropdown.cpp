#include "engine/ui/dropdown.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace vh {

void Dropdown::SetValueWithoutNotify(int index) {
    if (options.empty()) index = 0;
    else index = std::clamp(index, 0, static_cast<int>(options.size()) - 1);
    value_ = index;
    RefreshShownValue();
}

void Dropdown::SetValue(int index) {
    int before = value_;
    SetValueWithoutNotify(index);
    if (value_ != before) onValueChanged.Invoke(value_);
}

void Dropdown::RefreshShownValue() {
    if (!captionText) return;
    captionText->SetText(value_ >= 0 && value_ < static_cast<int>(options.size()) ? options[value_] : "");
}

void Dropdown::OnPointerClick(PointerEventData&) {
    if (!IsInteractable()) return;
    if (isExpanded()) Hide();
    else Show();
}

void Dropdown::OnDisable() {
    Selectable::OnDisable();
    Hide();
}

void Dropdown::Show() {
    if (list_.get() || options.empty()) return;
    auto* own = gameObject().GetComponent<RectTransform>();
    Canvas* parentCanvas = own ? own->canvas() : nullptr;
    Canvas* c = Canvas::Create(scene(), gameObject().name() + " List", 30000);
    if (parentCanvas) {
        c->referenceResolution = parentCanvas->referenceResolution;
        c->matchWidthOrHeight = parentCanvas->matchWidthOrHeight;
        c->fitInside = parentCanvas->fitInside;
    }
    list_ = &c->gameObject();
    Transform* root = &c->transform();

    // A transparent catcher over the whole screen closes the list on a click outside it.
    GameObject* blocker = scene().CreateGameObject(gameObject().name() + " Blocker", root);
    blocker->AddComponent<RectTransform>()->StretchToParent();
    blocker->AddComponent<Image>()->color = Color::Clear();
    blocker->AddComponent<Button>()->onClick.AddListener([this] { Hide(); });

    // The options, in a column just below the dropdown, as wide as it.
    Vec2 scale = c->rectTransform().worldScale();
    UIRect r = own ? own->worldRect() : UIRect{};
    float width = r.width() / scale.x;
    float height = itemHeight * static_cast<float>(options.size());
    GameObject* panel = scene().CreateGameObject(gameObject().name() + " Options", root);
    auto* prt = panel->AddComponent<RectTransform>();
    prt->SetAnchor({0, 0});
    prt->pivot = {0, 1};
    prt->sizeDelta = {width, height};
    prt->SetPosition({r.min.x, r.min.y});
    panel->AddComponent<Image>()->color = Color::Hex(0x1f2733, 0.97f);
    for (int i = 0; i < static_cast<int>(options.size()); ++i) {
        GameObject* item = scene().CreateGameObject(gameObject().name() + " Item " + std::to_string(i), &panel->transform());
        auto* irt = item->AddComponent<RectTransform>();
        irt->anchorMin = {0, 1};
        irt->anchorMax = {1, 1};
        irt->pivot = {0.5f, 1};
        irt->sizeDelta = {0, itemHeight};
        irt->anchoredPosition = {0, -itemHeight * static_cast<float>(i)};
        auto* bg = item->AddComponent<Image>();
        bg->color = i == value_ ? Color::Hex(0x3a6ea5) : Color::Hex(0x2b3544);
        auto* b = item->AddComponent<Button>();
        b->targetGraphic = bg;
        b->onClick.AddListener([this, i] {
            SetValue(i);
            Hide();
        });
        GameObject* label = scene().CreateGameObject(gameObject().name() + " Item " + std::to_string(i) + " Label", &item->transform());
        auto* lrt = label->AddComponent<RectTransform>();
        lrt->StretchToParent();
        lrt->sizeDelta = {-24, 0};
        auto* t = label->AddComponent<Text>();
        t->SetText(options[i]);
        t->fontSize = fontSize;
        t->alignment = TextAnchor::MiddleLeft;
    }
}

void Dropdown::Hide() {
    GameObject* list = list_.get();
    list_.reset();
    if (list) scene().Destroy(list);
}

}  // namespace vh
