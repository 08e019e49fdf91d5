#pragma once
// UINotification: the modal notice box with one close button, where the online service's
// failures and warnings reach the player. A notice stays until closed; a second one replaces the
// text of the first.

#include <string>

#include "engine/core/single_instance.h"
#include "online/cds_messages.h"
#include "ui/ui_menu.h"

namespace vh {

class Text;

class UINotification : public UIMenu, public SingleInstance<UINotification> {
  public:
    // The message table; the game's default unless the scene sets another.
    const online::CDSMessages* messages = &online::CDSMessages::Default();
    Text* notificationText = nullptr;

    using UIMenu::Show;
    void Show(online::CDSMessages::EventType type);
    // An empty notice for a kind the table does not hold.
    void Show(int type);
    void ShowAuthError(int errorCode);
    void ShowEmailVerificationWarning();
    void ShowResetPasswordWarning();
    // The default error text, whatever the code.
    void ShowDatabaseError(int errorCode);
    // The upload limit text, a space and the wait as "01h:30m".
    void ShowLimitExceededWarning(long long secondsToWait);
    // The close button: click, then Hide.
    void CloseButtonClickEvent();

    // "{0:D2}h:{1:D2}m" of the hours (0 to 23, whole days dropped) and minutes in `seconds`.
    static std::string FormatWait(long long seconds);

  private:
    void ShowText(const std::string& text);
};

}  // namespace vh
