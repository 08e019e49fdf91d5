#include "online/cds_auth.h"

#include <algorithm>

#include "engine/core/log.h"
#include "online/apple_controller.h"
#include "online/cds_content_database.h"
#include "online/cds_main.h"
#include "online/cds_prefs.h"
#include "online/cds_records.h"
#include "online/cds_users_database.h"
#include "online/google_sign_in_controller.h"

namespace vh::online {

namespace {

// Seconds the ID token lasts, kept within a day whatever the answer says.
int64_t ExpiresIn(const nlohmann::json& j) {
    auto it = j.find("expiresIn");
    int64_t v = 3600;
    if (it != j.end() && it->is_string())
        v = std::atoll(it->get<std::string>().c_str());
    else if (it != j.end() && it->is_number_integer())
        v = it->get<int64_t>();
    return std::clamp<int64_t>(v, 0, 86400);
}

std::string Text(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps a count up while a sign-in flow of CDSAuth runs.
struct Counter {
    int* n;
    explicit Counter(int* c) : n(c) { ++*n; }
    ~Counter() { --*n; }
};

}  // namespace

const char* CDSAuth::AuthErrorName(int code) {
    switch (code) {
        case 1:
            return "Failure";
        case 4:
            return "InvalidCredential";
        case 10:
            return "CredentialAlreadyInUse";
        case 5:
            return "UserDisabled";
        case 7:
            return "OperationNotAllowed";
        case 8:
            return "EmailAlreadyInUse";
        case 9:
            return "RequiresRecentLogin";
        case 11:
            return "InvalidEmail";
        case 12:
            return "WrongPassword";
        case 13:
            return "TooManyRequests";
        case 14:
            return "UserNotFound";
        case 17:
            return "InvalidUserToken";
        case 18:
            return "UserTokenExpired";
        case 19:
            return "NetworkRequestFailed";
        case 20:
            return "InvalidApiKey";
        case 23:
            return "WeakPassword";
        case 24:
            return "NoSignedInUser";
        case 37:
            return "MissingEmail";
        case 38:
            return "MissingPassword";
        case 74:
            return "UnverifiedEmail";
        default:
            return "None";
    }
}

CDSFailure CDSAuth::AuthFailure(const net::HttpResponse& reply) {
    if (!reply.transportOk())
        return {reply.unreachable ? CDSHelper::kAuthNetworkError : 1, reply.error};
    nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, false);
    std::string message;
    if (j.is_object() && j.contains("error") && j["error"].is_object())
        message = Text(j["error"], "message");
    std::string head = message.substr(0, message.find(" : "));
    static const std::pair<const char*, int> kCodes[] = {
        {"EMAIL_EXISTS", 8},
        {"INVALID_EMAIL", 11},
        {"INVALID_PASSWORD", 12},
        {"INVALID_LOGIN_CREDENTIALS", 12},
        {"TOO_MANY_ATTEMPTS_TRY_LATER", 13},
        {"EMAIL_NOT_FOUND", 14},
        {"USER_NOT_FOUND", 14},
        {"USER_DISABLED", 5},
        {"WEAK_PASSWORD", 23},
        {"MISSING_EMAIL", 37},
        {"MISSING_PASSWORD", 38},
        {"INVALID_ID_TOKEN", 17},
        {"INVALID_REFRESH_TOKEN", 17},
        {"TOKEN_EXPIRED", 18},
        {"OPERATION_NOT_ALLOWED", 7},
        {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", 9},
        {"INVALID_IDP_RESPONSE", 4},
        {"INVALID_CREDENTIAL_OR_PROVIDER_ID", 4},
        {"MISSING_OR_INVALID_NONCE", 4},
        {"FEDERATED_USER_ID_ALREADY_LINKED", 10},
    };
    for (const auto& [name, code] : kCodes)
        if (head == name)
            return {code, head};
    if (message.find("API key not valid") != std::string::npos)
        return {20, "API key not valid"};
    if (message.empty())
        return {1, reply.ok()
                       ? "the accounts service answered with something unusable"
                       : "the accounts service refused (" + std::to_string(reply.status) + ")"};
    return {1, head};
}

void CDSAuth::OnDestroy() {
    if (subscribedTo_ && !subscribedAlive_.expired())
        subscribedTo_->onAuthStateChanged = nullptr;
    subscribedTo_ = nullptr;
}

std::string CDSAuth::getUserID() const {
    return userId();
}

std::string CDSAuth::getCurrentEmail() const {
    CDSService* s = svc();
    return s && s->currentUser() ? s->currentUser()->email : std::string();
}

bool CDSAuth::IsEmailVerified() const {
    CDSService* s = svc();
    return s && s->currentUser() && s->currentUser()->emailVerified;
}

void CDSAuth::InitAuth() {
    Log::Info("INIT");
    CDSService* s = svc();
    if (!s)
        return;
    s->onAuthStateChanged = [this] {
        if (signingIn_ == 0)
            AuthStateChanged();
    };
    subscribedTo_ = s;
    subscribedAlive_ = s->lifetime();
    StartRoutine("auth", RestoreSavedSessionFlow());
}

bool CDSAuth::CountsAsSignedIn(const CDSAccount& account) const {
    return account.emailVerified || CDSPrefs::GetSignInMethod() != CDSPrefs::SignInMethod::Email;
}

void CDSAuth::RestoreKeptSignIn() {
    CDSService* s = svc();
    if (!s)
        return;
    if (!s->currentUser()) {
        auto saved = s->LoadSavedSession();
        if (!saved)
            return;
        Counter busy(&signingIn_);
        s->SetCurrentUser(*saved);
    }
    if (keptSignInReported_ || !CountsAsSignedIn(*s->currentUser()))
        return;
    keptSignInReported_ = true;
    onLoginCompleted->Raise();
}

Routine CDSAuth::RestoreSavedSessionFlow() {
    // Signed in at once when the kept account counts as such; the service is asked after.
    RestoreKeptSignIn();
    CDSService* s = svc();
    std::string uid = userId();
    bool confirmed = false;
    // An account the service has not confirmed in this run (kept from an earlier run, or one
    // whose check found no service): the refresh renews the ID token, the lookup brings the
    // name and the verification.
    if (s && s->currentUser() && s->confirmedUid != uid) {
        Counter busy(&signingIn_);
        std::string token;
        std::optional<CDSFailure> failure;
        co_await s->GetIdToken(&token, &failure);
        bool ok = false;
        if (!failure)
            co_await ReloadUserFlow(&ok);
        confirmed = !failure && ok;
        if (!confirmed) {
            Log::Warning("The saved sign-in could not be checked with the service: ",
                         failure ? failure->message : std::string("the lookup failed"));
            // A refused session will not work later either; a network failure may, and the
            // player stays signed in meanwhile.
            if (failure && CDSService::IsSessionRefused(failure->code) && svc() &&
                svc()->currentUser() && svc()->currentUser()->uid == uid) {
                bool wasReported = keptSignInReported_;
                svc()->SignOut();
                keptSignInReported_ = false;
                if (wasReported)
                    onSignedOut->Raise();
            }
        }
    }
    if (keptSignInReported_) {
        // Told signed in already: once the service has confirmed the account, the statistics
        // that could not be read meanwhile are read again.
        if (confirmed && svc() && svc()->currentUser() && svc()->currentUser()->uid == uid &&
            CDSMain::Instance && CDSMain::Instance->modules.auth == this &&
            CDSMain::Instance->isLoggedIn())
            CDSMain::Instance->RefreshUserStats();
        co_return;
    }
    AuthStateChanged();
}

void CDSAuth::AuthStateChanged() {
    CDSService* s = svc();
    if (!s || !s->currentUser()) {
        TryToRestoreSession();
        return;
    }
    if (CountsAsSignedIn(*s->currentUser()))
        onLoginCompleted->Raise();
}

void CDSAuth::TryToRestoreSession() {
    switch (CDSPrefs::GetSignInMethod()) {
        case CDSPrefs::SignInMethod::Google:
            if (GoogleSignInController::Instance && svc() && !svc()->browserRestoreTried) {
                svc()->browserRestoreTried = true;
                GoogleSignInController::Instance->SignIn();
            }
            break;
        case CDSPrefs::SignInMethod::Apple:
            if (AppleController::Instance)
                AppleController::Instance->Init();
            break;
        case CDSPrefs::SignInMethod::Email:
            break;
    }
}

Routine CDSAuth::CallAccounts(std::string op, nlohmann::json body, nlohmann::json* answer,
                              std::optional<CDSFailure>* failure) {
    CDSService* s = svc();
    if (!s) {
        *failure = CDSFailure{-1, "the online service is not running"};
        co_return;
    }
    net::HttpRequest r;
    r.method = "POST";
    r.url = s->AccountsUrl(op);
    r.headers = {"Content-Type: application/json"};
    r.body = body.dump();
    net::HttpResponse reply = co_await s->Send(std::move(r));
    nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, false);
    if (!reply.ok() || !j.is_object()) {
        *failure = AuthFailure(reply);
        co_return;
    }
    *answer = std::move(j);
}

Routine CDSAuth::SignInWith(const nlohmann::json& answer, std::optional<CDSFailure>* failure) {
    CDSAccount a;
    a.uid = Text(answer, "localId");
    a.email = Text(answer, "email");
    a.displayName = Text(answer, "displayName");
    a.idToken = Text(answer, "idToken");
    a.refreshToken = Text(answer, "refreshToken");
    a.idTokenExpiresAtMs = CDSService::NowMs() + ExpiresIn(answer) * 1000;
    if (a.uid.empty() || a.idToken.empty() || a.refreshToken.empty()) {
        *failure = CDSFailure{1, "the accounts service answered without an account"};
        co_return;
    }
    std::string previous = userId();
    svc()->SetCurrentUser(a);
    ReplacedAccount(previous);
    bool ok = false;
    co_await ReloadUserFlow(&ok);
}

Routine CDSAuth::ReloadUserFlow(bool* ok) {
    *ok = false;
    CDSService* s = svc();
    if (!s || !s->currentUser())
        co_return;
    std::string token;
    std::optional<CDSFailure> failure;
    co_await s->GetIdToken(&token, &failure);
    if (failure)
        co_return;
    nlohmann::json answer;
    nlohmann::json request1 = nlohmann::json{{"idToken", token}};
    co_await CallAccounts("lookup", request1, &answer, &failure);
    if (failure || !answer.contains("users") || !answer["users"].is_array() ||
        answer["users"].empty() || !answer["users"][0].is_object())
        co_return;
    const nlohmann::json& u = answer["users"][0];
    if (!svc() || !svc()->currentUser() || svc()->currentUser()->uid != Text(u, "localId"))
        co_return;
    bool wasVerified = s->currentUser()->emailVerified;
    s->UpdateCurrentUser([&](CDSAccount& a) {
        a.email = Text(u, "email");
        a.displayName = ClipForDatabase(Text(u, "displayName"), kMaxNameChars);
        a.emailVerified = u.contains("emailVerified") && u["emailVerified"].is_boolean() &&
                          u["emailVerified"].get<bool>();
    });
    s->confirmedUid = s->currentUser()->uid;
    *ok = true;
    if (!wasVerified && s->currentUser()->emailVerified && signingIn_ == 0)
        AuthStateChanged();
}

void CDSAuth::ReloadUser() {
    StartRoutine("auth", [](CDSAuth* self) -> Routine {
        bool ok = false;
        co_await self->ReloadUserFlow(&ok);
    }(this));
}

void CDSAuth::LoginWithEmail(std::string email, std::string password) {
    StartRoutine("auth", LoginWithEmailFlow(std::move(email), std::move(password)));
}

Routine CDSAuth::LoginWithEmailFlow(std::string email, std::string password) {
    Counter busy(&signingIn_);
    onLoginStarted->Raise();
    nlohmann::json answer;
    std::optional<CDSFailure> failure;
    nlohmann::json request2 =
        nlohmann::json{{"email", email}, {"password", password}, {"returnSecureToken", true}};
    co_await CallAccounts("signInWithPassword", request2, &answer, &failure);
    if (!failure)
        co_await SignInWith(answer, &failure);
    if (failure) {
        Log::Warning(AuthErrorName(failure->code));
        onLoginFailed->Raise(failure->code);
        co_return;
    }
    const CDSAccount& a = *svc()->currentUser();
    CDSPrefs::SetEmail(a.email);
    CDSPrefs::SetNickname(a.displayName);
    std::string uid = a.uid, mail = a.email;
    if (usersDatabase)
        co_await usersDatabase->AddUser(uid, CDSPrefs::GetNickname(), mail);
    co_await ChangeUsernameFlow(CDSPrefs::GetNickname(), false);
    if (!emailActivationEnabled || IsEmailVerified()) {
        onLoginCompleted->Raise();
    } else {
        co_await SendConfirmationEmailFlow();
    }
}

void CDSAuth::RegisterWithEmail(std::string email, std::string password, std::string nickname) {
    StartRoutine("auth",
                 RegisterWithEmailFlow(std::move(email), std::move(password), std::move(nickname)));
}

Routine CDSAuth::RegisterWithEmailFlow(std::string email, std::string password,
                                       std::string nickname) {
    Counter busy(&signingIn_);
    onRegistrationStarted->Raise();
    nlohmann::json answer;
    std::optional<CDSFailure> failure;
    nlohmann::json request3 =
        nlohmann::json{{"email", email}, {"password", password}, {"returnSecureToken", true}};
    co_await CallAccounts("signUp", request3, &answer, &failure);
    if (!failure)
        co_await SignInWith(answer, &failure);
    if (failure) {
        Log::Warning(AuthErrorName(failure->code));
        onRegistrationFailed->Raise(failure->code);
    }
    CDSPrefs::SetEmail(email);
    CDSPrefs::SetNickname(ClipForDatabase(nickname, kMaxNameChars));
    if (failure || !svc() || !svc()->currentUser())
        co_return;
    std::string uid = getUserID(), mail = getCurrentEmail();
    if (usersDatabase)
        co_await usersDatabase->AddUser(uid, CDSPrefs::GetNickname(), mail);
    co_await ChangeUsernameFlow(CDSPrefs::GetNickname(), false);
    onRegistrationCompleted->Raise();
    if (emailActivationEnabled)
        co_await SendConfirmationEmailFlow();
}

Routine CDSAuth::SignInWithIdpFlow(std::string providerId, std::string idToken,
                                   std::string rawNonce, std::string authorizationCode,
                                   std::optional<CDSFailure>* failure) {
    // The completion that follows (Google's or Apple's) reports the sign-in, not the state
    // change this causes.
    Counter busy(&signingIn_);
    std::string postBody = "id_token=" + net::UrlEncode(idToken) +
                           "&providerId=" + net::UrlEncode(providerId);
    if (!rawNonce.empty())
        postBody += "&nonce=" + net::UrlEncode(rawNonce);
    if (!authorizationCode.empty())
        postBody += "&code=" + net::UrlEncode(authorizationCode);
    nlohmann::json answer;
    nlohmann::json request = {{"postBody", postBody},
                              {"requestUri", "http://localhost"},
                              {"returnSecureToken", true},
                              {"returnIdpCredential", false}};
    co_await CallAccounts("signInWithIdp", request, &answer, failure);
    if (!*failure)
        co_await SignInWith(answer, failure);
}

void CDSAuth::LoginWithGoogle(std::string idToken) {
    StartRoutine("auth", LoginWithGoogleFlow(std::move(idToken)));
}

Routine CDSAuth::LoginWithGoogleFlow(std::string idToken) {
    Counter busy(&signingIn_);
    if (CDSMain::Instance && CDSMain::Instance->isLoggedIn() && svc()) {
        svc()->SignOut();
        onSignedOut->Raise();
    }
    onLoginStarted->Raise();
    std::optional<CDSFailure> failure;
    co_await SignInWithIdpFlow("google.com", std::move(idToken), "", "", &failure);
    if (failure || !svc() || !svc()->currentUser()) {
        int code = failure ? failure->code : 1;
        Log::Warning(AuthErrorName(code));
        onLoginFailed->Raise(code);
        co_return;
    }
    CDSAccount a = *svc()->currentUser();
    Log::Info("User signed in successfully: ", a.displayName, " (", a.uid, ")");
    if (!a.displayName.empty()) {
        CDSPrefs::SetEmail(a.email);
        CDSPrefs::SetNickname(a.displayName);
    }
    // The next start restores the sign-in by this method when the kept one is gone.
    CDSPrefs::SetSignInMethod(CDSPrefs::SignInMethod::Google);
    if (usersDatabase)
        co_await usersDatabase->AddUser(a.uid, CDSPrefs::GetNickname(), a.email);
    onLoginCompleted->Raise();
}

void CDSAuth::OnLoggedInWithApple(const CDSAccount& user, std::string username) {
    StartRoutine("auth", AppleSignInCompletionFlow(user, std::move(username)));
}

Routine CDSAuth::AppleSignInCompletionFlow(CDSAccount user, std::string username) {
    Counter busy(&signingIn_);
    onLoginStarted->Raise();
    if (username.empty())
        username = user.displayName;
    if (username.empty())
        username = CDSPrefs::GetNickname();
    username = ClipForDatabase(username, kMaxNameChars);
    if (usersDatabase)
        co_await usersDatabase->AddUser(user.uid, username, user.email);
    CDSPrefs::SetNickname(username);
    CDSPrefs::SetEmail(user.email);
    onLoginCompleted->Raise();
}

void CDSAuth::SendConfirmationEmail() {
    StartRoutine("auth", SendConfirmationEmailFlow());
}

Routine CDSAuth::SendConfirmationEmailFlow() {
    if (IsEmailVerified())
        co_return;
    std::string token;
    std::optional<CDSFailure> failure;
    if (svc())
        co_await svc()->GetIdToken(&token, &failure);
    else
        failure = CDSFailure{24, "nobody is signed in"};
    nlohmann::json answer;
    nlohmann::json request4 = nlohmann::json{{"requestType", "VERIFY_EMAIL"}, {"idToken", token}};
    if (!failure)
        co_await CallAccounts("sendOobCode", request4, &answer, &failure);
    if (failure) {
        Log::Warning(AuthErrorName(failure->code));
        onEmailVerificationSendFailed->Raise(failure->code);
        co_return;
    }
    onEmailVerificationSent->Raise();
}

void CDSAuth::ResetPasswordByEmail(std::string email) {
    StartRoutine("auth", ResetPasswordFlow(std::move(email)));
}

Routine CDSAuth::ResetPasswordFlow(std::string email) {
    nlohmann::json answer;
    std::optional<CDSFailure> failure;
    nlohmann::json request5 = nlohmann::json{{"requestType", "PASSWORD_RESET"}, {"email", email}};
    co_await CallAccounts("sendOobCode", request5, &answer, &failure);
    if (failure) {
        Log::Warning(AuthErrorName(failure->code));
        onResetPasswordFailed->Raise(failure->code);
        co_return;
    }
    onResetPasswordCompleted->Raise();
}

void CDSAuth::ChangeUsername(std::string newName, bool updateReferences) {
    StartRoutine("auth", ChangeUsernameFlow(std::move(newName), updateReferences));
}

Routine CDSAuth::ChangeUsernameFlow(std::string newName, bool updateReferences) {
    newName = ClipForDatabase(newName, kMaxNameChars);
    if (updateReferences)
        onUpdateProfileStarted->Raise();
    std::string token;
    std::optional<CDSFailure> failure;
    if (svc())
        co_await svc()->GetIdToken(&token, &failure);
    nlohmann::json answer;
    nlohmann::json request6 =
        nlohmann::json{{"idToken", token}, {"displayName", newName}, {"returnSecureToken", false}};
    if (!token.empty())
        co_await CallAccounts("update", request6, &answer, &failure);
    if (failure)
        Log::Warning("The display name was not changed: ", AuthErrorName(failure->code));
    else if (svc())
        svc()->UpdateCurrentUser([&](CDSAccount& a) { a.displayName = newName; });
    if (!updateReferences)
        co_return;
    if (usersDatabase)
        co_await usersDatabase->UpdateUsername(newName);
    if (contentDatabase)
        co_await contentDatabase->UpdateCreatorNameForAllContent(newName);
    onUpdateProfileCompleted->Raise();
}

void CDSAuth::ReplacedAccount(const std::string& previousUid) {
    if (previousUid.empty() || previousUid == userId())
        return;
    keptSignInReported_ = false;
    onSignedOut->Raise();
}

void CDSAuth::SignOut() {
    CancelAuth();
    CDSPrefs::SetSignInMethod(CDSPrefs::SignInMethod::Email);
    keptSignInReported_ = false;
    if (svc()) {
        Counter busy(&signingIn_);
        svc()->SignOut();
    }
    onSignedOut->Raise();
}

}  // namespace vh::online
