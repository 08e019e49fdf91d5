#pragma once
// SearchLevelsMenu: the online level browser. The best-rated, the newest, a search by name or
// one random level; the result fills a recycling list of a few cells (CDSContentItem), each
// with the level's name, creator, star rating and preview; playing downloads the level into the
// temporary level folder, keeps a copy in the downloaded list and opens the game on it.
//
// ScrollDetector tells the cells when the list starts and stops moving, so previews are only
// fetched once it has been still for a moment. Requests go through CDSMain; its events drive the
// loading screen and the notices.
//
// The sort selector orders the result shown (best, newest, highest rated, by name) without a
// new request; the best and newest lists set it to their own order. The two range fields pick
// the places of that order that are shown (1 to 100: all of a result). A tap on a cell's
// preview enlarges it over the browser (PreviewZoomer); a tap anywhere takes it back.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "engine/ui/ui_event.h"
#include "online/cds_content_database.h"
#include "online/cds_records.h"
#include "ui/ui_menu.h"

namespace vh {

class Button;
class Dropdown;
class GameObject;
class Image;
class InputField;
class RecyclingList;
class ScrollRect;
class Text;
struct UITexture;

// Watches the list's scroll position: a start is reported in the first frame it moves, a stop
// `scrollBarReleaseDelay` seconds after it came to rest.
class ScrollDetector : public Component {
  public:
    ScrollRect* scrollRect = nullptr;
    float scrollBarReleaseDelay = 0.2f;
    UIEvent<bool> onScrollStateChanged;
    bool barScrolling = false;
    float lastBarValue = 0;

    void Init();
    void SetScrollingState(bool scrolling) { onScrollStateChanged.Invoke(scrolling); }
    // Expires with the detector, for listeners that may outlive it at a scene's end.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);

  protected:
    void Start() override { Init(); }
    void Update() override;

  private:
    float stillFor_ = -1;  // seconds at rest since moving; -1: no stop pending
};

class SearchLevelsMenu;

// One cell of the browser's list, rebound to other records as the list scrolls.
class CDSContentItem : public Component {
  public:
    SearchLevelsMenu* menu = nullptr;
    Image* noPreviewBG = nullptr;
    Image* previewImage = nullptr;
    GameObject* loadingIndicator = nullptr;
    Text* levelNameText = nullptr;
    Text* authorNameText = nullptr;
    std::array<Image*, 5> stars{};
    Text* rateCountText = nullptr;
    Button* playButton = nullptr;
    Button* reportButton = nullptr;

    int itemID = -1;
    bool isScrolling = false;
    bool scrollEnabled = true;

    void InitItem(int index);
    // The preview's tap: enlarges the picture the cell shows.
    void PreviewZoomIn();
    void InitRatingUI(int64_t ratingSum, int64_t count);
    void OnScrollingStateChanged(bool state);
    // Hears the detector's scrolling states for as long as this cell lives.
    void ListenTo(ScrollDetector* detector);
    // How many preview fetches the cells started in this run (for tests and the benchmark).
    static inline int previewRequests = 0;

    // "(12,345)": the count in brackets with thousands separators.
    static std::string FormatCount(int64_t count);
    // Star k (0..4) fill for an average rating.
    static float StarFill(float average, int k);

  protected:
    void OnDestroy() override;

  private:
    void EnterLoadingState();
    void ShowPicture(std::shared_ptr<UITexture> picture);
    void LoadPreview(const online::CDSContent& content);
    uint64_t generation_ = 0;
    ScrollDetector* detector_ = nullptr;
    std::weak_ptr<int> detectorAlive_;
    int listener_ = 0;
    // Expires with the cell: the list destroys its cells when a new result comes, while their
    // preview requests may still be under way.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A cell's preview enlarged over the browser: the picture grows from where it sits in the list
// to the middle of the screen over `zoomTime` seconds (to `zoomValue` times its size, or less
// where the screen is smaller), and shrinks back on a tap. Taps while it moves do nothing.
class PreviewZoomer : public Component {
  public:
    BaseMenu* blockMenu = nullptr;  // behind the picture, blocking the browser
    float zoomValue = 5;
    float zoomTime = 0.5f;
    Image* zoomImage = nullptr;  // on blockMenu's panel, anchored at its centre
    Vec2 initialSize;
    Vec2 initialPosition;  // on screen
    bool isZooming = false;

    // `size` in the canvas's units, `position` the picture's centre on screen.
    void ZoomIn(std::shared_ptr<const UITexture> texture, Vec2 size, Vec2 position);
    void ZoomOut();
    // Shown, enlarged or on its way.
    bool isShown() const;
    // The size factor reached when zoomed in: zoomValue, less when the screen is smaller.
    float reachedFactor() const { return factor_; }

  private:
    void Animate(bool in);
    void Step(float t, bool in);
    Vec2 startAnchored_;
    float factor_ = 1;
};

class SearchLevelsMenu : public BaseMenu, public SingleInstance<SearchLevelsMenu> {
  public:
    enum class ListKind { None, Best, Newest, Search };
    // The sort selector's orders, in its order; kSortTerms are their labels' terms.
    enum class SortBy { Best, Newest, Rating, Name };
    static constexpr const char* kSortTerms[] = {"SORT_BEST", "SORT_NEWEST", "SORT_RATING",
                                                 "SORT_NAME"};

    ScrollDetector* scrollDetector = nullptr;
    InputField* searchInputField = nullptr;
    InputField* fromLevelInputField = nullptr;
    InputField* toLevelInputField = nullptr;
    RecyclingList* levelsScrollView = nullptr;
    Dropdown* sortByDropdown = nullptr;
    GameObject* levelsNotFoundUI = nullptr;
    PreviewZoomer* previewZoomer = nullptr;
    // The report dialog: shown with the level to report; ReportReason sends one reason.
    BaseMenu* reportMenu = nullptr;
    Text* reportTitleText = nullptr;
    // The own-levels list (its button) and the downloaded list.
    BaseMenu* ownLevelsMenu = nullptr;
    BaseMenu* downloadedMenu = nullptr;
    std::function<void()> onBackButtonPressed;
    // Where a toast goes (report sent, already reported); may be null.
    std::function<void(const std::string& term, int kind)> showToast;

    // Stands over the list while no account is signed in: what the lists need and the way
    // to the sign-in screens (`signInMenu`), which lead back here.
    GameObject* signInInvitation = nullptr;
    UIMenu* signInMenu = nullptr;

    int currentFromValue = 1;
    int currentToValue = 100;
    // What is shown: the last result in the chosen order, the places of the range only.
    std::vector<online::CDSContent> contentList;
    ListKind lastKind = ListKind::None;
    SortBy sortBy = SortBy::Best;

    void Show() override;
    void StartSearch();
    void BestLevelsButtonClickEvent();
    void NewLevelsButtonClickEvent();
    void RandomLevelButtonClickEvent();
    void OnSearchFinished(std::vector<online::CDSContent> list);
    int getLevelsCount() const { return static_cast<int>(contentList.size()); }
    const online::CDSContent* getContent(int index) const;
    void PlayLevel(const online::CDSContent& content);
    void LoadLevel(online::CDSContent content);
    void CreateLevelButton();
    void DownloadedButton();
    void BackButtonClickEvent();
    void FromPageInputSubmitEvent(const std::string&);
    void ToPageInputSubmitEvent(const std::string&);
    void SetResultBounds(int fromValue, int toValue);
    void OnLevelPreviewZoomIn(Image* image);
    // The selector's choice: the result shown again in that order, no request.
    void SortByChanged(int option);
    // The selector's labels in the current language.
    void RefreshSortOptions();
    // Orders `list` as `by` says (stable: equal records keep their order).
    static void Sort(std::vector<online::CDSContent>& list, SortBy by);
    void ShowReport(const online::CDSContent& content);
    void ReportReason(const std::string& reason);
    // With the service running and no account signed in: shows the invitation and says true.
    bool InviteToSignIn();
    void SignInButtonClickEvent();

    // Parses a whole 32-bit number; false for anything else.
    static bool ParseWhole(const std::string& text, int* value);

  protected:
    void Awake() override;
    // A sign-in completes after the screens it returns to are shown: the invitation goes then.
    void Update() override;

  private:
    void Request(online::SearchOptions option, const std::string& query, ListKind kind);
    // A list button's press: the search field emptied, the list sorted by `by` and asked for.
    void ShowWholeList(SortBy by, online::SearchOptions option, ListKind kind);
    // contentList from result_, the order and the range; the list and panel follow it.
    void ShowResult();
    void SetSort(SortBy by);
    std::vector<online::CDSContent> result_;  // the last result, best / newest first
    online::CDSContent reporting_;
    // Expires with the menu: answers that arrive after it are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int requestSerial_ = 0;
};

}  // namespace vh
