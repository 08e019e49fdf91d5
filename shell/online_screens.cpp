#include "shell/online_screens.h"

#include <fstream>
#include <iterator>

#include "editor/level_editor.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/jpeg.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_texture.h"
#include "level/io_helper.h"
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
#include "shell/scene_frame.h"
#include "ui/account_menus.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/downloaded_levels.h"
#include "ui/event_wiring.h"
#include "ui/localized_text.h"
#include "ui/own_levels_menu.h"
#include "ui/ui_notification.h"
#include "ui/search_levels_menu.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"

namespace vh::OnlineScreens {

namespace {

// A text field whose empty hint follows the language.
InputField* Field(UIBuilder& ui, Transform& parent, const std::string& name,
                  const std::string& hintTerm, Vec2 position, Vec2 size) {
    InputField* f = ui.InputField(parent, name, "", position, size);
    if (auto* hint = dynamic_cast<Text*>(f->placeholder))
        LocalizedText::Attach(hint, hintTerm);
    return f;
}

// A plain text (a record's field, never translated), cut to its box.
Text* Plain(UIBuilder& ui, Transform& parent, const std::string& name, Vec2 position, Vec2 size,
            int fontSize, TextAnchor anchor = TextAnchor::MiddleLeft) {
    Text* t = ui.Label(parent, name, "", position, size, fontSize, anchor);
    t->color = MenuStyle::kInk;
    return t;
}

constexpr float kCellHeight = 132;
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

// A full-screen menu of type T with its card and title; returns the menu, the card in `card`.
template <class T>
T* AccountScreen(UIBuilder& ui, Transform& parent, const std::string& name,
                 const std::string& titleTerm, Vec2 size, Transform** card) {
    CanvasGroup* panel = ui.Panel(parent, name, MenuStyle::kShade);
    T* menu = panel->gameObject().AddComponent<T>();
    menu->HideImmediate();
    RectTransform* c = MenuStyle::Card(ui, panel->transform(), name + " Card", size);
    *card = &c->transform();
    MenuStyle::Label(ui, **card, name + " Title", titleTerm, {0, size.y / 2 - 50},
                     {size.x - 40, 50}, 34)
        ->bold = true;
    return menu;
}

Toggle* ShowPasswordToggle(UIBuilder& ui, Transform& card, const std::string& name, float y) {
    Toggle* t = ui.Toggle(card, name, "", {-40, y}, {420, 40}, false);
    LocalizedText::Attach(
        t->gameObject().transform().GetChild(1)->gameObject().GetComponent<Text>(),
        "SHOW_PASSWORD");
    return t;
}

// Enter in a form's last field submits it, as its button does.
void SubmitOnEnter(InputField* field, std::function<void()> submit) {
    field->onSubmit.AddListener([submit](const std::string&) { submit(); });
}

ConfirmationMenu* BuildConfirmation(UIBuilder& ui, Transform& parent, const std::string& name) {
    CanvasGroup* panel = ui.Panel(parent, name, MenuStyle::kShade);
    auto* menu = panel->gameObject().AddComponent<ConfirmationMenu>();
    menu->HideImmediate();
    RectTransform* card = MenuStyle::Card(ui, panel->transform(), name + " Card", {600, 400});
    Transform& c = card->transform();
    menu->headerText =
        Plain(ui, c, name + " Text", {0, 90}, {540, 110}, 28, TextAnchor::MiddleCenter);
    menu->headerText->wrap = true;
    menu->detailText =
        Plain(ui, c, name + " Detail", {0, -10}, {540, 70}, 22, TextAnchor::MiddleCenter);
    menu->detailText->wrap = true;
    menu->detailText->color = MenuStyle::kMuted;
    MenuStyle::MenuButton(ui, c, name + " Yes Button", "YES", {-130, -120}, {220, 60})
        ->onClick.AddListener([menu] { menu->Confirm(); });
    MenuStyle::MenuButton(ui, c, name + " No Button", "NO", {130, -120}, {220, 60}, false)
        ->onClick.AddListener([menu] { menu->Cancel(); });
    menu->onEscape = [menu] { menu->Cancel(); };
    return menu;
}

// A list screen: title, a recycling list, the panel for an empty list and a row of buttons.
template <class T>
T* ListScreen(UIBuilder& ui, Transform& parent, const std::string& name, const std::string& title,
              const std::string& emptyTerm, RecyclingList** list, Transform** screen) {
    CanvasGroup* panel = ui.Panel(parent, name, Color::Clear());
    T* menu = panel->gameObject().AddComponent<T>();
    menu->HideImmediate();
    Transform& m = panel->transform();
    *screen = &m;
    MenuStyle::Title(ui, m, name + " Title", title, {0, 320}, 50);
    ScrollRect* view = ui.ScrollView(m, name + " List", {0, 0}, {660, 540});
    *list = view->gameObject().AddComponent<RecyclingList>();
    (*list)->scrollRect = view;
    (*list)->itemHeight = kCellHeight;
    (*list)->spacing = 8;
    Text* none = MenuStyle::Label(ui, m, name + " Empty", emptyTerm, {0, 0}, {560, 120}, 26);
    none->color = MenuStyle::kMuted;
    none->wrap = true;
    menu->noLevelsUI = &none->gameObject();
    return menu;
}

}  // namespace

void BuildLevelLists(UIBuilder& ui, Transform& parent, MainMenu* main, BaseMenu* browserMenu) {
    auto* browser = static_cast<SearchLevelsMenu*>(browserMenu);
    RecyclingList* list = nullptr;
    Transform* m = nullptr;

    // Own levels.
    auto* own = ListScreen<OwnLevelsMenu>(ui, parent, "Own Levels Menu", "MY_LEVELS", "NO_LEVELS",
                                          &list, &m);
    own->levelsScrollView = list;
    list->createCell = [ui, own](Transform& p) mutable {
        Image* bg = ui.Image(p, "Own Level Cell", {0, 0}, {0, kCellHeight}, MenuStyle::kCard);
        Transform& c = bg->transform();
        auto* item = bg->gameObject().AddComponent<CDSOwnContentItem>();
        item->menu = own;
        item->noPreviewBG =
            ui.Image(c, "Own Cell Placeholder", {-232, 0}, {150, 112}, Color::Hex(0x233040));
        item->previewImage = ui.Image(c, "Own Cell Preview", {-232, 0}, {150, 112}, Color::White());
        item->previewImage->preserveAspect = true;
        // The name wraps between its words in the column between the preview and the buttons
        // (a word too long for the column is drawn smaller, and what still does not fit ends
        // with "…"); the four buttons stand two by two, wide enough for the longer Russian
        // labels.
        item->levelNameText = Plain(ui, c, "Own Cell Name", {-76, 0}, {146, 112}, 22);
        item->levelNameText->bold = true;
        item->levelNameText->wrap = true;
        item->levelNameText->minFontSize = 18;
        item->levelNameText->ellipsis = true;
        constexpr Vec2 kButton{148, 50};
        constexpr float kLeft = 80, kRight = 234, kTop = 28, kBottom = -30;
        item->playButton = MenuStyle::MenuButton(ui, c, "Own Cell Play Button", "PLAY",
                                                 {kLeft, kTop}, kButton);
        item->editButton = MenuStyle::MenuButton(ui, c, "Own Cell Edit Button", "EDIT",
                                                 {kLeft, kBottom}, kButton, false);
        item->uploadButton = MenuStyle::MenuButton(ui, c, "Own Cell Upload Button", "UPLOAD",
                                                   {kRight, kTop}, kButton, false);
        item->removeButton = MenuStyle::MenuButton(ui, c, "Own Cell Remove Button", "REMOVE",
                                                   {kRight, kBottom}, kButton, false);
        return &bg->gameObject();
    };
    list->bindCell = [](GameObject& cell, int index) {
        cell.GetComponent<CDSOwnContentItem>()->InitItem(index);
    };
    auto ownBack = [own] { own->BackButtonClickEvent(); };
    MenuStyle::MenuButton(ui, *m, "Own Levels Menu Back Button", "BACK", {-170, -322}, {300, 62},
                          false)
        ->onClick.AddListener(ownBack);
    MenuStyle::MenuButton(ui, *m, "New Level Button", "NEW_LEVEL", {170, -322}, {300, 62})
        ->onClick.AddListener([own] { own->CreateNewLevel(); });
    own->onEscape = ownBack;
    own->onBackButtonPressed = [main] {
        if (main)
            main->Show();
    };
    own->confirmUploadMenu = BuildConfirmation(ui, parent, "Confirm Upload Menu");
    own->confirmRemoveMenu = BuildConfirmation(ui, parent, "Confirm Remove Menu");
    if (CDSUIMenuManager::Instance) {
        own->signInMenu = CDSUIMenuManager::Instance->authMethodSelectionMenu;
        if (browser)
            browser->signInMenu = CDSUIMenuManager::Instance->authMethodSelectionMenu;
    }

    // Downloaded levels.
    auto* kept = ListScreen<DownloadedLevelsMenu>(ui, parent, "Downloaded Levels Menu",
                                                  "DOWNLOADED_LEVELS", "NO_DOWNLOADED", &list, &m);
    kept->levelsScrollView = list;
    list->createCell = [ui](Transform& p) mutable {
        Image* bg = ui.Image(p, "Downloaded Cell", {0, 0}, {0, kCellHeight}, MenuStyle::kCard);
        Transform& c = bg->transform();
        ui.Image(c, "Downloaded Cell Placeholder", {-232, 0}, {150, 112}, Color::Hex(0x233040));
        Image* preview =
            ui.Image(c, "Downloaded Cell Preview", {-232, 0}, {150, 112}, Color::White());
        preview->preserveAspect = true;
        Text* name = Plain(ui, c, "Downloaded Cell Name", {-20, 22}, {260, 40}, 24);
        name->bold = true;
        name->ellipsis = true;
        Plain(ui, c, "Downloaded Cell Author", {-20, -20}, {260, 32}, 20)->color =
            MenuStyle::kMuted;
        MenuStyle::MenuButton(ui, c, "Downloaded Cell Play Button", "PLAY", {238, 28}, {150, 50});
        MenuStyle::MenuButton(ui, c, "Downloaded Cell Remove Button", "REMOVE", {238, -30},
                              {150, 46}, false);
        return &bg->gameObject();
    };
    list->bindCell = [kept](GameObject& cell, int index) {
        if (index < 0 || index >= static_cast<int>(kept->levels.size()))
            return;
        const online::CDSContent& c = kept->levels[index];
        Transform& t = cell.transform();
        auto find = [&t](const char* n) { return t.Find(n); };
        find("Downloaded Cell Name")->gameObject().GetComponent<Text>()->SetText(c.contentName);
        find("Downloaded Cell Author")
            ->gameObject()
            .GetComponent<Text>()
            ->SetText(Localization::Get("BY") + "  " + c.creatorName);
        Image* preview = find("Downloaded Cell Preview")->gameObject().GetComponent<Image>();
        std::string file = DownloadedLevels::FolderOf(c.contentID) + "/" +
                           IOHelper::previewFilename + IOHelper::previewFileExtension;
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        JpegDecodeResult r = DecodeJpeg(bytes, 4 << 20);
        preview->sprite = r.ok() && !r.picture.empty()
                              ? UITexture::FromRgb(r.picture.width(), r.picture.height(),
                                                   r.picture.bytes().data())
                              : nullptr;
        preview->gameObject().SetActive(preview->sprite != nullptr);
        for (const char* n : {"Downloaded Cell Play Button", "Downloaded Cell Remove Button"}) {
            Button* b = find(n)->gameObject().GetComponent<Button>();
            b->onClick.RemoveAllListeners();
            bool play = std::string(n).find("Play") != std::string::npos;
            b->onClick.AddListener([kept, index, play] {
                if (play)
                    kept->PlayLevel(index);
                else
                    kept->RemoveLevel(index);
            });
        }
    };
    auto keptBack = [kept] { kept->BackButtonClickEvent(); };
    MenuStyle::MenuButton(ui, *m, "Downloaded Levels Back Button", "BACK", {0, -322}, {300, 62},
                          false)
        ->onClick.AddListener(keptBack);
    kept->onEscape = keptBack;
    kept->onBackButtonPressed = [browser] {
        if (browser)
            browser->Show();
    };
    if (browser) {
        browser->ownLevelsMenu = own;
        browser->downloadedMenu = kept;
    }
}

void BuildEditorUploadQuestion(UIBuilder& ui, Transform& parent) {
    ConfirmationMenu* question = BuildConfirmation(ui, parent, "Confirm Upload Menu");
    if (LevelEditor::Instance)
        LevelEditor::Instance->confirmUploadMenu = question;
}

void BuildAccountScreens(UIBuilder& ui, Transform& parent, GameObject& host, MainMenu* main) {
    auto* menus = host.AddComponent<CDSUIMenuManager>();
    Transform* c = nullptr;
    constexpr float kFieldW = 500, kFieldH = 54;

    // Sign-in method: the provider buttons first, in a column that closes up over hidden ones.
    auto* method = AccountScreen<AuthMethodSelectionMenu>(ui, parent, "Sign In Method Menu",
                                                          "SIGN_IN", {600, 520}, &c);
    RectTransform* column = ui.Element(*c, "Sign In Method Column", {0, 10}, {440, 320});
    auto* stack = column->gameObject().AddComponent<VerticalLayoutGroup>();
    stack->spacing = 16;
    stack->childAlignment = {0.5f, 0.5f};
    method->layoutRoot = column;
    Transform& col = column->gameObject().transform();
    method->googleButton =
        MenuStyle::MenuButton(ui, col, "Sign In Google Button", "SIGN_IN_GOOGLE", {0, 0}, {440, 62});
    method->googleButton->onClick.AddListener(
        [method] { method->LoginWithGoogleButtonClickEvent(); });
    method->appleButton = MenuStyle::MenuButton(ui, col, "Sign In Apple Button", "SIGN_IN_APPLE",
                                                {0, 0}, {440, 62}, false);
    method->appleButton->onClick.AddListener([method] { method->LoginWithAppleButtonClickEvent(); });
    MenuStyle::MenuButton(ui, col, "Sign In Email Button", "SIGN_IN_EMAIL", {0, 0}, {440, 62})
        ->onClick.AddListener([method] { method->LoginWithEmailButtonClickEvent(); });
    MenuStyle::MenuButton(ui, col, "Create Account Button", "CREATE_ACCOUNT", {0, 0}, {440, 62},
                          false)
        ->onClick.AddListener([method] { method->CreateNewAccountButtonClickEvent(); });
    RectTransform* waiting = ui.Element(*c, "Sign In Google Waiting", {0, 10}, {540, 320});
    method->waitingRoot = &waiting->gameObject();
    Text* waitingText = MenuStyle::Label(ui, waiting->gameObject().transform(),
                                         "Sign In Google Waiting Text", "GOOGLE_WAITING",
                                         {0, 60}, {520, 120}, 24);
    waitingText->wrap = true;
    MenuStyle::MenuButton(ui, waiting->gameObject().transform(), "Sign In Google Cancel Button",
                          "CANCEL", {0, -60}, {300, 58}, false)
        ->onClick.AddListener([method] { method->CancelGoogleButtonClickEvent(); });
    MenuStyle::MenuButton(ui, *c, "Sign In Method Back Button", "BACK", {0, -200}, {260, 58}, false)
        ->onClick.AddListener([method] { method->BackButtonClickEvent(); });
    method->onEscape = [method] { method->BackButtonClickEvent(); };
    menus->authMethodSelectionMenu = method;

    // E-mail sign-in.
    auto* login = AccountScreen<LoginWithEmailMenu>(ui, parent, "Email Sign In Menu", "SIGN_IN",
                                                    {600, 560}, &c);
    login->emailInput =
        Field(ui, *c, "Sign In Email Input", "EMAIL_HINT", {0, 150}, {kFieldW, kFieldH});
    login->emailInput->contentType = InputField::ContentType::EmailAddress;
    login->emailInput->characterLimit = 320;
    login->passwordInput =
        Field(ui, *c, "Sign In Password Input", "PASSWORD_HINT", {0, 80}, {kFieldW, kFieldH});
    login->passwordInput->contentType = InputField::ContentType::Password;
    login->passwordInput->characterLimit = 128;
    ShowPasswordToggle(ui, *c, "Sign In Show Password", 25)
        ->onValueChanged.AddListener([login](bool on) { login->ShowPasswordToggleClickEvent(on); });
    MenuStyle::MenuButton(ui, *c, "Sign In Submit Button", "SIGN_IN", {0, -45}, {440, 62})
        ->onClick.AddListener([login] { login->SubmitButtonClickEvent(); });
    SubmitOnEnter(login->passwordInput, [login] { login->SubmitButtonClickEvent(); });
    MenuStyle::MenuButton(ui, *c, "Forgot Password Button", "FORGOT_PASSWORD", {0, -120}, {440, 54},
                          false)
        ->onClick.AddListener([login] { login->ResetPasswordButtonClickEvent(); });
    MenuStyle::MenuButton(ui, *c, "Email Sign In Back Button", "BACK", {0, -210}, {260, 58}, false)
        ->onClick.AddListener([login] { login->BackButtonClickEvent(); });
    login->onEscape = [login] { login->BackButtonClickEvent(); };
    menus->loginWithEmailMenu = login;

    // Registration.
    auto* reg = AccountScreen<RegistrationMenu>(ui, parent, "Registration Menu", "CREATE_ACCOUNT",
                                                {600, 640}, &c);
    reg->nicknameInput =
        Field(ui, *c, "Registration Nickname Input", "NICKNAME_HINT", {0, 200}, {kFieldW, kFieldH});
    reg->nicknameInput->characterLimit = 60;
    reg->emailInput =
        Field(ui, *c, "Registration Email Input", "EMAIL_HINT", {0, 135}, {kFieldW, kFieldH});
    reg->emailInput->contentType = InputField::ContentType::EmailAddress;
    reg->emailInput->characterLimit = 320;
    reg->passwordInput =
        Field(ui, *c, "Registration Password Input", "PASSWORD_HINT", {0, 70}, {kFieldW, kFieldH});
    reg->passwordRetypeInput = Field(ui, *c, "Registration Password Retype Input",
                                     "PASSWORD_AGAIN_HINT", {0, 5}, {kFieldW, kFieldH});
    for (InputField* f : {reg->passwordInput, reg->passwordRetypeInput}) {
        f->contentType = InputField::ContentType::Password;
        f->characterLimit = 128;
    }
    ShowPasswordToggle(ui, *c, "Registration Show Password", -50)
        ->onValueChanged.AddListener([reg](bool on) { reg->ShowPasswordToggleClickEvent(on); });
    MenuStyle::MenuButton(ui, *c, "Registration Submit Button", "CREATE_ACCOUNT", {0, -125},
                          {440, 62})
        ->onClick.AddListener([reg] { reg->SubmitButtonClickEvent(); });
    SubmitOnEnter(reg->passwordRetypeInput, [reg] { reg->SubmitButtonClickEvent(); });
    MenuStyle::MenuButton(ui, *c, "Registration Back Button", "BACK", {0, -220}, {260, 58}, false)
        ->onClick.AddListener([reg] { reg->BackButtonClickEvent(); });
    reg->onEscape = [reg] { reg->BackButtonClickEvent(); };
    menus->registrationMenu = reg;

    // Password reset.
    auto* reset = AccountScreen<ResetPasswordMenu>(ui, parent, "Reset Password Menu",
                                                   "RESET_PASSWORD", {600, 440}, &c);
    Text* hint =
        MenuStyle::Label(ui, *c, "Reset Password Text", "RESET_INFO", {0, 90}, {520, 70}, 22);
    hint->wrap = true;
    hint->color = MenuStyle::kMuted;
    reset->emailInput =
        Field(ui, *c, "Reset Password Email Input", "EMAIL_HINT", {0, 20}, {kFieldW, kFieldH});
    reset->emailInput->contentType = InputField::ContentType::EmailAddress;
    reset->emailInput->characterLimit = 320;
    MenuStyle::MenuButton(ui, *c, "Reset Password Submit Button", "SEND_RESET", {0, -60}, {440, 62})
        ->onClick.AddListener([reset] { reset->ResetPasswordButtonClickEvent(); });
    MenuStyle::MenuButton(ui, *c, "Reset Password Back Button", "BACK", {0, -150}, {260, 58}, false)
        ->onClick.AddListener([reset] { reset->BackButtonClickEvent(); });
    reset->onEscape = [reset] { reset->BackButtonClickEvent(); };
    menus->resetPasswordMenu = reset;

    // E-mail verification.
    auto* verify = AccountScreen<EmailVerificationMenu>(ui, parent, "Email Verification Menu",
                                                        "VERIFY_EMAIL", {600, 440}, &c);
    verify->infoText =
        Plain(ui, *c, "Email Verification Text", {0, 70}, {520, 120}, 22, TextAnchor::MiddleCenter);
    verify->infoText->wrap = true;
    verify->resendEmailButton =
        MenuStyle::MenuButton(ui, *c, "Resend Email Button", "RESEND_EMAIL", {0, -60}, {440, 62});
    verify->resendEmailButton->onClick.AddListener(
        [verify] { verify->ResendEmailButtonClickEvent(); });
    MenuStyle::MenuButton(ui, *c, "Email Verification Back Button", "BACK", {0, -150}, {260, 58},
                          false)
        ->onClick.AddListener([verify] { verify->BackButtonClickEvent(); });
    verify->onEscape = [verify] { verify->BackButtonClickEvent(); };
    verify->registrationMenu = reg;

    // Account settings.
    auto* settings = AccountScreen<AccountSettingsMenu>(ui, parent, "Account Settings Menu",
                                                        "ACCOUNT", {600, 500}, &c);
    // Two columns: the captions on the left, ending short of the values on the right, wide
    // enough for the longest caption of either language.
    MenuStyle::Label(ui, *c, "Account Nickname Label", "NICKNAME", {-135, 140}, {270, 40}, 24,
                     TextAnchor::MiddleLeft);
    settings->nicknameInput =
        Field(ui, *c, "Account Nickname Input", "NICKNAME_HINT", {140, 140}, {260, kFieldH});
    settings->nicknameInput->characterLimit = 60;
    settings->nicknameInput->onSubmit.AddListener(
        [settings](const std::string& v) { settings->ChangeNicknameSubmitInput(v); });
    MenuStyle::Label(ui, *c, "Account Rank Label", "RANK", {-135, 70}, {270, 40}, 24,
                     TextAnchor::MiddleLeft);
    settings->rankText = Plain(ui, *c, "Account Rank Value", {150, 70}, {240, 40}, 24);
    MenuStyle::Label(ui, *c, "Account Uploaded Label", "LEVELS_UPLOADED", {-135, 15}, {270, 40},
                     24, TextAnchor::MiddleLeft);
    settings->contentUploadedText =
        Plain(ui, *c, "Account Uploaded Value", {150, 15}, {240, 40}, 24);
    MenuStyle::MenuButton(ui, *c, "Sign Out Button", "SIGN_OUT", {0, -80}, {440, 58}, false)
        ->onClick.AddListener([settings] { settings->SignOutButtonClickEvent(); });
    auto close = [settings] {
        UISoundManager::Click();
        settings->Hide();
    };
    MenuStyle::MenuButton(ui, *c, "Account Settings Close Button", "CLOSE", {0, -170}, {260, 58})
        ->onClick.AddListener(close);
    settings->onEscape = close;

    // The account window in the main menu's top left corner, and the account button.
    if (main) {
        Transform& m = main->transform();
        CanvasGroup* wp = ui.Panel(m, "Account Window", Color::Clear());
        auto* window = wp->gameObject().AddComponent<UIAccountWindow>();
        window->takesKeys = false;
        auto* wrt = wp->gameObject().GetComponent<RectTransform>();
        wrt->SetAnchor({0, 1});
        wrt->pivot = {0, 1};
        wrt->sizeDelta = {300, 110};
        wrt->anchoredPosition = {12, -12};
        Image* body =
            ui.Image(wp->transform(), "Account Window Body", {0, 0}, {300, 110}, MenuStyle::kCard);
        window->rootObject = &body->gameObject();
        window->nicknameText =
            Plain(ui, body->transform(), "Account Window Name", {-10, 22}, {260, 36}, 24);
        window->nicknameText->bold = true;
        window->rankText =
            Plain(ui, body->transform(), "Account Window Rank", {-10, -18}, {260, 30}, 20);
        window->rankText->color = MenuStyle::kMuted;
        Button* toggle =
            ui.Button(wp->transform(), "Account Window Toggle", "-", {130, 35}, {36, 36});
        window->showHideButtonIcon =
            toggle->gameObject().transform().GetChild(0)->gameObject().GetComponent<Text>();
        toggle->onClick.AddListener([window] { window->ToggleWindowVisibility(); });
        window->HideImmediate();

        // Signed in: the account settings; otherwise the way to sign in. It takes the place of
        // the quit button, which moves one row down: quitting stays the last thing on the menu,
        // for the eye and for the keys.
        Vec2 accountAt{0, -172};
        Vec2 accountSize{380, 68};
        Transform* quit = m.Find("Quit Button");
        RectTransform* quitRect = quit ? quit->gameObject().GetComponent<RectTransform>() : nullptr;
        if (quitRect) {
            accountAt = quitRect->anchoredPosition;
            accountSize = quitRect->sizeDelta;
            quitRect->anchoredPosition = accountAt - Vec2{0, accountSize.y + 16};
        }
        Button* account =
            MenuStyle::MenuButton(ui, m, "Account Button", "ACCOUNT", accountAt, accountSize, false);
        if (quit)
            account->transform().SetSiblingIndex(quit->GetSiblingIndex());
        account->onClick.AddListener([settings, method, main] {
                UISoundManager::Click();
                online::CDSMain* cds = online::CDSMain::Instance;
                if (cds && cds->isLoggedIn()) {
                    settings->Show();
                    return;
                }
                if (online::CDSAuth::Instance)
                    online::CDSAuth::Instance->SetRedirectMenu(main);
                main->Hide();
                method->Show();
            });
    }
}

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
