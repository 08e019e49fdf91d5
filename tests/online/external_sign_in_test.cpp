// External sign-in end to end over loopback: the Google front end against the backend's
// development identity provider, with the test playing the browser (it fetches the
// authorisation page, submits it and follows the redirect to the game's listener), then the
// restore by the stored method on the next start; and the Apple front end's nonce and backend
// sign-in against a provider the backend is told to trust.

#include <regex>

#include "backend/auth/dev_identity_provider.h"
#include "engine/io/settings_store.h"
#include "idp_test_tokens.h"
#include "online/apple_controller.h"
#include "online/cds_prefs.h"
#include "online/google_sign_in_controller.h"
#include "online_test_support.h"

namespace vh::online::testing {
namespace {

using backend::testing::Client;
using backend::testing::Reply;

// Turns the HTML entities of an attribute value back into characters. "&amp;" comes last on
// purpose: done first, "&amp;lt;" would become "&lt;" and then "<", although the page meant the
// text "&lt;". Each replacement shortens the string, so the inner loop ends.
std::string Unescape(std::string s) {
    for (auto [from, to] : {std::pair<const char*, const char*>{"&quot;", "\""}, {"&#39;", "'"},
                            {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, std::string(from).size(), to);
    }
    return s;
}

// What a browser does with the development provider's page: read the form, fill it in, submit
// it with the chosen button, and return the redirect it answers with.
std::string SubmitDevPage(const std::string& issuer, const std::string& page,
                          const std::string& action, const std::string& name) {
    std::smatch m;
    std::string form;
    // Matches the page's markup literally, with the attributes in this order. A quote inside a
    // value has to be written as an entity, so the value runs up to the next quote character.
    std::regex hidden("<input type=\"hidden\" name=\"([a-z_]+)\" value=\"([^\"]*)\">");
    // The hidden fields carry the state of the authorisation request and must go back as they
    // came: the entities are undone first, then the value is escaped again for a form body. Each
    // field ends in "&", so the typed fields can simply follow.
    for (auto it = std::sregex_iterator(page.begin(), page.end(), hidden);
         it != std::sregex_iterator(); ++it)
        form += (*it)[1].str() + "=" + Client::Escape(Unescape((*it)[2].str())) + "&";
    // `action` is the value of the button that was pressed, "allow" or "cancel" in these tests.
    // The address is fixed here, and the sign-in test expects it on the account.
    form += "name=" + Client::Escape(name) + "&email=" + Client::Escape("ada@example.com") +
            "&action=" + action;
    // The form's action is a bare word, relative to the issuer, so it is joined to the issuer's
    // address below.
    EXPECT_TRUE(std::regex_search(page, m, std::regex("<form method=\"post\" action=\"([a-z]+)\">")));
    Client browser("");
    Reply posted = browser.Post(issuer + "/" + m[1].str(), form,
                                {"Content-Type: application/x-www-form-urlencoded"});
    // The redirect is not followed but handed back, so the caller can look at where it leads
    // before fetching it.
    EXPECT_EQ(posted.status, 302) << posted.body;
    return posted.Header("location");
}

// browserUrl_ links the two halves of a sign-in: the game's openBrowser hook stores the address
// there instead of starting a browser, and Browse waits for it, takes it and clears it.
// StartBackend has to come before GooglePlayer, which reads the server's address.
class ExternalSignInTest : public OnlineFixture {
  protected:
    // A player whose Google sign-in goes to the backend's development provider and whose
    // browser is this test.
    Player& GooglePlayer(const std::filesystem::path& dataDir) {
        // Works on a copy, so players added with the fixture's own config_ are not switched to the
        // development provider.
        BackendConfig config = config_;
        config.google = GoogleSignInSettings::DevProviderOf(backend_->baseUrl());
        Player& p = AddPlayer(config, dataDir);
        p.m.google->openBrowser = [this](const std::string& url) {
            browserUrl_ = url;
            return true;
        };
        return p;
    }
    // Plays the browser for the sign-in `p` has opened: the page, the form, the redirect.
    void Browse(Player& p, const std::string& action = "allow") {
        // Steps the app until the game has opened its browser. The ASSERTs in this helper leave
        // Browse only, not the test that called it; the test then fails at its own wait for the
        // result.
        ASSERT_TRUE(StepWhile([&] { return browserUrl_.empty(); }, 10));
        std::string url = browserUrl_;
        // Cleared at once, so that an empty browserUrl_ later means no further browser was opened,
        // and the next Browse waits for a new address.
        browserUrl_.clear();
        std::string issuer = backend_->devIdentityIssuer();
        ASSERT_EQ(url.rfind(issuer + "/authorize?", 0), 0u);
        // The game has to use PKCE with a hashed challenge, so that an intercepted code is of no
        // use without the verifier it kept.
        EXPECT_NE(url.find("code_challenge_method=S256"), std::string::npos);
        Client browser("");
        Reply page = browser.Get(url);
        ASSERT_EQ(page.status, 200) << page.body;
        std::string location = SubmitDevPage(issuer, page.body, action, "Ada Lovelace");
        // The redirect must lead to the game's own listener on this machine. Fetching it is what
        // hands the provider's answer to the game; the caller then steps the app until the sign-in
        // has ended.
        ASSERT_EQ(location.rfind("http://127.0.0.1:", 0), 0u) << location;
        Reply back = browser.Get(location);
        EXPECT_EQ(back.status, 200);
        (void)p;
    }
    // One slot for all players of a test, so only one sign-in through the browser may be under way
    // at a time.
    std::string browserUrl_;
};

TEST_F(ExternalSignInTest, GoogleSignInThroughTheBrowserMakesTheAccountAndIsRestoredNextStart) {
    StartBackend();
    ASSERT_FALSE(backend_->devIdentityIssuer().empty()) << "a loopback server has the provider";
    // The three players below are given this same folder in turn, which makes them three starts of
    // the game on one device.
    std::filesystem::path device = dir_ / "device";
    Player& p = GooglePlayer(device);
    ASSERT_TRUE(p.m.google->Available());
    int started = 0, completed = 0, failed = 0;
    p.m.google->onLoginStarted.AddListener([&] { ++started; });
    p.m.google->onLoginFailed.AddListener([&] { ++failed; });
    CDSCallbackListener<> done(p.m.auth->onLoginCompleted.get(), [&] { ++completed; });
    std::vector<std::string> logged;
    int sink = Log::AddSink([&](LogLevel, std::string_view line) { logged.emplace_back(line); });

    p.m.google->SignIn();
    // Counted before the app has been stepped, so SignIn has to raise the event itself and not on
    // a later frame.
    EXPECT_EQ(started, 1);
    Browse(p);
    // Waits for either outcome, so a refused sign-in ends the wait right away and does not run
    // into the time limit.
    ASSERT_TRUE(StepWhile([&] { return completed == 0 && failed == 0; }));
    Log::RemoveSink(sink);
    ASSERT_EQ(completed, 1);
    EXPECT_EQ(failed, 0);
    std::string uid = p.uid();
    ASSERT_FALSE(uid.empty());
    EXPECT_EQ(p.m.auth->getCurrentEmail(), "ada@example.com");
    // The development provider checks no address: the account's stays unverified.
    EXPECT_FALSE(p.m.auth->IsEmailVerified());
    EXPECT_EQ(CDSPrefs::GetNickname(), "Ada Lovelace");
    EXPECT_EQ(CDSPrefs::GetSignInMethod(), CDSPrefs::SignInMethod::Google);
    EXPECT_TRUE(p.m.main->isLoggedIn());
    // Read from the backend, to show that the name has reached the stored record and not just the
    // local preferences.
    json record = Read(p, "users/" + uid);
    EXPECT_EQ(record["username"], "Ada Lovelace");
    // Nothing of the code or the tokens reached the log.
    std::string idToken = p.service->currentUser()->idToken;
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("code="), std::string::npos) << line;
        // The last 30 characters stand for the whole token, so a log line that holds only its end
        // is found too. The token has to be at least that long, or the subtraction would wrap and
        // substr would throw.
        EXPECT_EQ(line.find(idToken.substr(idToken.size() - 30)), std::string::npos) << line;
    }

    // The next start on that device: the kept sign-in, no browser.
    Player& next = GooglePlayer(device);
    int nextCompleted = 0;
    CDSCallbackListener<> again(next.m.auth->onLoginCompleted.get(), [&] { ++nextCompleted; });
    next.m.auth->InitAuth();
    ASSERT_TRUE(StepWhile([&] { return nextCompleted == 0; }));
    EXPECT_EQ(next.uid(), uid);
    EXPECT_TRUE(browserUrl_.empty());

    // With the kept sign-in gone, the stored method brings the Google sign-in back, to the
    // same account.
    std::filesystem::remove(device / CDSService::kSessionFileName);
    Player& later = GooglePlayer(device);
    int laterCompleted = 0;
    CDSCallbackListener<> third(later.m.auth->onLoginCompleted.get(), [&] { ++laterCompleted; });
    later.m.auth->InitAuth();
    Browse(later);
    ASSERT_TRUE(StepWhile([&] { return laterCompleted == 0; }));
    EXPECT_EQ(later.uid(), uid);

    // Once a run is enough: a later scene of the same run does not open the browser again.
    later.service->SignOut();
    later.m.auth->InitAuth();
    int frames = 0;
    // The condition holds for 19 calls and fails at the 20th, so the app gets some frames in which
    // a wrongly opened browser would show. The result is of no interest.
    StepWhile([&] { return ++frames < 20; });
    EXPECT_TRUE(browserUrl_.empty());
}

TEST_F(ExternalSignInTest, CancelTheProvidersRefusalAndTheTimeLimitEndInLoginFailed) {
    StartBackend();
    Player& p = GooglePlayer({});
    // The counts run on through the whole test: each of the three endings adds one to `failed`,
    // and `completed` has to stay at 0.
    int failed = 0, completed = 0;
    p.m.google->onLoginFailed.AddListener([&] { ++failed; });
    p.m.google->onLoginCompleted.AddListener([&](const std::string&) { ++completed; });

    // The player cancels in the game: the listener is gone at once.
    p.m.google->SignIn();
    ASSERT_TRUE(StepWhile([&] { return browserUrl_.empty(); }, 10));
    // The address is kept for its port and the slot cleared, so that the Browse further down waits
    // for the second sign-in and does not take this old address.
    std::string url = browserUrl_;
    browserUrl_.clear();
    p.m.google->CancelSignIn();
    // CancelSignIn raises the failure before it returns; no frame is stepped in between.
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(p.m.google->SigningIn());
    std::smatch port;
    std::string decoded = url;
    // The listener's address is a parameter inside the browser's address, so its colon is escaped
    // as %3A. The digits after it are the port.
    ASSERT_TRUE(std::regex_search(decoded, port, std::regex("127\\.0\\.0\\.1%3A([0-9]+)")));
    // With the listener closed nobody answers on that port, which the client reports as status -1.
    // Any HTTP status would mean it was still open.
    EXPECT_EQ(Client("").Get("http://127.0.0.1:" + port[1].str() + "/signin?code=x&state=y").status, -1);

    // The player cancels at the provider.
    p.m.google->SignIn();
    // The provider sends a refusal back through the same redirect, so the listener still gets its
    // request, but the game must end in a failure.
    Browse(p, "cancel");
    ASSERT_TRUE(StepWhile([&] { return failed < 2; }));
    EXPECT_EQ(failed, 2);

    // The browser is closed and never comes back.
    p.m.google->timeoutSeconds = 0.5f;
    p.m.google->SignIn();
    ASSERT_TRUE(StepWhile([&] { return failed < 3; }, 10));
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(p.uid().empty());

    // A provider that is not there (no discovery document) fails too.
    BackendConfig nowhere = config_;
    // The server is there but has nothing under this path, so the sign-in has to fail on the
    // answer it gets and not on a missing connection.
    nowhere.google.issuer = backend_->baseUrl() + "/no-such-issuer";
    nowhere.google.clientId = "x";
    Player& q = AddPlayer(nowhere);
    int qFailed = 0;
    q.m.google->onLoginFailed.AddListener([&] { ++qFailed; });
    q.m.google->SignIn();
    ASSERT_TRUE(StepWhile([&] { return qFailed == 0; }));
}

TEST_F(ExternalSignInTest, ATokenForAnotherClientIsRefusedByTheBackend) {
    StartBackend();
    BackendConfig config = config_;
    config.google = GoogleSignInSettings::DevProviderOf(backend_->baseUrl());
    // The provider issues its token for this client id, while the backend expects another. The
    // browser part runs as usual, so the refusal can only come from the backend.
    config.google.clientId = "someone-elses-client";
    Player& p = AddPlayer(config);
    p.m.google->openBrowser = [this](const std::string& url) {
        browserUrl_ = url;
        return true;
    };
    // 0 stands for no failure yet, which is what the wait below goes by.
    int failedCode = 0;
    CDSCallbackListener<int> f(p.m.auth->onLoginFailed.get(), [&](int code) { failedCode = code; });
    p.m.google->SignIn();
    Browse(p);
    ASSERT_TRUE(StepWhile([&] { return failedCode == 0; }));
    EXPECT_EQ(failedCode, 4);  // InvalidCredential
    EXPECT_TRUE(p.uid().empty());
}

// ---- Apple

TEST(AppleNonceTest, RawNoncesUseTheSixtyFourCharacterAlphabetAndTheHashIsLowerCaseHex) {
    std::string alphabet = AppleController::kNonceAlphabet;
    ASSERT_EQ(alphabet.size(), 64u);
    // Ten digits, 26 capitals, 26 small letters and the three signs would be 65. Without W there
    // are 64, one for each value of six bits.
    EXPECT_EQ(alphabet.find('W'), std::string::npos);
    EXPECT_EQ(alphabet.substr(0, 10), "0123456789");
    EXPECT_EQ(alphabet.substr(alphabet.size() - 3), "-._");
    std::set<char> seen;
    // 200 nonces of 32 characters are 6400 draws, about 100 for each of the 64 characters, so one
    // that never turns up points to a wrong range and not to bad luck.
    for (int round = 0; round < 200; ++round) {
        std::string nonce = AppleController::GenerateRandomString(32);
        ASSERT_EQ(nonce.size(), 32u);
        for (char c : nonce) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << nonce;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), 64u) << "every character turns up";
    for (int length : {1, 7, 16, 17, 100})
        EXPECT_EQ(AppleController::GenerateRandomString(length).size(), size_t(length));
    // A length of zero or less gives an empty string and an error text. The callers above leave
    // out the error pointer, so it is optional.
    for (int length : {0, -1}) {
        std::string error;
        EXPECT_EQ(AppleController::GenerateRandomString(length, &error), "");
        EXPECT_EQ(error, "Expected nonce to have positive length");
    }

    // Bytes are taken in order; 64 and above are dropped.
    std::vector<unsigned char> bytes = {0, 64, 35, 255, 63, 10, 200, 36};
    size_t next = 0;
    AppleController::randomByte = [&] { return bytes[next++ % bytes.size()]; };
    EXPECT_EQ(AppleController::GenerateRandomString(5), "0a_Ab");
    // The hook is static and its lambda refers to locals of this test, so it must be cleared
    // before the test ends. The random string drawn below already comes from the normal source
    // again.
    AppleController::randomByte = nullptr;

    // The well-known SHA-256 example for "abc", which also settles that the digest is written in
    // lower-case hex.
    EXPECT_EQ(AppleController::GenerateSHA256NonceFromRawNonce("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string hashed = AppleController::GenerateSHA256NonceFromRawNonce(
        AppleController::GenerateRandomString(32));
    EXPECT_TRUE(std::regex_match(hashed, std::regex("[0-9a-f]{64}")));
}

// Lets the test act as the identity provider: the backend is given the public half of a test key,
// and Credential signs tokens with the private half. Tests here start the server with
// StartTrustingApple in place of StartBackend.
class AppleSignInTest : public OnlineFixture {
  protected:
    static constexpr const char* kIssuer = "https://appleid.example.test";
    static constexpr const char* kClient = "org.varnhold.game";
    void StartTrustingApple() {
        backend::BackendConfig c;
        c.dataDir = dir_ / "backend";
        // Port 0 lets the system pick a free one, so the address is known only once Start has
        // succeeded. That is why config_ is set last and players are added after this call.
        c.port = 0;
        c.workerThreads = 2;
        // The server takes the key that a default client configuration carries, so that the two
        // sides agree.
        c.apiKey = BackendConfig().apiKey;
        backend::auth::TrustedIdentityProvider apple;
        apple.providerId = "apple.com";
        apple.issuer = kIssuer;
        apple.audiences = {kClient};
        apple.jwks = test::Jwks({&Key()});
        // With this on, a token counts only together with the raw nonce whose hash it contains,
        // and only once, as the refusals further down show.
        apple.requireNonce = true;
        c.identityProviders = {apple};
        backend_ = std::make_unique<backend::Backend>(c);
        std::string error;
        ASSERT_TRUE(backend_->Start(&error)) << error;
        config_ = BackendConfig::ForServer(backend_->baseUrl());
    }
    static const test::TestIdpKey& Key() {
        // Made on first use and kept, so the key the backend was given and the key that signs the
        // tokens are the same pair.
        static test::TestIdpKey key("apple-key");
        return key;
    }
    AppleAuthManager::Credential Credential(const std::string& rawNonce) {
        json claims = test::IdTokenClaims(kIssuer, kClient, "001234.apple", "x@privaterelay.example");
        // The token carries only the hash. The raw nonce travels beside it to the backend, which
        // can then tell that the token was made for this very sign-in.
        claims["nonce"] = AppleController::GenerateSHA256NonceFromRawNonce(rawNonce);
        AppleAuthManager::Credential c;
        c.user = "001234.apple";
        c.identityToken = Key().Sign(claims);
        c.authorizationCode = "c0de";
        return c;
    }
};

TEST_F(AppleSignInTest, OnThisDesktopAppleReportsUnsupportedAndNothingElse) {
    StartTrustingApple();
    Player& p = AddPlayer();
    int unsupported = 0, other = 0;
    p.m.apple->onAppleSignInUnsupported.AddListener([&] { ++unsupported; });
    // Started, signed in and failed share one counter, since none of them may be raised where
    // Apple is not supported.
    for (CustomEvent* e : {&p.m.apple->onAppleSignInStarted, &p.m.apple->onAppleSignedIn,
                           &p.m.apple->onAppleFailedToSignIn})
        e->AddListener([&] { ++other; });
    for (int frame = 0; frame < 3; ++frame) {  // the scene starts: no manager here
        clock_.Advance(0.016);
        app_->Step();
    }
    EXPECT_FALSE(p.m.apple->Supported());
    p.m.apple->Init();
    p.m.apple->SignInWithApple();
    // The listener was added before the first frame, so this is the sum over the scene's start,
    // Init and SignInWithApple.
    EXPECT_EQ(unsupported, 2);
    EXPECT_EQ(other, 0);
}

TEST_F(AppleSignInTest, TheBackendSignInTakesTheRawNonceOnceAndCompletesTheAccount) {
    StartTrustingApple();
    Player& p = AddPlayer();
    std::string raw = AppleController::GenerateRandomString(32);
    const CDSAccount* got = nullptr;
    // Kept apart from `got`, because a null account is a proper answer and must not be confused
    // with no answer at all.
    bool called = false;
    ASSERT_TRUE(RunFlow(p.m.apple, p.m.apple->PerformFirebaseAuthentication(
                                       Credential(raw), raw, [&](const CDSAccount* u) {
                                           called = true;
                                           got = u;
                                       })));
    ASSERT_TRUE(called);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->email, "x@privaterelay.example");
    int completed = 0, signedIn = 0;
    CDSCallbackListener<> done(p.m.auth->onLoginCompleted.get(), [&] { ++completed; });
    p.m.apple->onAppleSignedIn.AddListener([&] { ++signedIn; });
    // The credential built here has no name in it, so the name has to be stored before
    // OnFirebaseLoggedIn, which takes it from there for the nickname and the account's record.
    SettingsStore::SetString(AppleController::AppleUsernameKey, "Grace Hopper");
    p.m.apple->OnFirebaseLoggedIn(got);
    ASSERT_TRUE(StepWhile([&] { return completed == 0; }));
    EXPECT_EQ(signedIn, 1);
    EXPECT_EQ(CDSPrefs::GetSignInMethod(), CDSPrefs::SignInMethod::Apple);
    EXPECT_EQ(CDSPrefs::GetNickname(), "Grace Hopper");
    EXPECT_EQ(Read(p, "users/" + p.uid())["username"], "Grace Hopper");

    // The same credential again (a replay) and one whose nonce is not the raw one's: refused.
    for (std::string nonce : {raw, std::string("not-the-nonce")}) {
        called = false;
        ASSERT_TRUE(RunFlow(p.m.apple, p.m.apple->PerformFirebaseAuthentication(
                                           Credential(raw), nonce, [&](const CDSAccount* u) {
                                               called = true;
                                               got = u;
                                           })));
        EXPECT_TRUE(called);
        // `got` still points to the account of the earlier sign-in when the loop begins, so null
        // here shows that the callback wrote it.
        EXPECT_EQ(got, nullptr) << nonce;
    }
    int failed = 0;
    p.m.apple->onAppleFailedToSignIn.AddListener([&] { ++failed; });
    p.m.apple->OnFirebaseLoggedIn(nullptr);
    EXPECT_EQ(failed, 1);
}

// Apple's platform is not on this desktop; this stand-in answers as Apple's manager does, from
// the main thread's pump, so the front end's own steps (nonce, stored keys, restore) are run.
class ScriptedAppleManager : public AppleAuthManager {
  public:
    // Has to be set before a login is answered, since calling an empty std::function throws. It
    // receives the hashed nonce, just as the token has to carry it.
    std::function<Credential(const std::string& hashedNonce)> credentialFor;
    CredentialState state = CredentialState::Authorized;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> revoked;

    void SetCredentialsRevokedCallback(std::function<void(const std::string&)> r) override {
        revoked = std::move(r);
    }
    void GetCredentialState(const std::string& user, std::function<void(CredentialState)> done,
                            OnError) override {
        calls.push_back("state " + user);
        // Captures `this` and not the value, so `state` is read when the answer is given.
        pending_ = [this, done] { done(state); };
    }
    void QuickLogin(const std::string& nonce, OnCredential done, OnError) override {
        calls.push_back("quick");
        pending_ = [this, done, nonce] { done(credentialFor(nonce)); };
    }
    void LoginWithAppleId(const std::string& nonce, OnCredential done, OnError) override {
        calls.push_back("full");
        pending_ = [this, done, nonce] { done(credentialFor(nonce)); };
    }
    void Update() override {
        if (auto p = std::move(pending_)) {
            // Cleared before the call: the callback may make a new request, which sets pending_
            // again, and clearing it afterwards would lose that request. A std::function that was
            // moved from is not certain to be empty, hence the explicit null.
            pending_ = nullptr;
            p();
        }
    }

  private:
    // Room for one request; a second one made before Update would replace the first.
    std::function<void()> pending_;
};

TEST_F(AppleSignInTest, TheFirstNameIsKeptAndARevokedCredentialIsForgottenAtTheNextStart) {
    StartTrustingApple();
    ScriptedAppleManager* apple = nullptr;
    // Set before AddPlayer, because the controller asks for its manager when the scene starts. The
    // controller owns the manager, and the test keeps a plain pointer to script it.
    AppleController::platformManager = [&apple] {
        auto m = std::make_unique<ScriptedAppleManager>();
        apple = m.get();
        return m;
    };
    Player& p = AddPlayer();
    for (int frame = 0; frame < 2; ++frame) {  // the scene starts and makes its manager
        clock_.Advance(0.016);
        app_->Step();
    }
    // Cleared as soon as the manager exists: the hook is static and its lambda refers to a local
    // of this test.
    AppleController::platformManager = nullptr;
    ASSERT_TRUE(apple && p.m.apple->Supported());
    std::string given = "Grace", family = "Hopper";
    // Captures the names by reference, so changing `given` later changes what the next credential
    // says.
    apple->credentialFor = [&](const std::string& hashedNonce) {
        json claims = test::IdTokenClaims(kIssuer, kClient, "001234.apple", "g@privaterelay.example");
        claims["nonce"] = hashedNonce;  // Apple puts the hash it was given into the token
        AppleAuthManager::Credential c;
        c.user = "001234.apple";
        c.identityToken = Key().Sign(claims);
        c.givenName = given;
        c.familyName = family;
        return c;
    };
    int completed = 0, failed = 0;
    CDSCallbackListener<> done(p.m.auth->onLoginCompleted.get(), [&] { ++completed; });
    p.m.apple->onAppleFailedToSignIn.AddListener([&] { ++failed; });

    p.m.apple->SignInWithApple();
    ASSERT_TRUE(StepWhile([&] { return completed < 1 && failed == 0; }));
    int frames = 0;
    // A few more frames after the first completion, so that a second one for the same sign-in
    // would be counted before the check.
    StepWhile([&] { return ++frames < 10; });
    EXPECT_EQ(completed, 1) << "one sign-in, one completion";
    EXPECT_EQ(SettingsStore::GetString(AppleController::AppleUserIdKey), "001234.apple");
    EXPECT_EQ(SettingsStore::GetString(AppleController::AppleUsernameKey), "Grace Hopper");
    EXPECT_EQ(CDSPrefs::GetNickname(), "Grace Hopper");
    std::string uid = p.uid();
    // The second sign-in reports another first name. The stored name has to stay that of the
    // first, and the account the same.
    given = "Someone";
    p.m.apple->SignInWithApple();
    ASSERT_TRUE(StepWhile([&] { return completed < 2 && failed == 0; }));
    EXPECT_EQ(SettingsStore::GetString(AppleController::AppleUsernameKey), "Grace Hopper");
    EXPECT_EQ(p.uid(), uid);

    // The next start finds the credential revoked: the key goes, and the start after that tries
    // a quick login.
    apple->state = AppleAuthManager::CredentialState::Revoked;
    p.m.apple->Init();
    StepWhile([&] { return failed == 0; });
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(SettingsStore::HasKey(AppleController::AppleUserIdKey));
    p.m.apple->Init();
    // `failed` is already 1 from the revoked credential, so the wait goes on while it stays there
    // and ends early at a further failure.
    ASSERT_TRUE(StepWhile([&] { return completed < 3 && failed == 1; }));
    // The order shows the paths taken: two full logins by the player, a state request while the id
    // was stored, and a quick login once it was gone. The quick login then stores the id again.
    EXPECT_EQ(apple->calls, (std::vector<std::string>{"full", "full", "state 001234.apple", "quick"}));
    EXPECT_EQ(SettingsStore::GetString(AppleController::AppleUserIdKey), "001234.apple");
}

}  // namespace
}  // namespace vh::online::testing
