#pragma once
// MenuNavigator: the keyboard's way through a scene's menus, for players without a mouse or a
// touch screen. It acts on the topmost shown menu (the highest canvas, and among menus of one
// canvas the one created last): Esc runs that menu's onEscape; Tab and the arrows move a focus
// ring through its controls (Shift+Tab goes back); Enter or Space presses the focused control.
// On a slider, Left and Right move the value by a tenth of its range; on a dropdown they pick the
// previous or next option. A focused text field takes the typing (and keeps the arrows, Return
// and Space); Tab leaves it.
//
// Every menu that comes up has its first control focused, so Enter presses it at once and the
// arrows start from it (never from the end of the list). The ring shows while the keys are in use:
// a menu opened by a key shows it at once; after a click or a touch it waits for the first key,
// which then only shows it. A focused text field takes the typing once the ring shows.
// With no menu up, Esc runs onEscapeWithoutMenu (the editor opens its menu with it).

#include <functional>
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
    // Whether the focus ring shows.
    bool ringShown() const;
    // What Esc does while no menu is up; empty: nothing.
    std::function<void()> onEscapeWithoutMenu;

  protected:
    void Update() override;

  private:
    void Move(UIMenu* menu, int step);
    void Focus(Selectable* s, bool showRing = true);
    void FocusFirst(UIMenu* menu);
    void Activate(Selectable* s);
    bool Adjust(Selectable* s, int step);

    Ref<GameObject> focus_;
    Ref<GameObject> ring_;
    UIMenu* focusMenu_ = nullptr;  // compared only
    bool keys_ = false;  // the last input was a key, not a click or a touch
};

}  // namespace vh
