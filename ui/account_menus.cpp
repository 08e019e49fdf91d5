#include "ui/account_menus.h"

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "online/apple_controller.h"
#include "online/cds_auth.h"
#include "online/cds_helper.h"
#include "online/cds_main.h"
#include "online/cds_prefs.h"
#include "online/google_sign_in_controller.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/game_prefs.h"
#include "ui/sound_managers.h"
#include "ui/ui_notification.h"

namespace vh {

using Kind = online::CDSMessages::EventType;

namespace {

CDSUIMenuManager* Menus() {
    return CDSUIMenuManager::Instance;
}

void Go(UIMenu* from, UIMenu* to) {
    if (to)
        to->Show();
    if (from)
        from->Hide();
}

// Shows the notice of a broken rule; true when the input is fine.
bool Accept(std::optional<Kind> broken) {
    if (!broken)
        return true;
    if (UINotification::Instance)
        UINotification::Instance->Show(*broken);
    return false;
}

std::optional<Kind> CheckEmail(const std::string& email) {
    if (email.empty())
        return Kind::MissingEmail;
    if (!online::CDSHelper::isValidEmail(email))
        return Kind::InvalidEmail;
    return std::nullopt;
}

void Mask(InputField* field, bool display) {
    if (!field)
        return;
    field->contentType =
        display ? InputField::ContentType::Standard : InputField::ContentType::Password;
    field->SetTextWithoutNotify(field->text());  // drawn again with the new form
}

std::string TextOf(InputField* field) {
    return field ? field->text() : std::string();
}

}  // namespace

std::string FormatThousands(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string sep = Localization::GetLanguage() == "Russian" ? "\u202f" : ",";
    std::string out = value < 0 ? "-" : "";
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

void ShowRedirectMenu() {
    if (online::CDSAuth::Instance && online::CDSAuth::Instance->redirectMenu)
        online::CDSAuth::Instance->redirectMenu->Show();
}

// ---- sign-in method

void AuthMethodSelectionMenu::Start() {
    BaseMenu::Start();
    ShowProviderButtons();
    SetWaitingForBrowser(false);
}

void AuthMethodSelectionMenu::Show() {
    // The online service may be composed after this screen: look again each time.
    if (!online::GoogleSignInController::Instance ||
        !online::GoogleSignInController::Instance->SigningIn())
        ShowProviderButtons();
    BaseMenu::Show();
}

void AuthMethodSelectionMenu::ShowProviderButtons() {
    if (appleButton)
        appleButton->gameObject().SetActive(false);
    auto* google = online::GoogleSignInController::Instance;
    if (googleButton)
        googleButton->gameObject().SetActive(google && google->Available());
    Relayout();
}

void AuthMethodSelectionMenu::Relayout() {
    if (layoutRoot)
        LayoutRebuilder::ForceRebuildLayoutImmediate(*layoutRoot);
}

void AuthMethodSelectionMenu::SetWaitingForBrowser(bool waiting) {
    if (waiting)
        cancelledByPlayer = false;
    if (layoutRoot)
        layoutRoot->gameObject().SetActive(!waiting);
    if (waitingRoot)
        waitingRoot->SetActive(waiting);
    Relayout();
}

void AuthMethodSelectionMenu::LoginWithGoogleButtonClickEvent() {
    if (online::GoogleSignInController::Instance)
        online::GoogleSignInController::Instance->SignIn();
}

void AuthMethodSelectionMenu::LoginWithAppleButtonClickEvent() {
    if (online::AppleController::Instance)
        online::AppleController::Instance->SignInWithApple();
}

void AuthMethodSelectionMenu::CancelGoogleButtonClickEvent() {
    UISoundManager::Click();
    cancelledByPlayer = true;
    if (online::GoogleSignInController::Instance)
        online::GoogleSignInController::Instance->CancelSignIn();
}

void AuthMethodSelectionMenu::LoginWithEmailButtonClickEvent() {
    UISoundManager::Click();
    Go(this, Menus() ? Menus()->loginWithEmailMenu : nullptr);
}

void AuthMethodSelectionMenu::CreateNewAccountButtonClickEvent() {
    UISoundManager::Click();
    Go(this, Menus() ? Menus()->registrationMenu : nullptr);
}

void AuthMethodSelectionMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    // Leaving the screen gives up a sign-in still waiting for the browser.
    auto* google = online::GoogleSignInController::Instance;
    if (google && google->SigningIn()) {
        cancelledByPlayer = true;
        google->CancelSignIn();
    }
    Hide();
    ShowRedirectMenu();
}

// ---- e-mail sign-in

std::optional<Kind> LoginWithEmailMenu::Check(const std::string& email,
                                              const std::string& password) {
    if (auto e = CheckEmail(email))
        return e;
    if (password.empty())
        return Kind::MissingPassword;
    return std::nullopt;
}

void LoginWithEmailMenu::Show() {
    BaseMenu::Show();
    if (emailInput)
        emailInput->SetTextWithoutNotify(online::CDSPrefs::GetEmail());
}

void LoginWithEmailMenu::ShowPasswordToggleClickEvent(bool displayPassword) {
    UISoundManager::Click();
    Mask(passwordInput, displayPassword);
}

void LoginWithEmailMenu::SubmitButtonClickEvent() {
    UISoundManager::Click();
    std::string email = TextOf(emailInput), password = TextOf(passwordInput);
    if (Accept(Check(email, password)) && online::CDSAuth::Instance)
        online::CDSAuth::Instance->LoginWithEmail(email, password);
}

void LoginWithEmailMenu::ResetPasswordButtonClickEvent() {
    UISoundManager::Click();
    Go(this, Menus() ? Menus()->resetPasswordMenu : nullptr);
}

void LoginWithEmailMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    Go(this, Menus() ? Menus()->authMethodSelectionMenu : nullptr);
}

// ---- registration

std::optional<Kind> RegistrationMenu::Check(const std::string& email, const std::string& password,
                                            const std::string& retyped) {
    if (auto e = CheckEmail(email))
        return e;
    if (password.empty())
        return Kind::MissingPassword;
    if (password != retyped)
        return Kind::PasswordMismatch;
    return std::nullopt;
}

void RegistrationMenu::ShowPasswordToggleClickEvent(bool displayPassword) {
    UISoundManager::Click();
    Mask(passwordInput, displayPassword);
    Mask(passwordRetypeInput, displayPassword);
}

void RegistrationMenu::SubmitButtonClickEvent() {
    UISoundManager::Click();
    std::string email = TextOf(emailInput), password = TextOf(passwordInput);
    if (Accept(Check(email, password, TextOf(passwordRetypeInput))) && online::CDSAuth::Instance)
        online::CDSAuth::Instance->RegisterWithEmail(email, password, TextOf(nicknameInput));
}

void RegistrationMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    Go(this, Menus() ? Menus()->authMethodSelectionMenu : nullptr);
}

// ---- password reset

std::optional<Kind> ResetPasswordMenu::Check(const std::string& email) {
    return CheckEmail(email);
}

void ResetPasswordMenu::ResetPasswordButtonClickEvent() {
    UISoundManager::Click();
    std::string email = TextOf(emailInput);
    if (Accept(Check(email)) && online::CDSAuth::Instance)
        online::CDSAuth::Instance->ResetPasswordByEmail(email);
}

void ResetPasswordMenu::BackButtonClickEvent() {
    UISoundManager::Click();
    Go(this, Menus() ? Menus()->loginWithEmailMenu : nullptr);
}

// ---- e-mail verification

void EmailVerificationMenu::Show() {
    BaseMenu::Show();
    // The line is made again from its term each time, so the address is never doubled.
    if (infoText && online::CDSAuth::Instance)
        infoText->SetText(Localization::Get("VERIFY_INFO") + " " +
                          online::CDSAuth::Instance->getCurrentEmail());
    resendIn_ = kResendDelay;
    if (resendEmailButton)
        resendEmailButton->interactable = false;
    reloadIn_ = kReloadEvery;
}

void EmailVerificationMenu::Hide() {
    resendIn_ = reloadIn_ = -1;
    BaseMenu::Hide();
}

void EmailVerificationMenu::HideImmediate() {
    resendIn_ = reloadIn_ = -1;
    BaseMenu::HideImmediate();
}

void EmailVerificationMenu::Update() {
    float dt = Time::unscaledDeltaTime();
    if (resendIn_ >= 0) {
        resendIn_ -= dt;
        if (resendIn_ < 0 && resendEmailButton)
            resendEmailButton->interactable = true;
    }
    if (reloadIn_ < 0)
        return;
    online::CDSAuth* auth = online::CDSAuth::Instance;
    if (!auth)
        return;
    if (auth->IsEmailVerified()) {
        reloadIn_ = -1;
        auth->OnRegistrationCompleted();
        return;
    }
    reloadIn_ -= dt;
    if (reloadIn_ < 0) {
        reloadIn_ = kReloadEvery;
        auth->ReloadUser();
    }
}

void EmailVerificationMenu::ResendEmailButtonClickEvent() {
    online::CDSAuth* auth = online::CDSAuth::Instance;
    if (!auth)
        return;
    if (auth->IsEmailVerified()) {
        auth->OnRegistrationCompleted();
        return;
    }
    auth->SendConfirmationEmail();
    resendIn_ = kResendDelay;
    if (resendEmailButton)
        resendEmailButton->interactable = false;
}

void EmailVerificationMenu::BackButtonClickEvent() {
    Go(this, registrationMenu);
}

// ---- account settings

void AccountSettingsMenu::Show() {
    BaseMenu::Show();
    if (nicknameInput)
        nicknameInput->SetTextWithoutNotify(online::CDSPrefs::GetNickname());
    if (rankText)
        rankText->SetText(FormatThousands(online::CDSPrefs::GetRank()));
    if (contentUploadedText)
        contentUploadedText->SetText(FormatThousands(online::CDSPrefs::GetContentUploadedCount()));
}

void AccountSettingsMenu::ChangeNicknameSubmitInput(const std::string& value) {
    std::string stored = online::CDSPrefs::GetNickname();
    if (value.empty()) {
        if (nicknameInput)
            nicknameInput->SetTextWithoutNotify(stored);
        return;
    }
    if (value == stored)
        return;
    online::CDSPrefs::SetNickname(value);
    if (online::CDSAuth::Instance)
        online::CDSAuth::Instance->ChangeUsername(value, true);
}

void AccountSettingsMenu::CloseButtonClickEvent() {
    UISoundManager::Click();
    if (nicknameInput)
        ChangeNicknameSubmitInput(nicknameInput->text());
    Hide();
}

void AccountSettingsMenu::SignOutButtonClickEvent() {
    UISoundManager::Click();
    if (online::CDSAuth::Instance)
        online::CDSAuth::Instance->SignOut();
    if (UIAccountWindow::Instance)
        UIAccountWindow::Instance->HideImmediate();
    Hide();
}

// ---- account window

void UIAccountWindow::OnLoggedIn() {
    UpdateInfo();
    Show();
    isVisible = GamePrefs::GetAccountWindow() == 1;
    Apply();
}

void UIAccountWindow::ShowIfSignedIn() {
    online::CDSMain* main = online::CDSMain::Instance;
    if (main && main->isLoggedIn() && !main->userId().empty())
        OnLoggedIn();
}

void UIAccountWindow::Update() {
    // Shown (or fading in) for an account that is gone: the name would be someone else's.
    if (!menuCG || menuCG->alpha <= 0)
        return;
    online::CDSService* s = online::CDSService::Instance;
    std::string uid = s && s->currentUser() ? s->currentUser()->uid : std::string();
    if (uid != shownUid_) {
        HideImmediate();
        return;
    }
    // A language picked in the settings shows on the rank's caption at once.
    if (shownLanguage_ != Localization::GetLanguage())
        UpdateInfo();
}

void UIAccountWindow::UpdateInfo() {
    std::string name;
    shownUid_.clear();
    if (online::CDSService* s = online::CDSService::Instance; s && s->currentUser()) {
        name = s->currentUser()->displayName;
        shownUid_ = s->currentUser()->uid;
    }
    if (name.empty())
        name = online::CDSPrefs::GetNickname();
    if (nicknameText)
        nicknameText->SetText(name);
    shownLanguage_ = Localization::GetLanguage();
    if (rankText)
        rankText->SetText(Localization::Get("RANK") + ": " +
                          FormatThousands(online::CDSPrefs::GetRank()));
}

void UIAccountWindow::ToggleWindowVisibility() {
    UISoundManager::Click();
    isVisible = !isVisible;
    Apply();
    SettingsStore::SetInt(GamePrefs::accountWindowPrefKey, isVisible ? 1 : 0);
}

void UIAccountWindow::Apply() {
    if (rootObject)
        rootObject->SetActive(isVisible);
    if (showHideButtonIcon)
        showHideButtonIcon->SetText(isVisible ? "-" : "+");
}

}  // namespace vh
