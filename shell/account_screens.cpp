/*
 * Builds the account menus in code and wires them up. Each block makes a hidden full-screen menu
 * with a card, fills the card with fields and buttons, and hands the menu component pointers to
 * the controls it works with. Clicks, Enter and Escape are forwarded to the menu's own handlers,
 * so no sign-in logic lives here. The order of the blocks matters: verification takes the
 * registration menu, and the account button captures the settings and sign-in method menus. With a
 * null `main` the menus are still built, but the account window and button are left out.
 */
#include "shell/online_screens.h"

#include "engine/core/game_object.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_builder.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "shell/main_menu.h"
#include "shell/menu_style.h"
#include "shell/online_screen_parts.h"
#include "ui/account_menus.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/localized_text.h"
#include "ui/sound_managers.h"

// The account screens: sign-in method, e-mail sign-in, registration, password reset, e-mail
// verification and account settings, the account window and the main menu's account button.

namespace vh::OnlineScreens {

namespace {

// A full-screen menu of type T with its card and title; returns the menu, the card in `card`.
template <class T>
T* AccountScreen(UIBuilder& ui, Transform& parent, const std::string& name,
                 const std::string& titleTerm, Vec2 size, Transform** card) {
    // The menu component is added to the panel's own game object, so the shade, the card and the
    // menu belong together. It is hidden at once, so building the screens does not leave them
    // showing over one another.
    CanvasGroup* panel = ui.Panel(parent, name, MenuStyle::kShade);
    T* menu = panel->gameObject().AddComponent<T>();
    menu->HideImmediate();
    // Positions on a card count from its centre, with y upwards. The title therefore follows the
    // height: on a card 520 high it sits at 260 - 50 = 210, which is 50 below the top edge.
    RectTransform* c = MenuStyle::Card(ui, panel->transform(), name + " Card", size);
    *card = &c->transform();
    MenuStyle::Label(ui, **card, name + " Title", titleTerm, {0, size.y / 2 - 50},
                     {size.x - 40, 50}, 34)
        ->bold = true;
    return menu;
}

// Makes the toggle with an empty caption, then attaches the localised term to its second child.
// This relies on ui.Toggle putting its Text there: if the order of the children changes, the index
// must change too. The toggle starts off, and the caller adds the listener that passes the state
// to its menu.
Toggle* ShowPasswordToggle(UIBuilder& ui, Transform& card, const std::string& name, float y) {
    Toggle* t = ui.Toggle(card, name, "", {-40, y}, {420, 40}, false);
    LocalizedText::Attach(
        t->gameObject().transform().GetChild(1)->gameObject().GetComponent<Text>(),
        "SHOW_PASSWORD");
    return t;
}

// Enter in a form's last field submits it, as its button does.
void SubmitOnEnter(InputField* field, std::function<void()> submit) {
    // The submitted string is dropped because the handlers take no argument. `submit` is captured
    // by copy, since the listener outlives this call.
    field->onSubmit.AddListener([submit](const std::string&) { submit(); });
}

}  // namespace

// The listeners capture raw menu pointers by value, so the menus must live as long as the controls
// that call them. None captures `c`, which is a local and changes from screen to screen.
void BuildAccountScreens(UIBuilder& ui, Transform& parent, GameObject& host, MainMenu* main) {
    auto* menus = host.AddComponent<CDSUIMenuManager>();
    // The card of the screen being built. Every AccountScreen call points it at a new card, so all
    // controls of one screen must be added before the next call.
    Transform* c = nullptr;
    constexpr float kFieldW = 500, kFieldH = 54;

    // Sign-in method: the provider buttons first, in a column that closes up over hidden ones.
    auto* method = AccountScreen<AuthMethodSelectionMenu>(ui, parent, "Sign In Method Menu",
                                                          "SIGN_IN", {600, 520}, &c);
    RectTransform* column = ui.Element(*c, "Sign In Method Column", {0, 10}, {440, 320});
    auto* stack = column->gameObject().AddComponent<VerticalLayoutGroup>();
    // With all four buttons showing, the column needs 4 * 62 + 3 * 16 = 296 of its 320 units. A
    // fifth button of this height would not fit without a taller column and card.
    stack->spacing = 16;
    stack->childAlignment = {0.5f, 0.5f};
    method->layoutRoot = column;
    Transform& col = column->gameObject().transform();
    // The buttons in the column are given position {0, 0} because the layout group places them.
    // The order in which they are created is their order from top to bottom.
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
    // The waiting panel covers the same area as the button column: both are centred at {0, 10} and
    // 320 high. The menu gets both roots, and they would overlap if shown together.
    RectTransform* waiting = ui.Element(*c, "Sign In Google Waiting", {0, 10}, {540, 320});
    method->waitingRoot = &waiting->gameObject();
    Text* waitingText = MenuStyle::Label(ui, waiting->gameObject().transform(),
                                         "Sign In Google Waiting Text", "GOOGLE_WAITING",
                                         {0, 60}, {520, 120}, 24);
    waitingText->wrap = true;
    MenuStyle::MenuButton(ui, waiting->gameObject().transform(), "Sign In Google Cancel Button",
                          "CANCEL", {0, -60}, {300, 58}, false)
        ->onClick.AddListener([method] { method->CancelGoogleButtonClickEvent(); });
    // Back is a child of the card, not of the column or the waiting panel, so it keeps its place
    // whichever of them is showing. Its top edge, at -200 + 29 = -171, stays clear of the column's
    // bottom edge at 10 - 160 = -150.
    MenuStyle::MenuButton(ui, *c, "Sign In Method Back Button", "BACK", {0, -200}, {260, 58}, false)
        ->onClick.AddListener([method] { method->BackButtonClickEvent(); });
    // Escape runs the same handler as the Back button, so both ways out of the screen behave
    // alike. The other account screens follow the same rule.
    method->onEscape = [method] { method->BackButtonClickEvent(); };
    menus->authMethodSelectionMenu = method;

    // E-mail sign-in.
    auto* login = AccountScreen<LoginWithEmailMenu>(ui, parent, "Email Sign In Menu", "SIGN_IN",
                                                    {600, 560}, &c);
    login->emailInput =
        Field(ui, *c, "Sign In Email Input", "EMAIL_HINT", {0, 150}, {kFieldW, kFieldH});
    login->emailInput->contentType = InputField::ContentType::EmailAddress;
    // The same limit stands on the registration and reset screens. Keep the three equal, or an
    // address accepted on one screen could be too long to type on another.
    login->emailInput->characterLimit = 320;
    login->passwordInput =
        Field(ui, *c, "Sign In Password Input", "PASSWORD_HINT", {0, 80}, {kFieldW, kFieldH});
    login->passwordInput->contentType = InputField::ContentType::Password;
    // This must not be lower than the registration limit, or a player could choose a password that
    // does not fit into this field.
    login->passwordInput->characterLimit = 128;
    // The toggle passes only its new state. The menu holds the password field and applies the
    // change to it.
    ShowPasswordToggle(ui, *c, "Sign In Show Password", 25)
        ->onValueChanged.AddListener([login](bool on) { login->ShowPasswordToggleClickEvent(on); });
    MenuStyle::MenuButton(ui, *c, "Sign In Submit Button", "SIGN_IN", {0, -45}, {440, 62})
        ->onClick.AddListener([login] { login->SubmitButtonClickEvent(); });
    // Only the password field submits on Enter; the e-mail field above it gets no submit listener
    // here.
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
    // Both password fields get the same type and limit. A shorter limit on one of them would make
    // a long password impossible to repeat.
    for (InputField* f : {reg->passwordInput, reg->passwordRetypeInput}) {
        f->contentType = InputField::ContentType::Password;
        f->characterLimit = 128;
    }
    ShowPasswordToggle(ui, *c, "Registration Show Password", -50)
        ->onValueChanged.AddListener([reg](bool on) { reg->ShowPasswordToggleClickEvent(on); });
    MenuStyle::MenuButton(ui, *c, "Registration Submit Button", "CREATE_ACCOUNT", {0, -125},
                          {440, 62})
        ->onClick.AddListener([reg] { reg->SubmitButtonClickEvent(); });
    // The retype field is the last one in the form, so Enter submits from there and not from the
    // first password field.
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
    // No localisation term is given here, unlike the fixed captions. The menu gets the pointer so
    // that it can supply the wording itself.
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
    // The verification menu keeps a link to the registration menu, which is why registration has
    // to be built first.
    verify->registrationMenu = reg;

    // Account settings.
    auto* settings = AccountScreen<AccountSettingsMenu>(ui, parent, "Account Settings Menu",
                                                        "ACCOUNT", {600, 500}, &c);
    // Two columns: the captions on the left, ending short of the values on the right, wide
    // enough for the longest caption of either language.
    MenuStyle::Label(ui, *c, "Account Nickname Label", "NICKNAME", {-135, 140}, {270, 40}, 24,
                     TextAnchor::MiddleLeft);
    // The caption is 270 wide around x = -135, so it ends at 0. The input is 260 wide around 140
    // and runs from 10 to 270, and the values below run from 30 to 270. All share a right edge 30
    // short of the card's.
    settings->nicknameInput =
        Field(ui, *c, "Account Nickname Input", "NICKNAME_HINT", {140, 140}, {260, kFieldH});
    settings->nicknameInput->characterLimit = 60;
    // Enter passes the submitted text straight to the menu. There is no save button on this
    // screen, so this listener is the only thing here that starts a nickname change.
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
    // One closure serves both the Close button and Escape, so the two cannot drift apart.
    auto close = [settings] { settings->CloseButtonClickEvent(); };
    MenuStyle::MenuButton(ui, *c, "Account Settings Close Button", "CLOSE", {0, -170}, {260, 58})
        ->onClick.AddListener(close);
    settings->onEscape = close;

    // The account window in the main menu's top left corner, and the account button.
    if (main) {
        Transform& m = main->transform();
        // The panel is a clear container. The visible card is its child, which lets the card be
        // switched off while the toggle button stays.
        CanvasGroup* wp = ui.Panel(m, "Account Window", Color::Clear());
        auto* window = wp->gameObject().AddComponent<UIAccountWindow>();
        // The window lies over the main menu, which must keep the keys while the window is up.
        window->takesKeys = false;
        auto* wrt = wp->gameObject().GetComponent<RectTransform>();
        // Anchor and pivot are both the top left corner, so the position below is the distance
        // between the two corners: 12 to the right and 12 down. With a single anchor point,
        // sizeDelta is the window's real size.
        wrt->SetAnchor({0, 1});
        wrt->pivot = {0, 1};
        wrt->sizeDelta = {300, 110};
        wrt->anchoredPosition = {12, -12};
        Image* body =
            ui.Image(wp->transform(), "Account Window Body", {0, 0}, {300, 110}, MenuStyle::kCard);
        // The root is the body and not the panel. The toggle button hangs from the panel, so it
        // can still be clicked to bring a hidden body back.
        window->rootObject = &body->gameObject();
        window->nicknameText =
            Plain(ui, body->transform(), "Account Window Name", {-10, 22}, {260, 36}, 24);
        window->nicknameText->bold = true;
        window->rankText =
            Plain(ui, body->transform(), "Account Window Rank", {-10, -18}, {260, 30}, 20);
        window->rankText->color = MenuStyle::kMuted;
        Button* toggle =
            ui.Button(wp->transform(), "Account Window Toggle", "-", {130, 35}, {36, 36});
        // The button's caption doubles as its icon. This relies on ui.Button making its Text the
        // first child.
        window->showHideButtonIcon =
            toggle->gameObject().transform().GetChild(0)->gameObject().GetComponent<Text>();
        toggle->onClick.AddListener([window] { window->ToggleWindowVisibility(); });
        window->HideImmediate();

        // Signed in: the account settings; otherwise the way to sign in. It takes the place of
        // the quit button, which moves one row down: quitting stays the last thing on the menu,
        // for the eye and for the keys.
        Vec2 accountAt{0, -172};
        Vec2 accountSize{380, 68};
        // The quit button is found by name. If it is missing or renamed, the account button falls
        // back to the position and size above and nothing is moved.
        Transform* quit = m.Find("Quit Button");
        RectTransform* quitRect = quit ? quit->gameObject().GetComponent<RectTransform>() : nullptr;
        if (quitRect) {
            // The old place is copied before the quit button is moved. For a quit button at y =
            // -172 and 68 high, the account button takes -172 and quit goes to -172 - (68 + 16) =
            // -256, leaving a gap of 16 between them.
            accountAt = quitRect->anchoredPosition;
            accountSize = quitRect->sizeDelta;
            quitRect->anchoredPosition = accountAt - Vec2{0, accountSize.y + 16};
        }
        Button* account =
            MenuStyle::MenuButton(ui, m, "Account Button", "ACCOUNT", accountAt, accountSize, false);
        // Taking over the quit button's sibling index puts the new button directly before it. Left
        // as the last child, it would come after quit in the child order.
        if (quit)
            account->transform().SetSiblingIndex(quit->GetSiblingIndex());
        // A missing CDSMain counts as not signed in. When signed in, the settings open without
        // hiding the main menu; otherwise the main menu is hidden and the method menu takes its
        // place.
        account->onClick.AddListener([settings, method, main] {
                UISoundManager::Click();
                online::CDSMain* cds = online::CDSMain::Instance;
                if (cds && cds->isLoggedIn()) {
                    settings->Show();
                    return;
                }
                // The main menu is registered as the redirect target before it is hidden, so the
                // sign-in flow has a menu to lead back to. Without a CDSAuth instance the sign-in
                // menu still opens, only with no target set.
                if (online::CDSAuth::Instance)
                    online::CDSAuth::Instance->SetRedirectMenu(main);
                main->Hide();
                method->Show();
            });
    }
}

}  // namespace vh::OnlineScreens
