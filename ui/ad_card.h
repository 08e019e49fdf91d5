#pragma once
// AdCard: the card the game's own rewarded "ads" are shown on, over whatever screen is up: a
// header, a picture (a community level's preview) or none, a title, a line under it, and the
// seconds left before the reward. The count runs on real time, so it runs while the battle is
// frozen. Every widget is optional: a headless battle has a card with none, which counts all
// the same.
//
// The two providers behind it (AdController's BaseAdsModule):
// - CommunityLevelAdModule presents a highly rated level of the online service's best list
//   (preview, name, creator), leaving out the player's own levels and levels hidden after
//   reports, and, unless "npa" is 1, preferring one the player has neither rated nor kept
//   downloaded. It fails when there is nothing to show: no service, no answer, no level.
// - TipAdModule presents one of the game's tips, in turn; it fails only without a card.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/single_instance.h"
#include "online/cds_records.h"
#include "ui/ad_controller.h"
#include "ui/ui_menu.h"

namespace vh {

class GameObject;
class Image;
class Text;
struct UITexture;

struct AdCardContent {
    std::string headerTerm;  // the header's localisation term
    std::string title;       // shown as it is (a level's name) unless titleTerm is set
    std::string titleTerm;
    std::string line;  // under the title, as it is (the creator's name) unless lineTerm is set
    std::string lineTerm;
    std::shared_ptr<const UITexture> picture;  // none: the tip's emblem
};

class AdCard : public BaseMenu, public SingleInstance<AdCard> {
  public:
    Text* headerText = nullptr;
    Text* titleText = nullptr;
    Text* lineText = nullptr;
    Text* counterText = nullptr;
    Image* pictureImage = nullptr;
    GameObject* pictureFrame = nullptr;  // shown with a picture
    GameObject* emblem = nullptr;        // shown without one

    // Real seconds a card stays before its reward.
    float seconds = 5;

    // Shows the card and counts down; at the end hides it and calls `onDone`. A card already
    // up is replaced (its callback is dropped).
    void Present(const AdCardContent& content, std::function<void()> onDone);
    // Takes the card away at once; its callback never comes.
    void Withdraw();
    bool presenting() const { return presenting_; }
    // The number on the card now (-1 when none is up).
    int counter() const { return presenting_ ? counter_ : -1; }
    const AdCardContent& content() const { return content_; }

  private:
    Routine Count(int serial);
    AdCardContent content_;
    std::function<void()> onDone_;
    bool presenting_ = false;
    int counter_ = -1;
    int serial_ = 0;
};

// What the two card providers share: one request at a time, numbered, so a card of an older
// or cancelled request never answers; cancelling takes the card away.
class CardAdsModule : public BaseAdsModule {
  public:
    void CancelRewardedAd() override;
    void DestroyRewardedAd() override { CancelRewardedAd(); }

  protected:
    // Starts a request: stores the callbacks; returns its number.
    int Begin(std::function<void()> completed, std::function<void()> failed);
    bool Current(int request) const { return request == request_ && !isRewardedVideoCancelled; }
    // Presents `content` on `card` for `request`; its end earns the reward if still current.
    void Present(AdCard* card, const AdCardContent& content, int request);
    void Fail(int request);

  private:
    int request_ = 0;
};

// Tips, taken in turn, one per ad.
class TipAdModule : public CardAdsModule {
  public:
    static constexpr int kTipCount = 10;
    static std::string TipTerm(int index);  // "AD_TIP_1" ...

    void ShowRewardedAd(std::function<void()> completed, std::function<void()> failed) override;

  private:
    int next_ = 0;
};

class CommunityLevelAdModule : public CardAdsModule {
  public:
    // How many of the best list are looked at.
    static constexpr int kCandidates = 20;

    void ShowRewardedAd(std::function<void()> completed, std::function<void()> failed) override;

    // The level to present from the best list (best first): not the player's (`userID`), not
    // hidden, and, when `personalized`, preferably one the player neither rated nor keeps.
    // Nothing when none is left.
    static std::optional<online::CDSContent> Pick(const std::vector<online::CDSContent>& best,
                                                  const std::vector<std::string>& hidden,
                                                  const std::string& userID, bool personalized);

  private:
    Routine Load(AdCard* card, int request);
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vh
