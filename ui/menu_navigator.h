#pragma once
// MenuNavigator: the keyboard's way through a scene's menus, for players without a mouse or a
// touch screen. It acts on the topmost shown menu (the highest canvas, and among menus of one
// canvas the one created last): Esc runs that menu's onEscape; Tab and the arrows move a focus
// ring through its controls (Shift+Tab goes back); Enter or Space presses the focused control.
// On a slider, Left and Right move the value by a tenth of its range; on a dropdown they pick the
// previous or next option. A focused text field takes the typing (and keeps the arrows, Return
// and Space); Tab leaves it. The ring appears with the first key, so mouse players never see it.

#include <string>

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace vh {

class GameObject;
class Selectable;
class UIMenu;

class MenuNavigator : public Component {
  public:
    // The topmost shown menu of the scene, or nullptr.
    UIMenu* TopMenu() const;
    // The focused control, or nullptr.
    Selectable* focused() const;

  protected:
    void Update() override;

  private:
    void Move(UIMenu* menu, int step);
    void Focus(Selectable* s);
    void Activate(Selectable* s);
    bool Adjust(Selectable* s, int step);

    Ref<GameObject> focus_;
    Ref<GameObject> ring_;
    UIMenu* focusMenu_ = nullptr;  // compared only
};

}  // namespace vh
