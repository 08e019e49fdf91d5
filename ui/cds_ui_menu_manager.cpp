#include "ui/cds_ui_menu_manager.h"

#include "ui/ui_menu.h"

namespace vh {

void CDSUIMenuManager::HideLoginMenu() {
    if (authMethodSelectionMenu && authMethodSelectionMenu->isActive())
        authMethodSelectionMenu->Hide();
    if (loginWithEmailMenu && loginWithEmailMenu->isActive())
        loginWithEmailMenu->Hide();
}

}  // namespace vh
