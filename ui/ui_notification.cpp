#include "ui/ui_notification.h"

#include <cstdio>

#include "engine/ui/text.h"
#include "ui/sound_managers.h"

namespace vh {

void UINotification::ShowText(const std::string& text) {
    if (notificationText)
        notificationText->SetText(text);
    UIMenu::Show();
}

void UINotification::Show(online::CDSMessages::EventType type) {
    ShowText(messages->Get(type));
}
void UINotification::Show(int type) {
    ShowText(messages->Get(type));
}
void UINotification::ShowAuthError(int errorCode) {
    ShowText(messages->GetAuthError(errorCode));
}

void UINotification::ShowEmailVerificationWarning() {
    ShowText(messages->Get(online::CDSMessages::EventType::EmailVerificationRequired));
}

void UINotification::ShowResetPasswordWarning() {
    ShowText(messages->Get(online::CDSMessages::EventType::ResetPassword));
}

void UINotification::ShowDatabaseError(int) {
    ShowText(messages->Get(online::CDSMessages::EventType::DefaultAuthError));
}

void UINotification::ShowLimitExceededWarning(long long secondsToWait) {
    ShowText(messages->Get(online::CDSMessages::EventType::UploadLimitExceeded) + " " +
             FormatWait(secondsToWait));
}

void UINotification::CloseButtonClickEvent() {
    UISoundManager::Click();
    Hide();
}

std::string UINotification::FormatWait(long long seconds) {
    if (seconds < 0)
        seconds = 0;
    long long hours = (seconds / 3600) % 24;
    long long minutes = (seconds / 60) % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02lldh:%02lldm", hours, minutes);
    return text;
}

}  // namespace vh
