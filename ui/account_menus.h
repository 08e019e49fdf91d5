#pragma once
// The account screens: the sign-in method choice, e-mail sign-in, registration, password reset,
// e-mail verification, the account settings (rename) and the small window saying who is signed
// in. Each checks what the player typed, shows a notice for a local input error, and hands valid
// input to CDSAuth, whose events (wired when the scene is composed) drive what comes next.
// The screens reach one another through CDSUIMenuManager.

#include <optional>
#include <string>

#include "engine/core/single_instance.h"
#include "online/cds_messages.h"
#include "ui/ui_menu.h"

namespace vh {

class Button;
class GameObject;
class Image;
class InputField;
class Text;

// Shows the menu the sign-in was asked for by, if one is set.
void ShowRedirectMenu();

class RectTransform;

// The choice of sign-in: Google (where a provider is configured), Apple (where the platform has
// it; never on this desktop), e-mail, or a new account. While the browser is out for the Google
// sign-in, the column gives way to a line saying so and a cancel button.
class AuthMethodSelectionMenu : public BaseMenu {
  public:
    Button* appleButton = nullptr;
    Button* googleButton = nullptr;
    RectTransform* layoutRoot = nullptr;  // the button column
    GameObject* waitingRoot = nullptr;    // the line and the cancel button of a Google sign-in
    bool cancelledByPlayer = false;       // the running Google sign-in was cancelled here
    void LoginWithGoogleButtonClickEvent();
    void LoginWithAppleButtonClickEvent();
    void CancelGoogleButtonClickEvent();
    // Shows the waiting line (true) or the buttons again (false).
    void SetWaitingForBrowser(bool waiting);
    void LoginWithEmailButtonClickEvent();
    void CreateNewAccountButtonClickEvent();
    void BackButtonClickEvent();
    void Show() override;

  protected:
    void Start() override;

  private:
    void ShowProviderButtons();
    void Relayout();
};

class LoginWithEmailMenu : public BaseMenu {
  public:
    InputField* emailInput = nullptr;
    InputField* passwordInput = nullptr;
    void Show() override;
    void ShowPasswordToggleClickEvent(bool displayPassword);
    void SubmitButtonClickEvent();
    void ResetPasswordButtonClickEvent();
    void BackButtonClickEvent();
    // The first rule the input breaks, or none.
    static std::optional<online::CDSMessages::EventType> Check(const std::string& email,
                                                               const std::string& password);
};

class RegistrationMenu : public BaseMenu {
  public:
    InputField* nicknameInput = nullptr;
    InputField* emailInput = nullptr;
    InputField* passwordInput = nullptr;
    InputField* passwordRetypeInput = nullptr;
    void ShowPasswordToggleClickEvent(bool displayPassword);
    void SubmitButtonClickEvent();
    void BackButtonClickEvent();
    static std::optional<online::CDSMessages::EventType> Check(const std::string& email,
                                                               const std::string& password,
                                                               const std::string& retyped);
};

class ResetPasswordMenu : public BaseMenu {
  public:
    InputField* emailInput = nullptr;
    void ResetPasswordButtonClickEvent();
    void BackButtonClickEvent();
    static std::optional<online::CDSMessages::EventType> Check(const std::string& email);
};

// Shown once a verification mail has gone out: the address, a resend button usable 5 s after
// showing, and a watch that completes the registration once the address is verified.
class EmailVerificationMenu : public BaseMenu, public SingleInstance<EmailVerificationMenu> {
  public:
    static constexpr float kResendDelay = 5;
    // How often the account is read again while waiting for the link to be followed.
    static constexpr float kReloadEvery = 3;
    Text* infoText = nullptr;
    Button* resendEmailButton = nullptr;
    BaseMenu* registrationMenu = nullptr;
    void Show() override;
    void Hide() override;
    void HideImmediate() override;
    void ResendEmailButtonClickEvent();
    void BackButtonClickEvent();

  protected:
    void Update() override;

  private:
    float resendIn_ = -1;  // seconds until the resend button is usable again
    float reloadIn_ = -1;  // seconds until the next reading of the account; -1: not watching
};

class AccountSettingsMenu : public BaseMenu {
  public:
    InputField* nicknameInput = nullptr;
    Text* rankText = nullptr;
    Text* contentUploadedText = nullptr;
    void Show() override;
    void ChangeNicknameSubmitInput(const std::string& value);
    // Close (and Esc): a changed name in the field is applied as Enter would, then the screen
    // goes; an emptied field keeps the old name.
    void CloseButtonClickEvent();
    void SignOutButtonClickEvent();
};

// Who is signed in: the nickname and rank, collapsible, remembered across runs. It never names
// an account that is no longer the signed-in one: once the account it shows is signed out or
// replaced (a new one registered, another signed in), it hides until the next sign-in.
class UIAccountWindow : public BaseMenu, public SingleInstance<UIAccountWindow> {
  public:
    GameObject* rootObject = nullptr;
    Text* nicknameText = nullptr;
    Text* rankText = nullptr;
    Text* showHideButtonIcon = nullptr;
    bool isVisible = true;
    void OnLoggedIn();
    void UpdateInfo();
    void ToggleWindowVisibility();
    // OnLoggedIn when the game counts a player as signed in (CDSMain), else nothing.
    void ShowIfSignedIn();

  protected:
    void Update() override;

  private:
    void Apply();
    std::string shownUid_;       // the account the window was filled for
    std::string shownLanguage_;  // the language of the rank's caption
};

// "12,345" in English, "12 345" in Russian.
std::string FormatThousands(long long value);

}  // namespace vh
