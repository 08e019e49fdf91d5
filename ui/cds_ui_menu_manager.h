#pragma once
// CDSUIMenuManager: the account screens of a scene, in one place, so menus can reach one another
// (the browser sends a player who is not signed in to the sign-in method menu, a completed
// sign-in closes the sign-in menus). One per scene that has account screens; the references are
// set when the scene is composed and may be absent.

#include "engine/core/component.h"
#include "engine/core/single_instance.h"

namespace vh {

class UIMenu;

class CDSUIMenuManager : public Component, public SingleInstance<CDSUIMenuManager> {
  public:
    UIMenu* authMethodSelectionMenu = nullptr;
    UIMenu* loginWithEmailMenu = nullptr;
    UIMenu* resetPasswordMenu = nullptr;
    UIMenu* registrationMenu = nullptr;
    UIMenu* searchLevelsMenu = nullptr;

    // Hides the sign-in method menu, then the e-mail sign-in menu, each only if it is shown.
    void HideLoginMenu();

  protected:
    void Start() override { RegisterInstance(this); }
};

}  // namespace vh
