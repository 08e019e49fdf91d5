#include "editor/object_params_menu.h"

#include <cmath>
#include <cstdio>

#include "editor/level_editor.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "ui/localized_text.h"
#include "ui/sound_managers.h"

namespace vh {

namespace {

constexpr Color kCard = Color::Hex(0x141b24);
constexpr Color kShade = Color::Hex(0x05080c, 0.7f);
constexpr Color kGold = Color::Hex(0xf0c24a);
constexpr float kRowHeight = 58;

}  // namespace

std::string LE_UIParameterSlider::FormatValue(float v, bool whole) {
    char buf[32];
    if (whole) {
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::lround(v)));
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    // Russian writes a decimal comma.
    if (Localization::GetLanguage() == "Russian")
        for (char& c : s)
            if (c == '.')
                c = ',';
    return s;
}

void LE_UIParameterSlider::InitUI(const LE_ObjectParam& param) {
    LE_UIParameter::InitUI(param);
    parameterName = Localization::Get(param.name);
    wholeNumbers = param.type == LE_ObjectParam::Type::Int;
    if (valueSlider) {
        valueSlider->SetRange(param.minValue, param.maxValue);
        valueSlider->SetWholeNumbers(wholeNumbers);
        valueSlider->SetValueWithoutNotify(param.currentValue);
        valueSlider->onValueChanged.AddListener([this](float v) { SetValue(v); });
    }
    SetValue(param.currentValue);
}

std::string LE_UIParameterSlider::LocalizedUnit(const std::string& unit) {
    const size_t at = unit.find_first_not_of(' ');
    if (at == std::string::npos)
        return unit;
    const std::string term = "Unit/" + unit.substr(at);
    return Localization::Has(term) ? unit.substr(0, at) + Localization::Get(term) : unit;
}

void LE_UIParameterSlider::SetValue(float v) {
    value = v;
    if (nameText)
        nameText->SetText(parameterName + ": " + FormatValue(v, wholeNumbers) +
                          LocalizedUnit(unit));
}

void LE_UIParameterToggle::InitUI(const LE_ObjectParam& param) {
    LE_UIParameter::InitUI(param);
    if (nameText)
        nameText->SetText(Localization::Get(param.name));
    SetValue(param.currentValue);
}

void LE_UIParameterToggle::SetValue(float v) {
    value = v;
    if (selectedImage)
        selectedImage->gameObject().SetActive(v == 1);
}

void ObjectParamsMenu::Init(const std::string& objectName, std::shared_ptr<const UITexture> icon,
                            const std::vector<LE_ObjectParam>& params, LevelCell cell) {
    if (headerText)
        headerText->SetText(Localization::Get("Settings") + " " + Localization::Get(objectName));
    if (objectIcon && icon)
        objectIcon->sprite = std::move(icon);
    objectCell = cell;
    if (contentRoot)
        for (int i = contentRoot->childCount() - 1; i >= 0; --i)
            scene().Destroy(&contentRoot->GetChild(i)->gameObject());
    uiParamsList.clear();
    for (size_t i = 0; i < params.size(); ++i)
        if (makeRow)
            if (LE_UIParameter* row = makeRow(params[i], static_cast<int>(i))) {
                row->InitUI(params[i]);
                uiParamsList.push_back(row);
            }
}

void ObjectParamsMenu::SaveAndClose() {
    UISoundManager::Click();
    std::vector<float> values;
    for (LE_UIParameter* row : uiParamsList)
        values.push_back(row->GetValue());
    if (LevelEditor::Instance)
        LevelEditor::Instance->SaveObjectParameters(objectCell, std::move(values));
    Hide();
}

ObjectParamsMenu* ObjectParamsMenu::Build(UIBuilder& ui, Transform& parent) {
    CanvasGroup* panel = ui.Panel(parent, "Object Params Menu", kShade);
    auto* menu = panel->gameObject().AddComponent<ObjectParamsMenu>();
    menu->HideImmediate();
    Image* card = ui.Image(panel->transform(), "Object Params Card", {0, 0}, {620, 640}, kCard);
    Transform& c = card->transform();
    menu->objectIcon = ui.Image(c, "Object Params Icon", {-250, 280}, {48, 48}, Color::White());
    menu->objectIcon->raycastTarget = false;
    // The title starts right of its icon and reads from there.
    menu->headerText = ui.Label(c, "Object Params Title", "", {28, 280}, {484, 60}, 24,
                                TextAnchor::MiddleLeft);
    menu->headerText->bold = true;
    menu->headerText->wrap = true;
    RectTransform* content = ui.Element(c, "Object Params Rows", {0, 40}, {580, 7 * kRowHeight});
    menu->contentRoot = &content->transform();
    UIBuilder* b = &ui;
    (void)b;
    Scene* scene = &panel->gameObject().scene();
    Transform* rows = menu->contentRoot;
    menu->makeRow = [scene, rows](const LE_ObjectParam& p, int row) -> LE_UIParameter* {
        UIBuilder u(*scene);
        const float y = 3 * kRowHeight - row * kRowHeight;
        if (p.type == LE_ObjectParam::Type::Bool) {
            Button* btn = u.Button(*rows, "Param Toggle " + std::to_string(row), "", {0, y},
                                   {560, kRowHeight - 8});
            btn->gameObject().GetComponent<Image>()->color = Color::Hex(0x1f2935);
            auto* r = btn->gameObject().AddComponent<LE_UIParameterToggle>();
            Image* box = u.Image(btn->transform(), "Param Toggle Box", {250, 0}, {34, 34},
                                 Color::Hex(0x2c3645));
            box->raycastTarget = false;
            Image* tick = u.Image(box->transform(), "Param Toggle Tick", {0, 0}, {22, 22}, kGold);
            tick->raycastTarget = false;
            r->selectedImage = tick;
            r->nameText = u.Label(btn->transform(), "Param Toggle Label", "", {-30, 0},
                                  {480, kRowHeight - 8}, 22, TextAnchor::MiddleLeft);
            r->nameText->raycastTarget = false;
            btn->onClick.AddListener([r] {
                UISoundManager::Click();
                r->ToggleValue();
            });
            return r;
        }
        RectTransform* holder =
            u.Element(*rows, "Param Row " + std::to_string(row), {0, y}, {560, kRowHeight});
        auto* r = holder->gameObject().AddComponent<LE_UIParameterSlider>();
        r->nameText = u.Label(holder->transform(), "Param Label " + std::to_string(row), "",
                              {-105, 0}, {350, kRowHeight}, 21, TextAnchor::MiddleLeft);
        r->nameText->raycastTarget = false;
        r->valueSlider =
            u.Slider(holder->transform(), "Param Slider " + std::to_string(row), {190, 0},
                     {180, 22}, p.minValue, p.maxValue, p.type == LE_ObjectParam::Type::Int);
        return r;
    };
    Button* close = ui.Button(c, "Object Params Close Button", "", {-120, -270}, {220, 60});
    close->gameObject().GetComponent<Image>()->color = Color::Hex(0x2b3746);
    Text* cl = ui.Label(close->transform(), "Object Params Close Label", "", {0, 0}, {220, 60}, 22);
    cl->bold = true;
    cl->raycastTarget = false;
    LocalizedText::Attach(cl, "Editor/CANCEL");
    close->onClick.AddListener([menu] {
        UISoundManager::Click();
        menu->Hide();
    });
    Button* save = ui.Button(c, "Object Params Save Button", "", {120, -270}, {220, 60});
    save->gameObject().GetComponent<Image>()->color = Color::Hex(0x3b7a4a);
    Text* sl = ui.Label(save->transform(), "Object Params Save Label", "", {0, 0}, {220, 60}, 22);
    sl->bold = true;
    sl->raycastTarget = false;
    LocalizedText::Attach(sl, "Editor/SAVE");
    save->onClick.AddListener([menu] { menu->SaveAndClose(); });
    menu->onEscape = [menu] { menu->Hide(); };
    return menu;
}

}  // namespace vh
