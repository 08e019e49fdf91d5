#pragma once
// UILoadingScreen: the busy screen the online service drives while it talks to the backend.
// Hidden; shown busy (indicator running, no text); or shown with a transfer line ("Uploading
// Fort to the server") and progress. Hide returns it to hidden with the progress reset and the
// line turned off, so the next Show never starts with a stale percentage.

#include <string>

#include "engine/core/single_instance.h"
#include "ui/ui_menu.h"

namespace vh {

class CDSIndicator;
class Text;

class UILoadingScreen : public UIMenu, public SingleInstance<UILoadingScreen> {
  public:
    CDSIndicator* Indicator = nullptr;
    Text* infoText = nullptr;

    void Show() override;
    void Hide() override;
    void ShowUploadScreen(const std::string& contentName);
    void ShowDownloadScreen(const std::string& contentName);
    // progress runs 0 to 1.
    void SetProgressUI(float progress);
};

}  // namespace vh
