#include "ui/search_levels_menu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/jpeg.h"
#include "engine/loc/localization.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/recycling_list.h"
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
#include "ui/ui_notification.h"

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

void SearchLevelsMenu::RefreshSortOptions() {
    if (!sortByDropdown)
        return;
    sortByDropdown->options.clear();
    for (const char* term : kSortTerms)
        sortByDropdown->options.push_back(Localization::Get(term));
    sortByDropdown->SetValueWithoutNotify(static_cast<int>(sortBy));
}

void SearchLevelsMenu::SetSort(SortBy by) {
    sortBy = by;
    if (sortByDropdown)
        sortByDropdown->SetValueWithoutNotify(static_cast<int>(by));
}

void SearchLevelsMenu::SortByChanged(int option) {
    if (option < 0 || option >= static_cast<int>(std::size(kSortTerms)))
        return;
    sortBy = static_cast<SortBy>(option);
    if (lastKind != ListKind::None)
        ShowResult();
}

namespace {

// Names compared as a reader looks them up: letter case of Latin letters aside, then as written.
bool NameBefore(const std::string& a, const std::string& b) {
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
}

}  // namespace

void SearchLevelsMenu::Sort(std::vector<online::CDSContent>& list, SortBy by) {
    using online::CDSContent;
    auto average = [](const CDSContent& c) {
        return online::CDSHelper::getAverageRating(c.rating, c.ratingCount);
    };
    switch (by) {
        case SortBy::Best:
            std::stable_sort(list.begin(), list.end(),
                             [](const CDSContent& a, const CDSContent& b) { return a.rank > b.rank; });
            break;
        case SortBy::Newest:
            std::stable_sort(list.begin(), list.end(), [](const CDSContent& a, const CDSContent& b) {
                return a.indexNumber > b.indexNumber;
            });
            break;
        case SortBy::Rating:
            std::stable_sort(list.begin(), list.end(), [&](const CDSContent& a, const CDSContent& b) {
                float x = average(a), y = average(b);
                return x != y ? x > y : a.ratingCount > b.ratingCount;
            });
            break;
        case SortBy::Name:
            std::stable_sort(list.begin(), list.end(), [](const CDSContent& a, const CDSContent& b) {
                return NameBefore(a.contentName, b.contentName);
            });
            break;
    }
}

void SearchLevelsMenu::ShowResult() {
    std::vector<online::CDSContent> ordered = result_;
    Sort(ordered, sortBy);
    contentList.clear();
    size_t from = static_cast<size_t>(std::max(1, currentFromValue));
    size_t to = static_cast<size_t>(std::max(0, currentToValue));
    for (size_t place = from; place <= to && place <= ordered.size(); ++place)
        contentList.push_back(std::move(ordered[place - 1]));
    if (levelsScrollView) {
        levelsScrollView->SetCellCount(std::min<int>(getLevelsCount(), 4));
        levelsScrollView->SetItemCount(getLevelsCount());
    }
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(contentList.empty());
}

void SearchLevelsMenu::OnLevelPreviewZoomIn(Image* image) {
    if (!previewZoomer || !image || !image->sprite || previewZoomer->isZooming ||
        previewZoomer->isShown())
        return;
    UISoundManager::Click();
    RectTransform& rt = image->rectTransform();
    previewZoomer->ZoomIn(image->sprite, rt.size(), rt.position());
}

void SearchLevelsMenu::Request(online::SearchOptions option, const std::string& query,
                               ListKind kind) {
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main) {
        if (UINotification::Instance)
            UINotification::Instance->ShowDatabaseError(-10);
        return;
    }
    if (InviteToSignIn())
        return;
    lastKind = kind;
    // The list asked for replaces what was shown: nothing of the last one stays meanwhile, so
    // what is shown is always the answer to the last request.
    result_.clear();
    contentList.clear();
    if (levelsScrollView)
        levelsScrollView->SetItemCount(0);
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(false);
    auto alive = std::weak_ptr<int>(alive_);
    // Only the answer to the last request is shown: an earlier one arriving late is dropped.
    int serial = ++requestSerial_;
    main->GetContentList(
        option, online::CDSContentDatabase::MAX_RESULTS, query, currentFromValue, currentToValue,
        [this, main, alive, serial](const std::vector<online::CDSContent>& l) {
            if (alive.expired() || serial != requestSerial_)
                return;
            // Levels many players reported wait for an operator's decision.
            std::vector<online::CDSContent> list = l;
            main->StartRoutine(main->GetHiddenContentFlow(
                [this, alive, list, serial](std::vector<std::string> hidden) mutable {
                    if (alive.expired() || serial != requestSerial_)
                        return;
                    std::erase_if(list, [&](const online::CDSContent& c) {
                        return std::find(hidden.begin(), hidden.end(), c.contentID) != hidden.end();
                    });
                    OnSearchFinished(std::move(list));
                }));
        });
}

void SearchLevelsMenu::StartSearch() {
    UISoundManager::Click();
    if (levelsNotFoundUI)
        levelsNotFoundUI->SetActive(false);
    std::string text = searchInputField ? searchInputField->text() : "";
    Request(online::SearchOptions::None, text, ListKind::Search);
}

void SearchLevelsMenu::BestLevelsButtonClickEvent() {
    UISoundManager::Click();
    if (searchInputField)
        searchInputField->SetTextWithoutNotify("");
    SetSort(SortBy::Best);
    Request(online::SearchOptions::TopContent, "", ListKind::Best);
}

void SearchLevelsMenu::NewLevelsButtonClickEvent() {
    UISoundManager::Click();
    if (searchInputField)
        searchInputField->SetTextWithoutNotify("");
    SetSort(SortBy::Newest);
    Request(online::SearchOptions::NewContent, "", ListKind::Newest);
}

void SearchLevelsMenu::RandomLevelButtonClickEvent() {
    UISoundManager::Click();
    if (searchInputField)
        searchInputField->SetTextWithoutNotify("");
    online::CDSMain* main = online::CDSMain::Instance;
    if (!main) {
        if (UINotification::Instance)
            UINotification::Instance->ShowDatabaseError(-10);
        return;
    }
    if (InviteToSignIn())
        return;
    main->GetRandomContent([this](const online::CDSContent& c) { LoadLevel(c); });
}

void SearchLevelsMenu::OnSearchFinished(std::vector<online::CDSContent> list) {
    // The service answers in ascending order of its key: the best and the newest come last.
    result_ = std::move(list);
    std::reverse(result_.begin(), result_.end());
    ShowResult();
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

bool SearchLevelsMenu::ParseWhole(const std::string& text, int* value) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty())
        return false;
    *value = v;
    return true;
}

void SearchLevelsMenu::FromPageInputSubmitEvent(const std::string&) {
    ToPageInputSubmitEvent("");
}

void SearchLevelsMenu::ToPageInputSubmitEvent(const std::string&) {
    int from = 0, to = 0;
    if (!fromLevelInputField || !toLevelInputField)
        return;
    if (!ParseWhole(fromLevelInputField->text(), &from) ||
        !ParseWhole(toLevelInputField->text(), &to)) {
        // The fields show the range that applies again.
        SetResultBounds(currentFromValue, currentToValue);
        return;
    }
    // Places count from 1, and a range typed backwards means the same places.
    from = std::max(from, 1);
    to = std::max(to, 1);
    if (from > to)
        std::swap(from, to);
    SetResultBounds(from, to);
    if (lastKind != ListKind::None)
        ShowResult();
}

void SearchLevelsMenu::SetResultBounds(int fromValue, int toValue) {
    if (fromLevelInputField)
        fromLevelInputField->SetTextWithoutNotify(std::to_string(fromValue));
    if (toLevelInputField)
        toLevelInputField->SetTextWithoutNotify(std::to_string(toValue));
    currentFromValue = fromValue;
    currentToValue = toValue;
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
