#pragma once
// ContinueMenu: the one offer, after the player's tank has lost its last life, to play on for a
// rewarded ad. It counts down from 9 on real time (the battle is frozen meanwhile) and
// withdraws the offer by itself one second after 0. Watching the ad stops the count, shows
// "Loading" and takes no touches until the ad answers: a reward raises onContinueAllowed (the
// battle resumes), a failure declines. Declining raises onContinueCanceled (the loss menu
// follows) and cancels the ad. After a decline the ad button does nothing.
//
// Every widget is optional; a headless battle's menu has none and counts the same.

#include <functional>

#include "ui/ui_menu.h"

namespace vh {

class Image;
class Text;

class ContinueMenu : public BaseMenu {
  public:
    static constexpr int kCountdownStart = 9;

    std::function<void()> onContinueAllowed;
    std::function<void()> onContinueCanceled;
    // Told when the ad button is taken (a recorded battle writes it down).
    std::function<void()> onWatchAd;
    Text* counterText = nullptr;
    Text* infoText = nullptr;
    Image* counterRing = nullptr;  // filled by the share of the countdown left
    bool canContinue = true;

    void Show() override;
    void WatchAdButtonEvent();
    void CancelButtonEvent();

    // The number the countdown stands at (after it ran out: -1).
    int counter() const { return counter_; }
    bool waitingForAd() const { return waitingForAd_; }

  private:
    Routine Countdown(int from);
    void SetInfo(bool loading);
    void ShowCounter();
    int counter_ = kCountdownStart;
    bool waitingForAd_ = false;
};

}  // namespace vh
