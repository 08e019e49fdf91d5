#pragma once
// ControlsEditor: the layout mode of a scene's on-screen controls (the editor's camera joystick
// and tool bar, the battle's buttons). In the mode every editable control can be dragged with a
// finger and a slider scales them all; leaving it stores the layout in the settings store under
// the scene's prefsTag, and every later start restores it. Reset returns to the layout the scene
// had the first time it ran. Positions are anchored positions relative to each control's own
// parent, in the canvas's reference units.

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "engine/ui/event_handlers.h"

namespace vh {

class BaseMenu;
class Button;
class RectTransform;
class Slider;
class Transform;

// Drags its control while the layout mode is on: the control's pivot follows the finger.
class UIElementDragger : public Component, public IPointerDownHandler, public IPointerUpHandler {
  public:
    bool dragging = false;
    RectTransform* rt = nullptr;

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

    void RestoreSavedControls();
    void Init();
    void SaveAndExit();
    void Reset();
    void SetScale(float scale);
    bool editing() const { return editing_; }

  protected:
    void Awake() override { RegisterInstance(this); }
    void Start() override;

  private:
    void SetButtonsEnabled(RectTransform* element, bool on);
    bool editing_ = false;
};

}  // namespace vh
