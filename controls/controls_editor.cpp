#include "controls/controls_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/io/settings_store.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "level/io_helper.h"
#include "ui/localized_text.h"
#include "ui/sound_managers.h"
#include "ui/ui_menu.h"

namespace vh {

void UIElementDragger::Start() {
    rt = gameObject().GetComponent<RectTransform>();
}

void UIElementDragger::OnPointerDown(PointerEventData& e) {
    dragging = true;
    pointer_ = e.pointerId;
}

void UIElementDragger::OnPointerUp(PointerEventData& e) {
    if (e.pointerId == pointer_)
        dragging = false;
}

void UIElementDragger::Update() {
    if (!dragging || !rt)
        return;
    if (const Touch* t = Input::GetTouch(pointer_)) {
        rt->SetPosition(t->position);
        Canvas* c = rt->canvas();
        if (!c)
            return;
        const UIRect screen{{0, 0}, c->screenSize()};
        // Whole on the screen (as far as it fits there) ...
        const UIRect own = rt->worldRect();
        Vec2 in{0, 0};
        if (own.min.x < screen.min.x) in.x = screen.min.x - own.min.x;
        else if (own.max.x > screen.max.x) in.x = std::max(screen.max.x - own.max.x, screen.min.x - own.min.x);
        if (own.min.y < screen.min.y) in.y = screen.min.y - own.min.y;
        else if (own.max.y > screen.max.y) in.y = std::max(screen.max.y - own.max.y, screen.min.y - own.min.y);
        if (in.x != 0 || in.y != 0)
            rt->SetPosition(rt->position() + in);
        // ... and clear of the panel.
        if (keepClear && keepClear->gameObject().activeInHierarchy())
            ControlsEditor::MoveClear(*rt, keepClear->worldRect(), screen);
    }
}

bool ControlsEditor::MoveClear(RectTransform& element, const UIRect& keep, const UIRect& screen) {
    const UIRect own = element.worldRect();
    if (own.Intersect(keep).Empty())
        return false;
    // The four ways out, each just past one side of the rectangle.
    const Vec2 ways[] = {{keep.min.x - own.max.x, 0},
                         {keep.max.x - own.min.x, 0},
                         {0, keep.min.y - own.max.y},
                         {0, keep.max.y - own.min.y}};
    auto onScreen = [&](Vec2 d) {
        return own.min.x + d.x >= screen.min.x - 0.5f && own.max.x + d.x <= screen.max.x + 0.5f &&
               own.min.y + d.y >= screen.min.y - 0.5f && own.max.y + d.y <= screen.max.y + 0.5f;
    };
    const Vec2* best = nullptr;
    for (bool needScreen : {true, false}) {
        for (const Vec2& d : ways)
            if ((!needScreen || onScreen(d)) &&
                (!best || d.SqrMagnitude() < best->SqrMagnitude()))
                best = &d;
        if (best)
            break;
    }
    element.SetPosition(element.position() + *best);
    return true;
}

ControlsEditor* ControlsEditor::Build(UIBuilder& ui, Transform& root, const std::string& tag,
                                      std::vector<RectTransform*> elements,
                                      const ButtonMaker& button, std::function<void()> onSave) {
    GameObject* holder = root.gameObject().scene().CreateGameObject("Controls Editor");
    auto* ce = holder->AddComponent<ControlsEditor>();
    ce->prefsTag = tag;
    ce->editableElements = std::move(elements);
    CanvasGroup* panel = ui.Panel(root, "Controls Editor Menu", Color::Clear());
    panel->gameObject().GetComponent<Image>()->raycastTarget = false;
    auto* menu = panel->gameObject().AddComponent<BaseMenu>();
    menu->HideImmediate();
    ce->controlsEditorMenu = menu;
    ce->controlsEditorRoot = panel->gameObject().GetComponent<RectTransform>();
    Image* card = ui.Image(panel->transform(), "Controls Editor Card", {0, 0}, {620, 210},
                           Color::Hex(0x141b24, 0.95f));
    auto* cardRect = card->gameObject().GetComponent<RectTransform>();
    ce->panelCard = cardRect;
    cardRect->SetAnchor({0.5f, 1});
    cardRect->pivot = {0.5f, 1};
    cardRect->anchoredPosition = {0, -96};
    Text* title = ui.Label(card->transform(), "Controls Editor Title", "", {0, 76}, {590, 40}, 22);
    LocalizedText::Attach(title, "Editor/LAYOUT_HINT");
    Text* sizeLabel = ui.Label(card->transform(), "Controls Size Label", "", {-170, 22}, {150, 40},
                               22, TextAnchor::MiddleLeft);
    LocalizedText::Attach(sizeLabel, "Editor/LAYOUT_SIZE");
    Slider* size = ui.Slider(card->transform(), "Controls Size Slider", {70, 22}, {300, 22}, 0.6f,
                             1.6f, false);
    size->SetValueWithoutNotify(1);
    size->onValueChanged.AddListener([ce](float v) { ce->SetScale(v); });
    ce->sizeSlider = size;
    button(card->transform(), "Controls Reset Button", "Editor/LAYOUT_RESET", {-125, -55},
           {220, 60}, false)
        ->onClick.AddListener([ce] {
            UISoundManager::Click();
            ce->Reset();
        });
    // Esc leaves the mode as the save button does.
    menu->onEscape = onSave;
    button(card->transform(), "Controls Save Button", "Editor/SAVE", {125, -55}, {220, 60}, true)
        ->onClick.AddListener(std::move(onSave));
    return ce;
}

void ControlsEditor::Start() {
    const std::string t = prefsTag;
    if (SettingsStore::GetInt(t + "def_controls") != 1) {
        for (size_t i = 0; i < editableElements.size(); ++i) {
            RectTransform* e = editableElements[i];
            const std::string n = std::to_string(i);
            IOHelper::SetVectorPref(t + "def_control_pos" + n,
                                    {e->anchoredPosition.x, e->anchoredPosition.y, 0});
            IOHelper::SetVectorPref(t + "def_control_scale" + n, e->transform().localScale());
        }
        SettingsStore::SetInt(t + "def_controls", 1);
    }
    parentObjects.clear();
    for (RectTransform* e : editableElements)
        parentObjects.push_back(e->transform().parent());
}

namespace {

// A stored float that is there and is a finite number; absent gives `fallback`, anything else
// (text, a whole number, not finite) gives nothing.
std::optional<float> StoredNumber(const std::string& key, float fallback) {
    if (!SettingsStore::HasKey(key))
        return fallback;
    float v = SettingsStore::GetFloat(key, std::numeric_limits<float>::quiet_NaN());
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<Vec3> StoredVector(const std::string& key, Vec3 fallback) {
    auto x = StoredNumber(key + "x", fallback.x), y = StoredNumber(key + "y", fallback.y),
         z = StoredNumber(key + "z", fallback.z);
    if (!x || !y || !z)
        return std::nullopt;
    return Vec3{*x, *y, *z};
}

}  // namespace

void ControlsEditor::RestoreSavedControls() {
    const std::string t = prefsTag;
    if (SettingsStore::GetInt(t + "custom_controls") == 0)
        return;
    // The layout as the scene built it, kept in case the stored one cannot be used.
    struct Place {
        Vec2 position;
        Vec3 scale;
    };
    std::vector<Place> built;
    for (RectTransform* e : editableElements)
        built.push_back({e->anchoredPosition, e->transform().localScale()});
    std::string fault;
    for (size_t i = 0; i < editableElements.size() && fault.empty(); ++i) {
        RectTransform* e = editableElements[i];
        const std::string n = std::to_string(i);
        auto p = StoredVector(t + "control_pos" + n, {built[i].position.x, built[i].position.y, 0});
        auto s = StoredVector(t + "control_scale" + n, built[i].scale);
        if (!p || !s) {
            fault = "control " + n + " holds a value that is not a number";
            break;
        }
        if (s->x < kMinScale || s->x > kMaxScale || s->y < kMinScale || s->y > kMaxScale) {
            fault = "control " + n + " has a scale out of range";
            break;
        }
        e->anchoredPosition = {p->x, p->y};
        e->transform().SetLocalScale({s->x, s->y, s->z});
        // Its centre must stay on the screen, or the player could never reach it again.
        if (Canvas* c = e->canvas()) {
            UIRect own = e->worldRect();
            Vec2 centre = (own.min + own.max) * 0.5f;
            if (!UIRect{{0, 0}, c->screenSize()}.Contains(centre))
                fault = "control " + n + " is off the screen";
        }
    }
    auto slider = StoredNumber(t + "control_scale", 1);
    if (fault.empty() && (!slider || *slider < kMinScale || *slider > kMaxScale))
        fault = "the size holds an unusable value";
    if (!fault.empty()) {
        for (size_t i = 0; i < editableElements.size(); ++i) {
            editableElements[i]->anchoredPosition = built[i].position;
            editableElements[i]->transform().SetLocalScale(built[i].scale);
        }
        Log::Warning("The stored layout of the on-screen controls (", t.empty() ? "untagged" : t,
                     ") is not used: ", fault, "; the default layout stays");
        return;
    }
    if (sizeSlider)
        sizeSlider->SetValueWithoutNotify(*slider);
}

void ControlsEditor::SetButtonsEnabled(RectTransform* element, bool on) {
    // Switched off, not only greyed: a press then reaches the dragger on the control itself
    // rather than the button it lands on.
    for (Selectable* b : element->gameObject().GetComponentsInChildren<Selectable>(true)) {
        b->interactable = on;
        b->SetEnabled(on);
    }
}

void ControlsEditor::MoveUnder(RectTransform* element, Transform* parent) {
    if (!parent || element->transform().parent() == parent)
        return;
    // The control stays where it is on the screen; its anchored position becomes relative to
    // the new parent.
    const Vec2 at = element->position();
    element->transform().SetParent(parent, false);
    element->SetPosition(at);
}

void ControlsEditor::Init() {
    if (controlsEditorMenu)
        controlsEditorMenu->ShowImmediate();
    // Over everything else, so that the controls stay in sight while the menus are hidden.
    for (RectTransform* e : editableElements) {
        if (controlsEditorRoot)
            MoveUnder(e, &controlsEditorRoot->transform());
        auto* dragger = e->gameObject().GetComponent<UIElementDragger>();
        if (!dragger)
            dragger = e->gameObject().AddComponent<UIElementDragger>();
        dragger->keepClear = panelCard;
        SetButtonsEnabled(e, false);
    }
    editing_ = true;
    KeepClearOfPanel();
}

void ControlsEditor::KeepClearOfPanel() {
    if (!panelCard || !panelCard->gameObject().activeInHierarchy())
        return;
    for (RectTransform* e : editableElements)
        if (Canvas* c = e->canvas())
            MoveClear(*e, panelCard->worldRect(), UIRect{{0, 0}, c->screenSize()});
}

void ControlsEditor::SaveAndExit() {
    const std::string t = prefsTag;
    SettingsStore::SetInt(t + "custom_controls", 1);
    SettingsStore::SetFloat(t + "control_scale", sizeSlider ? sizeSlider->value() : 1);
    for (size_t i = 0; i < editableElements.size(); ++i) {
        RectTransform* e = editableElements[i];
        const std::string n = std::to_string(i);
        if (i < parentObjects.size())
            MoveUnder(e, parentObjects[i]);
        IOHelper::SetVectorPref(t + "control_pos" + n,
                                {e->anchoredPosition.x, e->anchoredPosition.y, 0});
        IOHelper::SetVectorPref(t + "control_scale" + n, e->transform().localScale());
        if (auto* d = e->gameObject().GetComponent<UIElementDragger>())
            scene().Destroy(d);
        SetButtonsEnabled(e, true);
    }
    if (controlsEditorMenu)
        controlsEditorMenu->HideImmediate();
    editing_ = false;
}

void ControlsEditor::Reset() {
    const std::string t = prefsTag;
    for (size_t i = 0; i < editableElements.size(); ++i) {
        RectTransform* e = editableElements[i];
        const std::string n = std::to_string(i);
        Vec3 p = IOHelper::GetVectorPref(t + "def_control_pos" + n,
                                         {e->anchoredPosition.x, e->anchoredPosition.y, 0});
        e->anchoredPosition = {p.x, p.y};
        e->transform().SetLocalScale(
            IOHelper::GetVectorPref(t + "def_control_scale" + n, e->transform().localScale()));
    }
    if (sizeSlider)
        sizeSlider->SetValueWithoutNotify(1);
    if (editing_)
        KeepClearOfPanel();
}

void ControlsEditor::SetScale(float scale) {
    if (sizeSlider)
        sizeSlider->SetValueWithoutNotify(scale);
    for (RectTransform* e : editableElements)
        e->transform().SetLocalScale({scale, scale, scale});
    if (editing_)
        KeepClearOfPanel();
}

}  // namespace vh
