#pragma once
// AdController: the one rewarded ad the game offers, watched to continue a lost battle. It owns
// two providers behind BaseAdsModule, asks the main one first and the other when the main one
// cannot deliver, and hands the caller exactly one answer per request: the reward or the
// failure (none after CancelRewardedAd). The controller lives in the application's persistent
// scene and survives scene changes; Ensure makes it once.
//
// The desktop has no ad network. Its two providers are the game's own cards (ui/ad_card.h): a
// highly rated community level, and a game tip. The community card stands in the slot a phone
// gives its international network, the tip card the one a Russian, Belarusian or Ukrainian
// phone asks first.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"

namespace vh {

class Scene;

// One ad provider. A provider holds at most one request at a time; a new ShowRewardedAd
// replaces the stored callbacks. Every callback runs on the main thread.
class BaseAdsModule {
  public:
    virtual ~BaseAdsModule() = default;

    std::function<void()> onRewardAdCompleted;
    std::function<void()> onRewardAdFailed;
    bool isRewardedVideoCancelled = false;
    std::string rewardedId;  // the provider's ad unit (a build setting)

    virtual void Initialize() {}
    // Loads and shows one ad; `completed` when the reward is earned, `failed` when none could be
    // loaded or shown. Either may be empty.
    virtual void ShowRewardedAd(std::function<void()> completed, std::function<void()> failed);
    virtual void CancelRewardedAd() { isRewardedVideoCancelled = true; }
    virtual void DestroyRewardedAd() {}

    // Whether the player asked for ads that use nothing about them ("npa" = 1).
    static bool NonPersonalized();
};

class AdController : public Component, public SingleInstance<AdController> {
  public:
    std::unique_ptr<BaseAdsModule> mainAdsModule;
    std::unique_ptr<BaseAdsModule> additionalAdsModule;

    // Languages whose players are asked through the second slot first.
    static bool PrefersSecondSlot(const std::string& language);
    // The controller of the application, made in `persistent` on the first call with the two
    // cards ordered by `language` (the system's when empty); later calls return it.
    static AdController* Ensure(Scene& persistent, const std::string& language = "");

    // Puts the two providers in order: `first` (the international slot) and `second` (the slot
    // of Russian, Belarusian and Ukrainian), main and fallback by `language`; then initialises
    // both, main first.
    void SetModules(std::unique_ptr<BaseAdsModule> first, std::unique_ptr<BaseAdsModule> second,
                    const std::string& language);

    void ShowRewardedAd(std::function<void()> onRewarded, std::function<void()> onFailed);
    void CancelRewardedAd();
    void ClearCachedAds();

  protected:
    void OnDestroy() override;

  private:
    // Counts requests so that a fallback answering an older request stays silent.
    int request_ = 0;
};

}  // namespace vh
