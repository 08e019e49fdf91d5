#include "editor/controls_editor.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/io/settings_store.h"
#include "engine/ui/button.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "level/io_helper.h"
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
    if (const Touch* t = Input::GetTouch(pointer_))
        rt->SetPosition(t->position);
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

void ControlsEditor::RestoreSavedControls() {
    const std::string t = prefsTag;
    if (SettingsStore::GetInt(t + "custom_controls") == 0)
        return;
    for (size_t i = 0; i < editableElements.size(); ++i) {
        RectTransform* e = editableElements[i];
        const std::string n = std::to_string(i);
        Vec3 p = IOHelper::GetVectorPref(t + "control_pos" + n,
                                         {e->anchoredPosition.x, e->anchoredPosition.y, 0});
        e->anchoredPosition = {p.x, p.y};
        e->transform().SetLocalScale(
            IOHelper::GetVectorPref(t + "control_scale" + n, e->transform().localScale()));
    }
    if (sizeSlider)
        sizeSlider->SetValueWithoutNotify(SettingsStore::GetFloat(t + "control_scale", 1));
}

void ControlsEditor::SetButtonsEnabled(RectTransform* element, bool on) {
    for (Button* b : element->gameObject().GetComponentsInChildren<Button>(true))
        b->interactable = on;
}

void ControlsEditor::Init() {
    if (controlsEditorMenu)
        controlsEditorMenu->ShowImmediate();
    for (RectTransform* e : editableElements) {
        if (!e->gameObject().GetComponent<UIElementDragger>())
            e->gameObject().AddComponent<UIElementDragger>();
        SetButtonsEnabled(e, false);
    }
    editing_ = true;
}

void ControlsEditor::SaveAndExit() {
    const std::string t = prefsTag;
    SettingsStore::SetInt(t + "custom_controls", 1);
    SettingsStore::SetFloat(t + "control_scale", sizeSlider ? sizeSlider->value() : 1);
    for (size_t i = 0; i < editableElements.size(); ++i) {
        RectTransform* e = editableElements[i];
        const std::string n = std::to_string(i);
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
}

void ControlsEditor::SetScale(float scale) {
    if (sizeSlider)
        sizeSlider->SetValueWithoutNotify(scale);
    for (RectTransform* e : editableElements)
        e->transform().SetLocalScale({scale, scale, scale});
}

}  // namespace vh
