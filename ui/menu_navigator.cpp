#include "ui/menu_navigator.h"

#include <algorithm>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_system.h"
#include "ui/ui_menu.h"

namespace vh {
namespace {

int CanvasOrder(const GameObject& g) {
    const Canvas* top = nullptr;
    for (const Transform* t = &g.transform(); t; t = t->parent())
        if (auto* c = t->gameObject().GetComponent<Canvas>())
            top = c;
    return top ? top->sortingOrder : 0;
}

// The controls that belong to `menu` itself (not to a menu nested in it), in tree order.
std::vector<Selectable*> Controls(UIMenu* menu) {
    std::vector<Selectable*> out;
    for (Selectable* s : menu->gameObject().GetComponentsInChildren<Selectable>()) {
        if (!s->IsInteractable() || CanvasGroup::EffectiveAlpha(s->gameObject()) <= 0)
            continue;
        if (s->gameObject().GetComponentInParent<UIMenu>() != menu)
            continue;
        out.push_back(s);
    }
    return out;
}

}  // namespace

UIMenu* MenuNavigator::TopMenu() const {
    UIMenu* best = nullptr;
    int bestOrder = 0;
    for (UIMenu* m : scene().FindObjectsOfType<UIMenu>()) {
        if (!m->isActive() || !m->takesKeys)
            continue;
        int order = CanvasOrder(m->gameObject());
        if (!best || order >= bestOrder) {
            best = m;
            bestOrder = order;
        }
    }
    return best;
}

Selectable* MenuNavigator::focused() const {
    GameObject* g = focus_.get();
    return g ? g->GetComponent<Selectable>() : nullptr;
}

bool MenuNavigator::ringShown() const {
    return ring_.get() != nullptr;
}

void MenuNavigator::FocusFirst(UIMenu* menu) {
    std::vector<Selectable*> controls = menu ? Controls(menu) : std::vector<Selectable*>{};
    Focus(controls.empty() ? nullptr : controls.front(), keys_);
}

void MenuNavigator::Update() {
    for (const PointerEvent& e : Input::pointerEvents())
        if (e.kind == PointerEvent::Down)
            keys_ = false;
    UIMenu* menu = TopMenu();
    if (menu != focusMenu_) {
        focusMenu_ = menu;
        FocusFirst(menu);
    } else if (menu && !focused()) {
        // The focused control went (or the menu's controls came up after it): the first again.
        FocusFirst(menu);
    }
    const bool escape = Input::GetKeyDown(Key::Escape);
    if (!menu) {
        if (escape) {
            keys_ = true;
            if (onEscapeWithoutMenu)
                onEscapeWithoutMenu();
        }
        return;
    }
    if (escape) {
        keys_ = true;
        // An open option list is the topmost thing on the screen: Esc closes it first.
        for (Dropdown* d : scene().FindObjectsOfType<Dropdown>())
            if (d->isExpanded()) {
                d->Hide();
                return;
            }
        if (menu->onEscape)
            menu->onEscape();
        return;
    }
    bool shift = Input::GetKey(Key::LeftShift) || Input::GetKey(Key::RightShift);
    Selectable* current = focused();
    // A text field being typed into keeps the arrows, Return and Space for itself.
    bool typing = ringShown() && dynamic_cast<InputField*>(current) != nullptr;
    int step = 0;
    bool adjust = false;
    if (Input::GetKeyPressed(Key::Tab))
        step = shift ? -1 : 1;
    else if (typing)
        return;
    else if (Input::GetKeyPressed(Key::Down))
        step = 1;
    else if (Input::GetKeyPressed(Key::Up))
        step = -1;
    else if (Input::GetKeyPressed(Key::Right))
        step = 1, adjust = true;
    else if (Input::GetKeyPressed(Key::Left))
        step = -1, adjust = true;
    else if (current && (Input::GetKeyDown(Key::Return) || Input::GetKeyDown(Key::Space))) {
        keys_ = true;
        Activate(current);
        return;
    }
    if (step == 0)
        return;
    keys_ = true;
    // The first key after a click only shows where the focus is.
    if (!ringShown() && current) {
        Focus(current, true);
        return;
    }
    if (adjust && Adjust(current, step))
        return;
    Move(menu, step);
}

void MenuNavigator::Move(UIMenu* menu, int step) {
    std::vector<Selectable*> controls = Controls(menu);
    if (controls.empty())
        return;
    auto it = std::find(controls.begin(), controls.end(), focused());
    int n = static_cast<int>(controls.size());
    // From nothing, any direction starts at the first control.
    int i = it == controls.end() ? 0
                                 : ((static_cast<int>(it - controls.begin()) + step) % n + n) % n;
    Focus(controls[static_cast<size_t>(i)]);
}

void MenuNavigator::Focus(Selectable* s, bool showRing) {
    if (GameObject* old = focus_.get())
        if (UISystem* ui = scene().GetSystem<UISystem>(); ui && ui->selected() == old)
            ui->SetSelected(nullptr);
    if (GameObject* ring = ring_.get())
        scene().Destroy(ring);
    ring_.reset();
    focus_ = s ? &s->gameObject() : nullptr;
    if (!s || !showRing)
        return;
    // A frame of four thin bars just outside the control.
    GameObject* ring =
        scene().CreateGameObject(s->gameObject().name() + " Focus", &s->gameObject().transform());
    ring->AddComponent<RectTransform>()->StretchToParent();
    const float w = 4, out = 6;
    struct Edge {
        Vec2 min, max, size, pos;
    } edges[] = {
        {{0, 1}, {1, 1}, {2 * out, w}, {0, out - w / 2}},
        {{0, 0}, {1, 0}, {2 * out, w}, {0, -out + w / 2}},
        {{0, 0}, {0, 1}, {w, 2 * out}, {-out + w / 2, 0}},
        {{1, 0}, {1, 1}, {w, 2 * out}, {out - w / 2, 0}},
    };
    for (const Edge& e : edges) {
        GameObject* bar = scene().CreateGameObject("Focus Edge", &ring->transform());
        auto* rt = bar->AddComponent<RectTransform>();
        rt->SetAnchors(e.min, e.max);
        rt->sizeDelta = e.size;
        rt->anchoredPosition = e.pos;
        auto* img = bar->AddComponent<Image>();
        img->color = Color::Hex(0xffd45a);
        img->raycastTarget = false;
    }
    ring_ = ring;
    // Typing goes to a focused text field.
    if (dynamic_cast<InputField*>(s))
        if (UISystem* ui = scene().GetSystem<UISystem>())
            ui->SetSelected(&s->gameObject());
}

void MenuNavigator::Activate(Selectable* s) {
    if (auto* b = dynamic_cast<Button*>(s))
        b->Press();
    else if (auto* t = dynamic_cast<Toggle*>(s))
        t->SetIsOn(!t->isOn());
    else if (auto* d = dynamic_cast<Dropdown*>(s))
        Adjust(d, 1);
}

bool MenuNavigator::Adjust(Selectable* s, int step) {
    if (auto* slider = dynamic_cast<Slider*>(s)) {
        float range = slider->maxValue() - slider->minValue();
        float delta = slider->wholeNumbers() ? static_cast<float>(step)
                                             : range * 0.1f * static_cast<float>(step);
        slider->SetValue(slider->value() + delta);
        return true;
    }
    if (auto* d = dynamic_cast<Dropdown*>(s)) {
        int n = static_cast<int>(d->options.size());
        if (n > 0)
            d->SetValue(((d->value() + step) % n + n) % n);
        return true;
    }
    return false;
}

}  // namespace vh
