#pragma once
// The spawn point parameter menu: one row per editable parameter of the touched spawn point, a
// slider for Int and Float values (Int in whole steps) and a toggle for Bool ones, in the
// parameters' stored order. Only its save button stores the rows' values (as one undoable edit);
// closing it another way stores nothing. Rows are rebuilt each time the menu opens.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "level/editable_parameters.h"
#include "level/level_cell.h"
#include "ui/ui_menu.h"

namespace vh {

class Image;
class Slider;
class Text;
class Transform;
class UIBuilder;
struct UITexture;

// One row of the menu.
class LE_UIParameter : public Component {
  public:
    Text* nameText = nullptr;
    float value = 0;
    std::string unit;

    virtual void InitUI(const LE_ObjectParam& param) {
        value = param.currentValue;
        unit = param.unit;
    }
    virtual void SetValue(float v) { value = v; }
    float GetValue() const { return value; }
};

class LE_UIParameterSlider : public LE_UIParameter {
  public:
    Slider* valueSlider = nullptr;
    std::string parameterName;
    bool wholeNumbers = false;

    void InitUI(const LE_ObjectParam& param) override;
    void SetValue(float v) override;
    // The value as the row shows it: a whole number, or one decimal in the player's language.
    static std::string FormatValue(float v, bool whole);
    // A unit as the row shows it (" s" is " с" in Russian); one without a translation as it is.
    static std::string LocalizedUnit(const std::string& unit);
};

class LE_UIParameterToggle : public LE_UIParameter {
  public:
    Image* selectedImage = nullptr;

    void InitUI(const LE_ObjectParam& param) override;
    void SetValue(float v) override;
    // On exactly when the value is 1, so any other value (a stored 0.5) shows off and a press
    // turns it on.
    void ToggleValue() { SetValue(value == 1 ? 0.0f : 1.0f); }
};

class ObjectParamsMenu : public BaseMenu {
  public:
    Image* objectIcon = nullptr;
    Text* headerText = nullptr;
    Transform* contentRoot = nullptr;
    std::vector<LE_UIParameter*> uiParamsList;
    LevelCell objectCell;
    // Builds a row under contentRoot; set by the screen.
    std::function<LE_UIParameter*(const LE_ObjectParam&, int row)> makeRow;

    void Init(const std::string& objectName, std::shared_ptr<const UITexture> icon,
              const std::vector<LE_ObjectParam>& params, LevelCell cell);
    void SaveAndClose();

    static ObjectParamsMenu* Build(UIBuilder& ui, Transform& parent);
};

}  // namespace vh
