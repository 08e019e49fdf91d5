#pragma once
// UIMenu: every screen of the game (main menu, settings, loading panel, notices, the battle's
// and the editor's panels) is a menu: a panel that is always present in its scene and is shown
// or hidden by fading the opacity of its canvas group. A menu counts as shown exactly while its
// group takes touches; opacity alone does not count.
//
// Fades run on real time, so menus fade while the game is paused. A fade-in turns touches on at
// its end, a fade-out turns them off at its start. Show or Hide during a running fade stops every
// routine of this menu object (the fade and whatever a derived menu started) and fades on from the
// current opacity. The immediate versions change nothing about a running fade.
//
// BaseMenu: the plain menu type other components hold; derived menus extend the creation hook,
// Show and Hide and always run the base behaviour as well.

#include <functional>

#include "engine/core/component.h"
#include "engine/core/routine.h"

namespace vh {

class CanvasGroup;

class UIMenu : public Component {
  public:
    // Seconds a fade lasts.
    float fadeSpeed = 0.2f;
    CanvasGroup* menuCG = nullptr;
    bool isTweening = false;
    // What Esc does while this is the topmost shown menu (set when the scene is composed); empty:
    // Esc does nothing here.
    std::function<void()> onEscape;
    // Whether keyboard navigation may pick this menu as the topmost one (a toast may not).
    bool takesKeys = true;

    virtual void Show();
    virtual void Hide();
    virtual void ShowImmediate();
    virtual void HideImmediate();
    // Whether the menu takes touches.
    bool isActive() const;

  protected:
    // The creation hook: takes the menu's canvas group (adding one when the panel has none).
    void Awake() override;

  private:
    Routine Fade(float target, bool inputOnAtEnd);
};

class BaseMenu : public UIMenu {};

}  // namespace vh
