#pragma once
// CDSAuth: signing players up and in with e-mail and password over Identity Toolkit, the
// verification and password-reset mails, the display name with its propagation to the user
// record and the content records, sign-out, and the sign-in restore at start-up.
//
// Failures are reported once, through the failure event of their operation, with the
// authentication error number (11 invalid e-mail, 12 wrong password, 13 too many requests,
// 14 no such user, 23 weak password, 37/38 missing e-mail/password, 8 e-mail in use, 4 an outside
// provider's credential refused, 19 no network, 1 any other refusal), and logged by that
// number's name. A Google or Apple sign-in stores its method, by which the next start restores
// it; signing out stores the e-mail method again, so no browser opens by itself after that.
//
// A session kept from an earlier run counts as signed in at once (RestoreKeptSignIn), from what
// the file says, with no request: a service that cannot be reached leaves the player signed in,
// and the session is checked with the service once it answers. Only a refusal of the session
// by the service (CDSService::IsSessionRefused) signs the player out; a network failure never
// does. A sign-in or registration that replaces another account raises onSignedOut for the one
// it replaces.
//
// A sign-in that this class
// is running itself is not evaluated again by the state-change report it causes, so
// onLoginCompleted comes once per sign-in.

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/single_instance.h"
#include "online/cds_events.h"
#include "online/cds_helper.h"
#include "online/cds_service.h"

namespace vh {
class UIMenu;
}

namespace vh::online {

class CDSUsersDatabase;
class CDSContentDatabase;

class CDSAuth : public Component, public CDSServiceUser, public SingleInstance<CDSAuth> {
  public:
    std::shared_ptr<CDSEvent> onLoginStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onLoginCompleted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSIntEvent> onLoginFailed = std::make_shared<CDSIntEvent>();
    std::shared_ptr<CDSEvent> onRegistrationStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onRegistrationCompleted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSIntEvent> onRegistrationFailed = std::make_shared<CDSIntEvent>();
    std::shared_ptr<CDSEvent> onEmailVerificationSent = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSIntEvent> onEmailVerificationSendFailed = std::make_shared<CDSIntEvent>();
    std::shared_ptr<CDSEvent> onResetPasswordCompleted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSIntEvent> onResetPasswordFailed = std::make_shared<CDSIntEvent>();
    std::shared_ptr<CDSEvent> onUpdateProfileStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onUpdateProfileCompleted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onSignedOut = std::make_shared<CDSEvent>();

    CDSUsersDatabase* usersDatabase = nullptr;
    CDSContentDatabase* contentDatabase = nullptr;
    bool emailActivationEnabled = true;
    UIMenu* redirectMenu = nullptr;

    // Takes the authentication service, follows its sign-in changes, restores the account kept
    // from an earlier run and evaluates the state once.
    void InitAuth();
    // The sign-in kept from an earlier run, taken at once and without a request: the account
    // becomes the current user and, when the file says its address is confirmed (or it came
    // through Google or Apple), onLoginCompleted is raised. The menu scene calls it when its
    // start-up check begins, so a player whose service is down is still signed in.
    void RestoreKeptSignIn();
    void LoginWithEmail(std::string email, std::string password);
    void RegisterWithEmail(std::string email, std::string password, std::string nickname);
    // The Google sign-in completion with the ID token of the Google front end.
    void LoginWithGoogle(std::string idToken);
    // The Apple sign-in completion, for `user` just signed in with an Apple credential.
    void OnLoggedInWithApple(const CDSAccount& user, std::string username);
    void SendConfirmationEmail();
    void ResetPasswordByEmail(std::string email);
    void ChangeUsername(std::string newName, bool updateReferences);
    // Reads the account again (after the player followed the verification link).
    void ReloadUser();
    void SignOut();
    void CancelAuth() { StopAllRoutines(); }

    std::string getUserID() const;
    std::string getCurrentEmail() const;
    bool IsEmailVerified() const;
    void OnRegistrationCompleted() { onRegistrationCompleted->Raise(); }
    void SetRedirectMenu(UIMenu* menu) { redirectMenu = menu; }

    // The authentication error number of an Identity Toolkit answer.
    static CDSFailure AuthFailure(const net::HttpResponse& reply);
    static const char* AuthErrorName(int code);

    // The stepwise flows behind the operations above, for flows that wait on them.
    Routine LoginWithEmailFlow(std::string email, std::string password);
    Routine RegisterWithEmailFlow(std::string email, std::string password, std::string nickname);
    Routine ChangeUsernameFlow(std::string newName, bool updateReferences);
    Routine LoginWithGoogleFlow(std::string idToken);
    Routine AppleSignInCompletionFlow(CDSAccount user, std::string username);
    // signInWithIdp with an outside provider's ID token (and, for Apple, the raw nonce and the
    // authorisation code); the account becomes the current user. `failure` set when refused.
    Routine SignInWithIdpFlow(std::string providerId, std::string idToken, std::string rawNonce,
                              std::string authorizationCode, std::optional<CDSFailure>* failure);
    Routine SendConfirmationEmailFlow();
    Routine ResetPasswordFlow(std::string email);
    Routine RestoreSavedSessionFlow();
    Routine ReloadUserFlow(bool* ok);

  protected:
    void OnDestroy() override;

  private:
    void AuthStateChanged();
    void TryToRestoreSession();
    // POSTs `body` to accounts:`op`; the answer's JSON on success, else `failure`.
    Routine CallAccounts(std::string op, nlohmann::json body, nlohmann::json* answer,
                         std::optional<CDSFailure>* failure);
    // The account from a sign-in answer, filled in by a lookup.
    Routine SignInWith(const nlohmann::json& answer, std::optional<CDSFailure>* failure);

    // Whether the account counts as signed in by the game (a confirmed address, or an outside
    // provider).
    bool CountsAsSignedIn(const CDSAccount& account) const;
    // The current user was replaced by `uid` (a sign-in or registration): the one before is
    // signed out.
    void ReplacedAccount(const std::string& previousUid);

    // onLoginCompleted was raised in this scene for the kept session before the service had
    // confirmed it.
    bool keptSignInReported_ = false;
    CDSService* subscribedTo_ = nullptr;
    std::weak_ptr<const int> subscribedAlive_;
    int signingIn_ = 0;
};

}  // namespace vh::online
