#include "ui/ad_card.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/io/jpeg.h"
#include "engine/loc/localization.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_texture.h"
#include "level/io_helper.h"
#include "online/cds_content_database.h"
#include "online/cds_main.h"
#include "ui/downloaded_levels.h"

namespace vh {

namespace {

void Put(Text* t, const std::string& term, const std::string& plain) {
    if (t)
        t->SetText(term.empty() ? plain : Localization::Get(term));
}

// Previews are a few hundred pixels across; anything far bigger is not decoded.
constexpr int64_t kMaxPicturePixels = 4 << 20;

std::shared_ptr<const UITexture> DecodePreview(const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return nullptr;
    JpegDecodeResult r = DecodeJpeg(bytes, kMaxPicturePixels);
    if (!r.ok() || r.picture.empty())
        return nullptr;
    return UITexture::FromRgb(r.picture.width(), r.picture.height(), r.picture.bytes().data());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---- AdCard

void AdCard::Present(const AdCardContent& content, std::function<void()> onDone) {
    content_ = content;
    onDone_ = std::move(onDone);
    Put(headerText, content.headerTerm, "");
    Put(titleText, content.titleTerm, content.title);
    Put(lineText, content.lineTerm, content.line);
    if (pictureImage)
        pictureImage->sprite = content.picture;
    if (pictureFrame)
        pictureFrame->SetActive(content.picture != nullptr);
    if (emblem)
        emblem->SetActive(content.picture == nullptr);
    presenting_ = true;
    int serial = ++serial_;
    // The fade is this menu's routine too: start the count after it so Show does not stop it.
    Show();
    StartRoutine(Count(serial));
}

void AdCard::Withdraw() {
    if (!presenting_)
        return;
    presenting_ = false;
    ++serial_;
    onDone_ = nullptr;
    StopAllRoutines();
    HideImmediate();
}

Routine AdCard::Count(int serial) {
    counter_ = std::max(1, static_cast<int>(seconds + 0.5f));
    while (counter_ > 0) {
        if (counterText)
            counterText->SetText(std::to_string(counter_));
        co_await WaitForSecondsRealtime{1};
        if (serial != serial_)
            co_return;
        --counter_;
    }
    presenting_ = false;
    if (counterText)
        counterText->SetText("");
    Hide();
    auto done = std::move(onDone_);
    onDone_ = nullptr;
    if (done)
        done();
}

// ---- CardAdsModule

int CardAdsModule::Begin(std::function<void()> completed, std::function<void()> failed) {
    BaseAdsModule::ShowRewardedAd(std::move(completed), std::move(failed));
    isRewardedVideoCancelled = false;
    return ++request_;
}

void CardAdsModule::Present(AdCard* card, const AdCardContent& content, int request) {
    card->Present(content, [this, request] {
        if (Current(request) && onRewardAdCompleted)
            onRewardAdCompleted();
    });
}

void CardAdsModule::Fail(int request) {
    if (Current(request) && onRewardAdFailed)
        onRewardAdFailed();
}

void CardAdsModule::CancelRewardedAd() {
    BaseAdsModule::CancelRewardedAd();
    ++request_;
    if (AdCard* card = AdCard::Instance)
        card->Withdraw();
}

// ---- TipAdModule

std::string TipAdModule::TipTerm(int index) {
    return "AD_TIP_" + std::to_string(index + 1);
}

void TipAdModule::ShowRewardedAd(std::function<void()> completed, std::function<void()> failed) {
    int request = Begin(std::move(completed), std::move(failed));
    AdCard* card = AdCard::Instance;
    if (!card) {
        Fail(request);
        return;
    }
    AdCardContent c;
    c.headerTerm = "AD_TIP_HEADER";
    c.titleTerm = TipTerm(next_);
    c.lineTerm = "AD_TIP_LINE";
    next_ = (next_ + 1) % kTipCount;
    Present(card, c, request);
}

// ---- CommunityLevelAdModule

std::optional<online::CDSContent> CommunityLevelAdModule::Pick(
    const std::vector<online::CDSContent>& best, const std::vector<std::string>& hidden,
    const std::string& userID, bool personalized) {
    std::optional<online::CDSContent> first;
    for (const online::CDSContent& c : best) {
        if (c.contentID.empty() || (!userID.empty() && c.creatorID == userID))
            continue;
        if (std::find(hidden.begin(), hidden.end(), c.contentID) != hidden.end())
            continue;
        if (!personalized)
            return c;
        if (!first)
            first = c;
        bool seen = IOHelper::getSavedLevelRating(c.contentID) > 0 ||
                    std::filesystem::exists(DownloadedLevels::FolderOf(c.contentID));
        if (!seen)
            return c;
    }
    // Everything has been seen: the best of it is still worth a look.
    return first;
}

void CommunityLevelAdModule::ShowRewardedAd(std::function<void()> completed,
                                            std::function<void()> failed) {
    int request = Begin(std::move(completed), std::move(failed));
    AdCard* card = AdCard::Instance;
    if (!card || !online::CDSMain::Instance) {
        Fail(request);
        return;
    }
    // A content module of the card's own: a list that cannot be had is no reason for the
    // notice box, the tip card simply comes instead. The request runs on it, not on the card,
    // whose fades may stop the card's routines.
    auto* content = card->gameObject().GetComponent<online::CDSContentDatabase>();
    if (!content) {
        content = card->gameObject().AddComponent<online::CDSContentDatabase>();
        content->rootKey = "content";
        content->service = online::CDSMain::Instance->service;
    }
    content->StartRoutine(Load(card, request));
}

Routine CommunityLevelAdModule::Load(AdCard* card, int request) {
    std::weak_ptr<int> alive = alive_;
    online::CDSMain* main = online::CDSMain::Instance;
    auto* content = card->gameObject().GetComponent<online::CDSContentDatabase>();
    std::vector<online::CDSContent> best;
    bool ok = false;
    co_await content->GetContentListFromDatabaseCoroutine(
        online::SearchOptions::TopContent, kCandidates, "", -1, -1,
        [&](const std::vector<online::CDSContent>& l) { best = l; }, &ok);
    if (alive.expired() || !Current(request))
        co_return;
    if (!ok || best.empty() || !online::CDSMain::Instance) {
        Log::Info("Community level card: nothing to show (", ok ? "no levels" : "no answer", ")");
        Fail(request);
        co_return;
    }
    std::vector<std::string> hidden;
    co_await main->GetHiddenContentFlow([&](std::vector<std::string> h) { hidden = std::move(h); });
    if (alive.expired() || !Current(request))
        co_return;
    std::optional<online::CDSContent> pick =
        Pick(best, hidden, content->userId(), !NonPersonalized());
    if (!pick) {
        Log::Info("Community level card: nothing to show (only own or hidden levels)");
        Fail(request);
        co_return;
    }
    std::vector<uint8_t> bytes;
    if (IOHelper::isPreviewCached(pick->contentID)) {
        bytes = ReadFile(IOHelper::getCachedPreviewPath(pick->contentID));
    } else if (!pick->previewPath.empty()) {
        co_await main->LoadPreviewFlow(pick->previewPath,
                                       [&](std::vector<uint8_t> b) { bytes = std::move(b); });
        if (alive.expired() || !Current(request))
            co_return;
        if (!bytes.empty())
            IOHelper::TryCachePreview(pick->contentID, bytes);
    }
    AdCardContent c;
    c.headerTerm = "AD_COMMUNITY_HEADER";
    c.title = pick->contentName;
    c.line = pick->creatorName.empty() ? "" : Localization::Get("AD_BY") + " " + pick->creatorName;
    c.picture = DecodePreview(bytes);
    Present(card, c, request);
}

}  // namespace vh
