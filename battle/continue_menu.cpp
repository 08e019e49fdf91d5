#include "battle/continue_menu.h"

#include <string>

#include "engine/loc/localization.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "ui/ad_controller.h"
#include "ui/sound_managers.h"

namespace vh {

void ContinueMenu::Show() {
    BaseMenu::Show();
    SetInfo(false);
    StopRoutine("Countdown");
    StartRoutine("Countdown", Countdown(kCountdownStart));
}

void ContinueMenu::SetInfo(bool loading) {
    if (infoText)
        infoText->SetText(loading ? Localization::Get("Loading") : "");
}

void ContinueMenu::ShowCounter() {
    if (counterText)
        counterText->SetText(std::to_string(counter_));
    if (counterRing)
        counterRing->fillAmount = static_cast<float>(counter_) / kCountdownStart;
}

Routine ContinueMenu::Countdown(int from) {
    counter_ = from;
    ShowCounter();
    for (;;) {
        co_await WaitForSecondsRealtime{1};
        --counter_;
        if (counter_ < 0) {
            // The menu fades out on 0: "-1" is never written.
            CancelButtonEvent();
            co_return;
        }
        ShowCounter();
    }
}

void ContinueMenu::WatchAdButtonEvent() {
    if (!canContinue || waitingForAd_)
        return;
    UISoundManager::Click();
    if (onWatchAd)
        onWatchAd();
    StopRoutine("Countdown");
    if (counterText)
        counterText->SetText("");
    if (counterRing)
        counterRing->fillAmount = 0;
    SetInfo(true);
    waitingForAd_ = true;
    // Still over the battle, but deaf until the ad answers.
    if (menuCG)
        menuCG->interactable = false;
    auto rewarded = [this] {
        waitingForAd_ = false;
        if (menuCG)
            menuCG->interactable = true;
        canContinue = false;
        if (onContinueAllowed)
            onContinueAllowed();
        Hide();
    };
    auto failed = [this] {
        waitingForAd_ = false;
        if (menuCG)
            menuCG->interactable = true;
        CancelButtonEvent();
    };
    if (AdController* ads = AdController::Instance)
        ads->ShowRewardedAd(rewarded, failed);
    else
        failed();
}

void ContinueMenu::CancelButtonEvent() {
    if (!canContinue)
        return;
    UISoundManager::Click();
    canContinue = false;
    waitingForAd_ = false;
    StopRoutine("Countdown");
    Hide();
    if (onContinueCanceled)
        onContinueCanceled();
    if (AdController* ads = AdController::Instance)
        ads->CancelRewardedAd();
}

}  // namespace vh
