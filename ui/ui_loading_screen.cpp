#include "ui/ui_loading_screen.h"

#include "engine/loc/localization.h"
#include "engine/ui/text.h"
#include "ui/cds_indicator.h"

namespace vh {

void UILoadingScreen::Show() {
    UIMenu::Show();
    if (Indicator)
        Indicator->StartAnimation();
}

void UILoadingScreen::Hide() {
    UIMenu::Hide();
    if (Indicator) {
        Indicator->StopAnimation();
        Indicator->ResetProgress();
    }
    if (infoText)
        infoText->SetEnabled(false);
}

void UILoadingScreen::ShowUploadScreen(const std::string& contentName) {
    if (infoText) {
        infoText->SetEnabled(true);
        infoText->SetText(Localization::Get("UPLOADING") + " " + contentName + " " +
                          Localization::Get("To server"));
    }
    Show();
}

void UILoadingScreen::ShowDownloadScreen(const std::string& contentName) {
    if (infoText) {
        infoText->SetEnabled(true);
        infoText->SetText(Localization::Get("DOWNLOADING") + " " + contentName);
    }
    Show();
}

void UILoadingScreen::SetProgressUI(float progress) {
    if (Indicator)
        Indicator->SetProgress(progress);
}

}  // namespace vh
