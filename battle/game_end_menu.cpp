#include "battle/game_end_menu.h"

#include "battle/game_controller.h"
#include "engine/core/game_object.h"
#include "engine/loc/localization.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "level/io_helper.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "ui/account_menus.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/game_prefs.h"
#include "ui/sound_managers.h"

namespace vh {

GameEndMenu::Row GameEndMenu::RatingRow(bool online, bool signedIn,
                                        const std::optional<online::CDSContent>& content,
                                        const std::string& userID) {
    Row r;
    r.rate = online && signedIn && content && content->creatorID != userID;
    r.login = online && !signedIn;
    return r;
}

void GameEndMenu::Show() {
    Show(isWin_);
}

void GameEndMenu::Show(bool isWin) {
    isWin_ = isWin;
    if (headerText) {
        headerText->SetText(
            Localization::Get(isWin ? "Ingame/Level Complete" : "Ingame/Game Over"));
        headerText->color = isWin ? winColor : lossColor;
    }
    GameController* gc = GameController::Instance;
    BaseMenu::Show();

    bool online = GamePrefs::GetCurrentLevelType() == GamePrefs::LevelType::Online;
    online::CDSMain* cds = online::CDSMain::Instance;
    bool signedIn = cds && cds->isLoggedIn();
    std::string user = online::CDSAuth::Instance ? online::CDSAuth::Instance->getUserID() : "";
    std::optional<online::CDSContent> content;
    if (gc)
        content = gc->levelContent;
    row_ = RatingRow(online, signedIn, content, user);
    if (rateTab)
        rateTab->SetActive(row_.rate);
    if (loginInfoTab)
        loginInfoTab->SetActive(row_.login);
    if (rebuildLayout)
        rebuildLayout(row_);
    FillStars(0);
    if (row_.rate) {
        int saved = IOHelper::getSavedLevelRating(content->contentID);
        if (saved > 0)
            FillStars(saved);
    }
}

void GameEndMenu::FillStars(int rating) {
    lit_ = rating;
    for (size_t i = 0; i < stars.size(); ++i)
        if (stars[i])
            stars[i]->color = static_cast<int>(i) < rating ? fillStarColor : defaultStarColor;
}

void GameEndMenu::RateLevel(int rating) {
    if (!row_.rate || rating < 1 || rating > 5)
        return;
    UISoundManager::Click();
    FillStars(rating);
    GameController* gc = GameController::Instance;
    online::CDSMain* cds = online::CDSMain::Instance;
    if (!gc || !gc->levelContent || !cds)
        return;
    std::string id = gc->levelContent->contentID;
    // Kept only once the service has stored it: the menu may be gone by then, the file is not.
    cds->RateContent(*gc->levelContent, rating,
                     [id, rating] { IOHelper::SaveLevelRating(id, rating); });
}

void GameEndMenu::LoginButtonEvent() {
    UISoundManager::Click();
    if (online::CDSAuth::Instance)
        online::CDSAuth::Instance->SetRedirectMenu(this);
    if (CDSUIMenuManager::Instance && CDSUIMenuManager::Instance->authMethodSelectionMenu)
        CDSUIMenuManager::Instance->authMethodSelectionMenu->Show();
    Hide();
}

}  // namespace vh
