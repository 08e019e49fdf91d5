#pragma once
// GoogleSignInController: the Google front end of the desktop. It obtains a Google ID token the
// way native apps do (RFC 8252): the provider's addresses come from OpenID Connect discovery of
// the configured issuer, the system browser is opened on the authorisation page, a one-shot
// listener on 127.0.0.1 at a free port receives the redirect, PKCE (S256, RFC 7636) binds the
// code to this sign-in and `state` to this browser trip, and the code is exchanged at the token
// endpoint for the ID token, which onLoginCompleted hands on (to CDSAuth::LoginWithGoogle).
//
// A cancel (CancelSignIn, or the player cancelling on the provider's page), a browser that is
// closed without coming back, and the time limit all end in onLoginFailed. Nothing of a code or
// a token is ever logged. The settings (issuer, client id, optional client secret, browser
// program) are the online configuration's "google" member; nothing secret is built in.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/single_instance.h"
#include "engine/net/loopback_redirect.h"
#include "online/backend_config.h"
#include "online/cds_events.h"
#include "online/cds_service.h"

namespace vh::online {

class GoogleSignInController : public Component,
                               public CDSServiceUser,
                               public SingleInstance<GoogleSignInController> {
  public:
    CustomStringEvent onLoginCompleted;  // carries the Google ID token
    CustomEvent onLoginStarted;
    CustomEvent onLoginFailed;
    // The OAuth client id; from the settings when empty.
    std::string webClientId;
    // How long the player has to finish in the browser.
    float timeoutSeconds = 300;
    // Opens the browser on the authorisation page; default: the settings' browser program.
    // Tests play the browser's part here.
    std::function<bool(const std::string& url)> openBrowser;
    // The redirect address's path on the loopback listener.
    static constexpr const char* kRedirectPath = "/signin";

    ~GoogleSignInController() override;

    // Whether the settings name a provider (else the account screens hide the Google button).
    bool Available() const;
    void SignIn();
    void CancelSignIn();
    bool SigningIn() const { return IsRoutineRunning("signin"); }
    // Nothing to do on the desktop: the browser keeps the provider's own sign-in.
    void SignInSilent() {}
    void OnSignOut() {}
    void OnDisconnect() {}

    Routine SignInFlow();

    // PKCE: a 43-character verifier from 32 random bytes, and its S256 challenge.
    static std::string MakeCodeVerifier();
    static std::string CodeChallenge(const std::string& verifier);

  private:
    GoogleSignInSettings Settings() const;
    void Fail(const std::string& why);
    std::unique_ptr<net::LoopbackRedirectListener> listener_;
};

// base64url without padding, and random bytes from the system's generator (for the online
// front ends' nonces, states and verifiers).
std::string Base64Url(const std::string& bytes);
std::string SecureRandomBytes(std::size_t count);
std::string Sha256Of(const std::string& text);

}  // namespace vh::online
