#pragma once
// ControlsEditor: the layout mode of a scene's on-screen controls (the editor's camera joystick
// and tool bar, the battle's buttons). In the mode every editable control can be dragged with a
// finger and a slider scales them all; leaving it stores the layout in the settings store under
// the scene's prefsTag, and every later start restores it. Reset returns to the layout the scene
// had the first time it ran. Positions are anchored positions relative to each control's own
// parent, in the canvas's reference units.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "engine/ui/event_handlers.h"
#include "engine/ui/ui_rect.h"

namespace vh {

class BaseMenu;
class Button;
class RectTransform;
class Slider;
class Transform;
class UIBuilder;

// Drags its control while the layout mode is on: the control's pivot follows the finger, as
// far as the control stays whole on the screen and clear of `keepClear` (the layout mode's
// panel, whose buttons must stay in reach).
class UIElementDragger : public Component, public IPointerDownHandler, public IPointerUpHandler {
  public:
    bool dragging = false;
    RectTransform* rt = nullptr;
    RectTransform* keepClear = nullptr;

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;

  protected:
    void Start() override;
    void Update() override;

  private:
    int pointer_ = -1;
};

class ControlsEditor : public Component, public SingleInstance<ControlsEditor> {
  public:
    BaseMenu* controlsEditorMenu = nullptr;
    RectTransform* controlsEditorRoot = nullptr;
    std::vector<RectTransform*> editableElements;
    Slider* sizeSlider = nullptr;
    std::string prefsTag;
    std::vector<Transform*> parentObjects;
    // The layout mode's panel (hint, size, reset and save): no control may lie over it.
    RectTransform* panelCard = nullptr;
    // A stored scale outside these is not used (the stored layout is then left aside whole).
    static constexpr float kMinScale = 0.25f, kMaxScale = 4.0f;

    // Puts the controls where the player saved them. A stored layout that cannot be used (a
    // value that is not a number, a scale out of range, a control whose centre would be off the
    // screen) is left aside whole: the scene's own layout stays, and one warning is logged.
    void RestoreSavedControls();

    // Makes a scene's layout editor for `elements` under prefsTag `tag`, with its panel on
    // `root` (hidden): a hint, the size slider, the reset and the save buttons, named for
    // scripts "Controls Editor Menu", "Controls Size Slider", "Controls Reset Button" and
    // "Controls Save Button". `button` makes a labelled button in the scene's style; the save
    // button calls `onSave`, which leaves the mode (SaveAndExit and whatever the scene adds).
    using ButtonMaker =
        std::function<Button*(Transform& parent, const std::string& name, const std::string& term,
                              Vec2 position, Vec2 size, bool primary)>;
    static ControlsEditor* Build(UIBuilder& ui, Transform& root, const std::string& tag,
                                 std::vector<RectTransform*> elements, const ButtonMaker& button,
                                 std::function<void()> onSave);

    void Init();
    void SaveAndExit();
    void Reset();
    void SetScale(float scale);
    bool editing() const { return editing_; }

    // Moves `element` the shortest way out of `keepClear` (a screen rectangle), choosing among
    // the four sides one that leaves it on the `screen` where there is one. Returns whether
    // it moved.
    static bool MoveClear(RectTransform& element, const UIRect& keepClear, const UIRect& screen);

  protected:
    void Awake() override { RegisterInstance(this); }
    void Start() override;

  private:
    // Moves every control lying over the panel out of it (after a change of size, a reset).
    void KeepClearOfPanel();
    void SetButtonsEnabled(RectTransform* element, bool on);
    static void MoveUnder(RectTransform* element, Transform* parent);
    bool editing_ = false;
};

}  // namespace vh
