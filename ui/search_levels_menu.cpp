#include "ui/search_levels_menu.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/jpeg.h"
#include "engine/loc/localization.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_texture.h"
#include "level/io_helper.h"
#include "online/cds_auth.h"
#include "online/cds_helper.h"
#include "online/cds_main.h"
#include "ui/downloaded_levels.h"
#include "ui/game_prefs.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"

namespace vh {

namespace {

// A preview bigger than this many pixels is not decoded: previews are a few hundred across.
constexpr int64_t kMaxPreviewPixels = 4 << 20;

std::shared_ptr<UITexture> Decode(std::span<const uint8_t> bytes) {
    JpegDecodeResult r = DecodeJpeg(bytes, kMaxPreviewPixels);
    if (!r.ok() || r.picture.empty())
        return nullptr;
    return UITexture::FromRgb(r.picture.width(), r.picture.height(), r.picture.bytes().data());
}

// Nobody is signed in on this device. An account whose address is not confirmed yet is signed
// in for the lists: the service answers it.
bool NoAccount() {
    online::CDSAuth* auth = online::CDSAuth::Instance;
    return online::CDSMain::Instance && auth && auth->getUserID().empty();
}

}  // namespace

// ---- ScrollDetector

void ScrollDetector::Init() {
    lastBarValue = scrollRect ? scrollRect->verticalNormalizedPosition() : 0;
}

void ScrollDetector::Update() {
    if (!scrollRect)
        return;
    float value = scrollRect->verticalNormalizedPosition();
    if (value != lastBarValue) {
        if (!barScrolling) {
            barScrolling = true;
            onScrollStateChanged.Invoke(true);
        }
        stillFor_ = -1;
    } else if (barScrolling) {
        barScrolling = false;
        stillFor_ = 0;
    } else if (stillFor_ >= 0) {
        stillFor_ += Time::unscaledDeltaTime();
        if (stillFor_ >= scrollBarReleaseDelay) {
            stillFor_ = -1;
            onScrollStateChanged.Invoke(false);
        }
    }
    lastBarValue = value;
}

// ---- CDSContentItem

std::string CDSContentItem::FormatCount(int64_t count) {
    std::string digits = std::to_string(count < 0 ? 0 : count);
    // Russian groups digits with a narrow space, English with a comma.
    std::string sep = Localization::GetLanguage() == "Russian" ? "\u202f" : ",";
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return "(" + out + ")";
}

float CDSContentItem::StarFill(float average, int k) {
    average = std::clamp(average, 0.0f, 5.0f);
    int full = static_cast<int>(std::floor(average));
    if (k < full)
        return 1;
    if (k == full && full < 5)
        return average - static_cast<float>(full);
    return 0;
}

void CDSContentItem::InitRatingUI(int64_t ratingSum, int64_t count) {
    float average = online::CDSHelper::getAverageRating(ratingSum, count);
    for (int k = 0; k < 5; ++k)
        if (stars[k])
            stars[k]->fillAmount = StarFill(average, k);
    if (rateCountText)
        rateCountText->SetText(FormatCount(count));
}

void CDSContentItem::EnterLoadingState() {
    if (previewImage)
        previewImage->gameObject().SetActive(false);
    if (noPreviewBG)
        noPreviewBG->gameObject().SetActive(true);
    if (loadingIndicator)
        loadingIndicator->SetActive(true);
}

void CDSContentItem::ShowPicture(std::shared_ptr<UITexture> picture) {
    if (!picture || !previewImage)
        return;
    previewImage->sprite = std::move(picture);  // the old picture is released here
    previewImage->gameObject().SetActive(true);
    if (loadingIndicator)
        loadingIndicator->SetActive(false);
}

void CDSContentItem::InitItem(int index) {
    itemID = index;
    const online::CDSContent* c = menu ? menu->getContent(index) : nullptr;
    ++generation_;
    if (!c)
        return;
    if (levelNameText)
        levelNameText->SetText(c->contentName);
    if (authorNameText)
        authorNameText->SetText(Localization::Get("BY") + "  " + c->creatorName);
    InitRatingUI(c->rating, c->ratingCount);
    online::CDSContent content = *c;
    SearchLevelsMenu* m = menu;
    if (playButton) {
        playButton->onClick.RemoveAllListeners();
        playButton->onClick.AddListener([m, content] { m->PlayLevel(content); });
    }
    if (reportButton) {
        reportButton->onClick.RemoveAllListeners();
        reportButton->onClick.AddListener([m, content] { m->ShowReport(content); });
    }
    EnterLoadingState();
    if (!isScrolling || !scrollEnabled)
        LoadPreview(content);
}

void CDSContentItem::PreviewZoomIn() {
    if (menu)
        menu->OnLevelPreviewZoomIn(previewImage);
}

void CDSContentItem::ListenTo(ScrollDetector* detector) {
    if (!detector)
        return;
    detector_ = detector;
    detectorAlive_ = detector->lifetime;
    listener_ = detector->onScrollStateChanged.AddListener(
        [this](bool state) { OnScrollingStateChanged(state); });
}

void CDSContentItem::OnDestroy() {
    if (detector_ && !detectorAlive_.expired())
        detector_->onScrollStateChanged.RemoveListener(listener_);
    detector_ = nullptr;
}

void CDSContentItem::OnScrollingStateChanged(bool state) {
    if (!scrollEnabled)
        return;
    isScrolling = state;
    if (!state && menu && itemID >= 0 && itemID < menu->getLevelsCount()) {
        if (const online::CDSContent* c = menu->getContent(itemID)) {
            ++generation_;
            LoadPreview(*c);
        }
    }
}

void CDSContentItem::LoadPreview(const online::CDSContent& content) {
    if (IOHelper::isPreviewCached(content.contentID)) {
        std::ifstream in(IOHelper::getCachedPreviewPath(content.contentID), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        if (auto picture = Decode(bytes)) {
            ShowPicture(std::move(picture));
            return;
        }
    }
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main || content.previewPath.empty())
        return;
    ++previewRequests;
    uint64_t generation = generation_;
    std::string id = content.contentID;
    // The cell may be bound to another record before the answer arrives: that answer is dropped.
    std::weak_ptr<int> alive = alive_;
    main->LoadPreview(content.previewPath,
                      [this, alive, generation, id](std::vector<uint8_t> bytes) {
                          auto picture = Decode(bytes);
                          if (!picture) {
                              Log::Warning("REQ ERR: the preview of ", id, " does not decode");
                              return;
                          }
                          IOHelper::TryCachePreview(id, bytes);
                          if (!alive.expired() && generation == generation_)
                              ShowPicture(std::move(picture));
                      });
}

// ---- PreviewZoomer

bool PreviewZoomer::isShown() const {
    return blockMenu && blockMenu->isActive();
}

void PreviewZoomer::ZoomIn(std::shared_ptr<const UITexture> texture, Vec2 size, Vec2 position) {
    if (isZooming || isShown() || !blockMenu || !zoomImage || !texture || size.x <= 0 ||
        size.y <= 0)
        return;
    blockMenu->ShowImmediate();
    isZooming = true;
    zoomImage->gameObject().SetActive(true);
    zoomImage->sprite = std::move(texture);
    initialSize = size;
    initialPosition = position;
    RectTransform& rt = zoomImage->rectTransform();
    rt.SetSize(size);
    rt.SetPosition(position);
    startAnchored_ = rt.anchoredPosition;
    // As large as asked, but on the screen: a window held upright is narrower than the list.
    Vec2 area = blockMenu->gameObject().GetComponent<RectTransform>()->size();
    factor_ = std::max(1.0f, std::min({zoomValue, 0.94f * area.x / size.x, 0.8f * area.y / size.y}));
    Animate(true);
}

void PreviewZoomer::ZoomOut() {
    if (isZooming || !isShown() || !zoomImage)
        return;
    isZooming = true;
    Animate(false);
}

void PreviewZoomer::Animate(bool in) {
    // Linear, on real time, and stopped with the zoomer should the scene end meanwhile.
    auto progress = std::make_shared<float>(0.0f);
    Tweens::Float(
        gameObject(), this, [progress] { return *progress; },
        [this, progress, in](float t) {
            *progress = t;
            Step(t, in);
        },
        1, zoomTime)
        .SetEase(Ease::Linear)
        .SetRealTime()
        .OnComplete([this, in] {
            isZooming = false;
            if (!in)
                blockMenu->HideImmediate();
        });
}

void PreviewZoomer::Step(float t, bool in) {
    RectTransform& rt = zoomImage->rectTransform();
    float v = in ? Lerp(1, factor_, t) : Lerp(factor_, 1, t);
    Vec2 centre{0, 0};
    Vec2 from = in ? startAnchored_ : centre, to = in ? centre : startAnchored_;
    rt.anchoredPosition = from + (to - from) * t;
    rt.SetSize(initialSize * v);
}

// ---- SearchLevelsMenu

void SearchLevelsMenu::Awake() {
    BaseMenu::Awake();
}

void SearchLevelsMenu::Show() {
    BaseMenu::Show();
    Time::SetTimeScale(1);
    RefreshSortOptions();
    SetResultBounds(1, 100);
    // The last result stays, shown whole again.
    if (!result_.empty())
        ShowResult();
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(false);
    if (signInInvitation)
        signInInvitation->SetActive(false);
    if (InviteToSignIn())
        return;
    // A first opening shows the best levels at once, as the Best button would.
    if (result_.empty() && lastKind == ListKind::None) {
        SetSort(SortBy::Best);
        Request(online::SearchOptions::TopContent, "", ListKind::Best);
    }
}

bool SearchLevelsMenu::InviteToSignIn() {
    if (!NoAccount())
        return false;
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(false);
    if (signInInvitation)
        signInInvitation->SetActive(true);
    return true;
}

void SearchLevelsMenu::Update() {
    if (signInInvitation && signInInvitation->activeSelf() && !NoAccount())
        signInInvitation->SetActive(false);
}

void SearchLevelsMenu::SignInButtonClickEvent() {
    UISoundManager::Click();
    if (!signInMenu)
        return;
    if (online::CDSAuth::Instance)
        online::CDSAuth::Instance->SetRedirectMenu(this);
    Hide();
    signInMenu->Show();
}

void SearchLevelsMenu::OnLevelPreviewZoomIn(Image* image) {
    if (!previewZoomer || !image || !image->sprite || previewZoomer->isZooming ||
        previewZoomer->isShown())
        return;
    UISoundManager::Click();
    RectTransform& rt = image->rectTransform();
    previewZoomer->ZoomIn(image->sprite, rt.size(), rt.position());
}

const online::CDSContent* SearchLevelsMenu::getContent(int index) const {
    if (index < 0 || index >= getLevelsCount())
        return nullptr;
    return &contentList[index];
}

void SearchLevelsMenu::PlayLevel(const online::CDSContent& content) {
    UISoundManager::Click();
    LoadLevel(content);
}

void SearchLevelsMenu::LoadLevel(online::CDSContent content) {
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main)
        return;
    IOHelper::RemoveTempData();
    std::string folder = IOHelper::tempDirectory() + IOHelper::tempLevelName;
    main->DownloadContent(content, folder, [this, content, folder] {
        HideImmediate();
        DownloadedLevels::Keep(content, folder);
        GamePrefs::SetLevelType(GamePrefs::LevelType::Online);
        GamePrefs::SetLevelList(GamePrefs::LevelList::Browser);
        online::CDSHelper::SaveTempContent(content);
        if (SceneLoader::Instance)
            SceneLoader::Instance->Load(SceneLoader::GAME_SCENE);
    });
}

void SearchLevelsMenu::CreateLevelButton() {
    UISoundManager::Click();
    Hide();
    if (ownLevelsMenu)
        ownLevelsMenu->Show();
}

void SearchLevelsMenu::DownloadedButton() {
    UISoundManager::Click();
    Hide();
    if (downloadedMenu)
        downloadedMenu->Show();
}

void SearchLevelsMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    Hide();
    if (onBackButtonPressed)
        onBackButtonPressed();
}

void SearchLevelsMenu::ShowReport(const online::CDSContent& content) {
    UISoundManager::Click();
    reporting_ = content;
    if (reportTitleText)
        reportTitleText->SetText(content.contentName);
    if (reportMenu)
        reportMenu->Show();
}

void SearchLevelsMenu::ReportReason(const std::string& reason) {
    UISoundManager::Click();
    if (reportMenu)
        reportMenu->Hide();
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main)
        return;
    auto toast = showToast;
    main->ReportContent(reporting_, reason, [toast](online::CDSMain::ReportResult r) {
        if (!toast)
            return;
        using R = online::CDSMain::ReportResult;
        switch (r) {
            case R::Stored:
                toast("NTF_REPORT_SENT", 0);
                break;
            case R::AlreadyReported:
                toast("NTF_REPORTED_ALREADY", 2);
                break;
            case R::NotSignedIn:
                toast("NTF_REPORT_SIGN_IN", 2);
                break;
            case R::NotVerified:
                toast("NTF_REPORT_CONFIRM_EMAIL", 2);
                break;
            case R::Failed:
                toast("NTF_REPORT_FAILED", 1);
                break;
        }
    });
}

}  // namespace vh
