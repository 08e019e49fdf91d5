#include "ui/ad_controller.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/loc/localization.h"
#include "ui/ad_card.h"
#include "ui/game_prefs.h"

namespace vh {

void BaseAdsModule::ShowRewardedAd(std::function<void()> completed, std::function<void()> failed) {
    onRewardAdCompleted = std::move(completed);
    onRewardAdFailed = std::move(failed);
}

bool BaseAdsModule::NonPersonalized() {
    return GamePrefs::GetNpa() == 1;
}

bool AdController::PrefersSecondSlot(const std::string& language) {
    return language == "ru" || language == "be" || language == "uk";
}

AdController* AdController::Ensure(Scene& persistent, const std::string& language) {
    if (Instance)
        return Instance;
    GameObject* host = persistent.CreateGameObject("Ad Controller");
    auto* ads = host->AddComponent<AdController>();
    auto community = std::make_unique<CommunityLevelAdModule>();
    community->rewardedId = "community-best";
    auto tips = std::make_unique<TipAdModule>();
    tips->rewardedId = "game-tips";
    ads->SetModules(std::move(community), std::move(tips),
                    language.empty() ? SystemLanguage() : language);
    return ads;
}

void AdController::OnDestroy() {
    ClearCachedAds();
}

void AdController::SetModules(std::unique_ptr<BaseAdsModule> first,
                              std::unique_ptr<BaseAdsModule> second, const std::string& language) {
    if (PrefersSecondSlot(language)) {
        mainAdsModule = std::move(second);
        additionalAdsModule = std::move(first);
    } else {
        mainAdsModule = std::move(first);
        additionalAdsModule = std::move(second);
    }
    if (mainAdsModule)
        mainAdsModule->Initialize();
    if (additionalAdsModule)
        additionalAdsModule->Initialize();
}

void AdController::ShowRewardedAd(std::function<void()> onRewarded, std::function<void()> onFailed) {
    int request = ++request_;
    // Whatever the providers do, the caller hears once, and only about its latest request.
    auto answered = std::make_shared<bool>(false);
    auto live = [this, request, answered] {
        if (*answered || request != request_)
            return false;
        *answered = true;
        return true;
    };
    auto rewarded = [live, onRewarded] {
        if (live() && onRewarded)
            onRewarded();
    };
    auto failed = [live, onFailed] {
        if (live() && onFailed)
            onFailed();
    };
    if (!mainAdsModule) {
        failed();
        return;
    }
    BaseAdsModule* fallback = additionalAdsModule.get();
    mainAdsModule->ShowRewardedAd(rewarded, [this, fallback, rewarded, failed, request] {
        if (request != request_)
            return;
        if (!fallback) {
            failed();
            return;
        }
        Log::Info("Rewarded ad: the main provider has none; asking ", fallback->rewardedId);
        fallback->ShowRewardedAd(rewarded, failed);
    });
}

void AdController::CancelRewardedAd() {
    // The request in progress gets no answer any more.
    ++request_;
    if (mainAdsModule)
        mainAdsModule->CancelRewardedAd();
    if (additionalAdsModule)
        additionalAdsModule->CancelRewardedAd();
}

void AdController::ClearCachedAds() {
    // The screen that asked is going: its request gets no answer.
    ++request_;
    if (mainAdsModule)
        mainAdsModule->DestroyRewardedAd();
    if (additionalAdsModule)
        additionalAdsModule->DestroyRewardedAd();
}

}  // namespace vh
