#include "shell/online_screens.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_texture.h"
#include "online/cds_auth.h"
#include "online/cds_content_database.h"
#include "online/cds_content_rating_database.h"
#include "online/cds_initialization.h"
#include "online/cds_main.h"
#include "online/cds_service.h"
#include "online/google_sign_in_controller.h"
#include "online/cds_users_database.h"
#include "shell/app_services.h"
#include "shell/main_menu.h"
#include "shell/menu_art.h"
#include "shell/menu_style.h"
#include "shell/online_screen_parts.h"
#include "shell/scene_frame.h"
#include "ui/account_menus.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/downloaded_levels.h"
#include "ui/event_wiring.h"
#include "ui/localized_text.h"
#include "ui/ui_notification.h"
#include "ui/search_levels_menu.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"

namespace vh::OnlineScreens {

InputField* Field(UIBuilder& ui, Transform& parent, const std::string& name,
                  const std::string& hintTerm, Vec2 position, Vec2 size) {
    InputField* f = ui.InputField(parent, name, "", position, size);
    if (auto* hint = dynamic_cast<Text*>(f->placeholder))
        LocalizedText::Attach(hint, hintTerm);
    return f;
}

Text* Plain(UIBuilder& ui, Transform& parent, const std::string& name, Vec2 position, Vec2 size,
            int fontSize, TextAnchor anchor) {
    Text* t = ui.Label(parent, name, "", position, size, fontSize, anchor);
    t->color = MenuStyle::kInk;
    return t;
}

namespace {

constexpr Vec2 kListSize{660, 378};
constexpr float kListY = -73;

// One list cell: preview on the left, name, creator and rating in the middle, play and report
// on the right.
GameObject* BuildCell(UIBuilder& ui, Transform& parent, SearchLevelsMenu* menu) {
    Image* bg = ui.Image(parent, "Level Cell", {0, 0}, {0, kCellHeight}, MenuStyle::kCard);
    Transform& c = bg->transform();
    auto* item = bg->gameObject().AddComponent<CDSContentItem>();
    item->menu = menu;
    item->noPreviewBG =
        ui.Image(c, "Cell Placeholder", {-232, 0}, {150, 112}, Color::Hex(0x233040));
    item->loadingIndicator = &MenuStyle::Label(ui, item->noPreviewBG->transform(), "Cell Loading",
                                               "LOADING", {0, 0}, {150, 40}, 18)
                                  ->gameObject();
    item->previewImage = ui.Image(c, "Cell Preview", {-232, 0}, {150, 112}, Color::White());
    item->previewImage->preserveAspect = true;
    // A tap on the preview enlarges it.
    item->previewImage->gameObject().AddComponent<Button>()->onClick.AddListener(
        [item] { item->PreviewZoomIn(); });
    item->levelNameText = Plain(ui, c, "Cell Name", {-10, 36}, {280, 40}, 26);
    item->levelNameText->bold = true;
    item->levelNameText->ellipsis = true;
    item->authorNameText = Plain(ui, c, "Cell Author", {-10, 0}, {280, 32}, 20);
    item->authorNameText->color = MenuStyle::kMuted;
    for (int k = 0; k < 5; ++k) {
        Vec2 at{-135.0f + k * 30.0f, -38};
        ui.Image(c, "Cell Star Back " + std::to_string(k), at, {28, 28}, Color::Hex(0x3a4656))
            ->sprite = MenuArt::Star();
        Image* star = ui.Image(c, "Cell Star " + std::to_string(k), at, {28, 28}, MenuStyle::kGold);
        star->sprite = MenuArt::Star();
        star->type = Image::Type::Filled;
        star->fillMethod = Image::FillMethod::Horizontal;
        item->stars[k] = star;
    }
    item->rateCountText = Plain(ui, c, "Cell Rating Count", {65, -38}, {130, 30}, 20);
    item->rateCountText->color = MenuStyle::kMuted;
    item->playButton =
        MenuStyle::MenuButton(ui, c, "Cell Play Button", "PLAY", {238, 22}, {150, 54});
    item->reportButton =
        MenuStyle::MenuButton(ui, c, "Cell Report Button", "REPORT", {238, -36}, {150, 40}, false);
    item->ListenTo(menu->scrollDetector);
    return &bg->gameObject();
}

// The enlarged preview: a shade over the whole screen holding the picture; a tap anywhere on it
// (or Escape) shrinks the picture back.
PreviewZoomer* BuildPreviewZoomer(UIBuilder& ui, Transform& parent) {
    BaseMenu* menu = MenuStyle::Screen(ui, parent, "Preview Zoom", MenuStyle::kShade);
    auto* zoomer = menu->gameObject().AddComponent<PreviewZoomer>();
    zoomer->blockMenu = menu;
    zoomer->zoomImage =
        ui.Image(menu->transform(), "Preview Zoom Image", {0, 0}, {150, 112}, Color::White());
    zoomer->zoomImage->preserveAspect = true;
    menu->gameObject().AddComponent<Button>()->onClick.AddListener([zoomer] { zoomer->ZoomOut(); });
    menu->onEscape = [zoomer] { zoomer->ZoomOut(); };
    return zoomer;
}

BaseMenu* BuildReportDialog(UIBuilder& ui, Transform& parent, SearchLevelsMenu* browser) {
    BaseMenu* menu = MenuStyle::Screen(ui, parent, "Report Menu", MenuStyle::kShade);
    RectTransform* card = MenuStyle::Card(ui, menu->transform(), "Report Card", {620, 600});
    Transform& c = card->transform();
    MenuStyle::Label(ui, c, "Report Title", "REPORT_LEVEL", {0, 250}, {500, 50}, 32)->bold = true;
    browser->reportTitleText =
        Plain(ui, c, "Report Level Name", {0, 200}, {500, 40}, 24, TextAnchor::MiddleCenter);
    static const char* const kTerms[] = {"REPORT_OFFENSIVE", "REPORT_BROKEN", "REPORT_SPAM",
                                         "REPORT_COPIED", "REPORT_OTHER"};
    int k = 0;
    for (const char* reason : online::CDSMain::kReportReasons) {
        std::string r = reason;
        MenuStyle::MenuButton(ui, c, "Report " + r + " Button", kTerms[k], {0, 130.0f - k * 70.0f},
                              {560, 58}, false)
            ->onClick.AddListener([browser, r] { browser->ReportReason(r); });
        ++k;
    }
    auto cancel = [menu] {
        UISoundManager::Click();
        menu->Hide();
    };
    MenuStyle::MenuButton(ui, c, "Report Cancel Button", "CANCEL", {0, -245}, {260, 58})
        ->onClick.AddListener(cancel);
    menu->onEscape = cancel;
    return menu;
}

}  // namespace

BaseMenu* BuildBrowser(UIBuilder& ui, Transform& parent, SceneFrame& frame, MainMenu* main) {
    CanvasGroup* panel = ui.Panel(parent, "Online Levels Menu", Color::Clear());
    auto* menu = panel->gameObject().AddComponent<SearchLevelsMenu>();
    menu->HideImmediate();
    Transform& m = panel->transform();
    MenuStyle::Title(ui, m, "Online Levels Title", "ONLINE_LEVELS", {0, 330}, 50);

    struct Tab {
        const char* name;
        const char* term;
        void (SearchLevelsMenu::*action)();
    } tabs[] = {{"Best Levels Button", "BEST", &SearchLevelsMenu::BestLevelsButtonClickEvent},
                {"New Levels Button", "NEWEST", &SearchLevelsMenu::NewLevelsButtonClickEvent},
                {"Random Level Button", "RANDOM", &SearchLevelsMenu::RandomLevelButtonClickEvent}};
    float x = -220;
    for (const Tab& t : tabs) {
        auto action = t.action;
        MenuStyle::MenuButton(ui, m, t.name, t.term, {x, 262}, {210, 56})
            ->onClick.AddListener([menu, action] { (menu->*action)(); });
        x += 220;
    }
    menu->searchInputField = Field(ui, m, "Search Input", "SEARCH_HINT", {-95, 194}, {470, 54});
    menu->searchInputField->characterLimit = 200;
    menu->searchInputField->onSubmit.AddListener(
        [menu](const std::string&) { menu->StartSearch(); });
    MenuStyle::MenuButton(ui, m, "Search Button", "SEARCH", {240, 194}, {180, 54})
        ->onClick.AddListener([menu] { menu->StartSearch(); });

    // The order of the result and the places of it shown, on a strip of their own.
    ui.Image(m, "Sort Row", {0, 142}, {kListSize.x, 48}, MenuStyle::kCard);
    Text* sortLabel = MenuStyle::Label(ui, m, "Sort Label", "SORT_BY", {-275, 142}, {110, 44}, 22);
    sortLabel->alignment = TextAnchor::MiddleRight;
    menu->sortByDropdown = ui.Dropdown(m, "Sort By Dropdown", std::vector<std::string>(4, ""),
                                       {-100, 142}, {230, 44});
    menu->sortByDropdown->fontSize = 22;
    menu->sortByDropdown->onValueChanged.AddListener([menu](int k) { menu->SortByChanged(k); });
    menu->RefreshSortOptions();
    Text* rangeLabel = MenuStyle::Label(ui, m, "Range Label", "RANGE", {70, 142}, {110, 44}, 22);
    rangeLabel->alignment = TextAnchor::MiddleRight;
    menu->fromLevelInputField = ui.InputField(m, "Range From Input", "1", {168, 142}, {76, 44});
    MenuStyle::Label(ui, m, "Range To Label", "RANGE_TO", {226, 142}, {40, 44}, 22);
    menu->toLevelInputField = ui.InputField(m, "Range To Input", "100", {285, 142}, {76, 44});
    for (InputField* f : {menu->fromLevelInputField, menu->toLevelInputField}) {
        f->contentType = InputField::ContentType::IntegerNumber;
        f->characterLimit = 10;
    }
    menu->fromLevelInputField->onSubmit.AddListener(
        [menu](const std::string& t) { menu->FromPageInputSubmitEvent(t); });
    menu->toLevelInputField->onSubmit.AddListener(
        [menu](const std::string& t) { menu->ToPageInputSubmitEvent(t); });

    ScrollRect* view = ui.ScrollView(m, "Levels List", {0, kListY}, kListSize);
    menu->scrollDetector = view->gameObject().AddComponent<ScrollDetector>();
    menu->scrollDetector->scrollRect = view;
    auto* list = view->gameObject().AddComponent<RecyclingList>();
    list->scrollRect = view;
    list->itemHeight = kCellHeight;
    list->spacing = 8;
    list->createCell = [ui, menu](Transform& p) mutable { return BuildCell(ui, p, menu); };
    list->bindCell = [](GameObject& cell, int index) {
        cell.GetComponent<CDSContentItem>()->InitItem(index);
    };
    menu->levelsScrollView = list;
    Text* none =
        MenuStyle::Label(ui, m, "Levels Not Found", "LEVELS_NOT_FOUND", {0, kListY}, {560, 80}, 26);
    none->color = MenuStyle::kMuted;
    none->wrap = true;
    menu->levelsNotFoundUI = &none->gameObject();
    none->gameObject().SetActive(false);

    // Over the list while no account is signed in: what the lists need, and the way to sign in.
    Image* invite = ui.Image(m, "Browser Sign In Invitation", {0, kListY}, kListSize,
                             MenuStyle::kCard);
    Text* inviteText = MenuStyle::Label(ui, invite->transform(), "Browser Sign In Text",
                                        "SIGN_IN_TO_BROWSE", {0, 60}, {560, 130}, 26);
    inviteText->wrap = true;
    MenuStyle::MenuButton(ui, invite->transform(), "Browser Sign In Button", "SIGN_IN", {0, -80},
                          {320, 62})
        ->onClick.AddListener([menu] { menu->SignInButtonClickEvent(); });
    menu->signInInvitation = &invite->gameObject();
    invite->gameObject().SetActive(false);

    auto back = [menu] { menu->BackButtonClickEvent(); };
    MenuStyle::MenuButton(ui, m, "Online Levels Menu Back Button", "BACK", {-220, -322}, {210, 62},
                          false)
        ->onClick.AddListener(back);
    MenuStyle::MenuButton(ui, m, "Downloaded Levels Button", "DOWNLOADED", {0, -322}, {210, 62},
                          false)
        ->onClick.AddListener([menu] { menu->DownloadedButton(); });
    MenuStyle::MenuButton(ui, m, "Create Level Button", "MY_LEVELS", {220, -322}, {210, 62})
        ->onClick.AddListener([menu] { menu->CreateLevelButton(); });
    menu->onEscape = back;
    menu->onBackButtonPressed = [main] {
        if (main)
            main->Show();
    };
    menu->reportMenu = BuildReportDialog(ui, parent, menu);
    menu->previewZoomer = BuildPreviewZoomer(ui, parent);
    UIEditorNotification* toast = frame.toast;
    menu->showToast = [toast](const std::string& term, int kind) {
        if (toast)
            toast->Show(term, static_cast<UIEditorNotification::NotificationType>(kind));
    };
    return menu;
}

online::CDSModules AddService(Scene& scene, SceneFrame& frame, bool checkBackend) {
    if (!online::CDSService::Instance)
        return {};
    GameObject* host = scene.CreateGameObject("Online Service");
    online::CDSModules m = online::AddOnlineModules(*host);
    m.initialization->startFailure = AppServices::OnlineStartFailure;
    m.initialization->checkOnStart = checkBackend;
    if (!checkBackend)
        m.auth->InitAuth();

    ServiceChannels c;
    online::CDSMain& main = *m.main;
    c.onContentUploadStarted = main.onContentUploadStarted;
    c.onContentUploadFinished = main.onContentUploadFinished;
    c.onContentUploadFailed = main.onContentUploadFailed;
    c.onContentDownloadStarted = main.onContentDownloadStarted;
    c.onContentDownloadFinished = main.onContentDownloadFinished;
    c.onContentDownloadFailed = main.onContentDownloadFailed;
    c.onContentRemoveStarted = main.onContentRemoveStarted;
    c.onContentRemoveFinished = main.onContentRemoveFinished;
    c.onContentUploadProgressChanged = main.onContentUploadProgressChanged;
    c.onContentDownloadProgressChanged = main.onContentDownloadProgressChanged;
    c.onGetContentInfoStarted = main.onGetContentInfoStarted;
    c.onGetContentInfoFinished = main.onGetContentInfoFinished;
    c.onRateContentStarted = main.onRateContentStarted;
    c.onRateContentFinished = main.onRateContentFinished;
    c.onRateContentFailed = main.onRateContentFailed;
    c.userStatsUpdated = main.userStatsUpdated;
    c.onUploadLimitReached = main.onUploadLimitReached;
    c.onUploadNoRoom = main.onUploadNoRoom;
    online::CDSAuth& auth = *m.auth;
    c.onLoginStarted = auth.onLoginStarted;
    c.onLoginCompleted = auth.onLoginCompleted;
    c.onLoginFailed = auth.onLoginFailed;
    c.onRegistrationStarted = auth.onRegistrationStarted;
    c.onRegistrationCompleted = auth.onRegistrationCompleted;
    c.onRegistrationFailed = auth.onRegistrationFailed;
    c.onEmailVerificationSent = auth.onEmailVerificationSent;
    c.onEmailVerificationSendFailed = auth.onEmailVerificationSendFailed;
    c.onResetPasswordCompleted = auth.onResetPasswordCompleted;
    c.onResetPasswordFailed = auth.onResetPasswordFailed;
    c.onUpdateProfileStarted = auth.onUpdateProfileStarted;
    c.onUpdateProfileCompleted = auth.onUpdateProfileCompleted;
    // The file store's failures are not here: a preview that cannot be fetched only leaves its
    // cell waiting, and a failed transfer is told through its flow's failure event.
    c.onDatabaseRequestFailed = {m.users->onDatabaseRequestFailed,
                                 m.content->onDatabaseRequestFailed,
                                 m.ratings->onDatabaseRequestFailed};
    if (checkBackend)
        c.onInitializationFailed = m.initialization->onInitializationFailed;
    ServiceScreens screens{frame.loadingScreen, frame.notice, frame.toast};
    screens.menus = CDSUIMenuManager::Instance;
    screens.accountWindow = UIAccountWindow::Instance;
    screens.verification = EmailVerificationMenu::Instance;
    int rows = WireServiceEvents(*host, c, screens);
    // The Google front end's browser trip shows on the sign-in method screen.
    if (auto* method = screens.menus ? dynamic_cast<AuthMethodSelectionMenu*>(
                                           screens.menus->authMethodSelectionMenu)
                                     : nullptr) {
        UINotification* notice = frame.notice;
        m.google->onLoginStarted.AddListener([method] { method->SetWaitingForBrowser(true); });
        m.google->onLoginCompleted.AddListener(
            [method](const std::string&) { method->SetWaitingForBrowser(false); });
        m.google->onLoginFailed.AddListener([method, notice] {
            bool cancelled = method->cancelledByPlayer;
            method->SetWaitingForBrowser(false);
            if (notice && !cancelled)
                notice->ShowAuthError(-1);
        });
        rows += 3;
    }
    Log::Debug("Online service wired: ", rows, " responses");
    return m;
}

}  // namespace vh::OnlineScreens
