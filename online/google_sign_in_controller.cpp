#include "online/google_sign_in_controller.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/net/http_client.h"
#include "engine/net/loopback_redirect.h"

namespace vh::online {

namespace {

std::string Text(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Form(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += std::string(name) + "=" + net::UrlEncode(value);
    }
    return out;
}

}  // namespace

std::string SecureRandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1) {
        // A predictable nonce or verifier would be worse than stopping.
        Log::Error("The system's random generator failed");
        std::abort();
    }
    return bytes;
}

std::string Sha256Of(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string Base64Url(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char& c : out)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::string GoogleSignInController::MakeCodeVerifier() {
    return Base64Url(SecureRandomBytes(32));
}

std::string GoogleSignInController::CodeChallenge(const std::string& verifier) {
    return Base64Url(Sha256Of(verifier));
}

GoogleSignInController::~GoogleSignInController() = default;

GoogleSignInSettings GoogleSignInController::Settings() const {
    GoogleSignInSettings s;
    if (CDSService* service = svc())
        s = service->config().google;
    if (!webClientId.empty())
        s.clientId = webClientId;
    // A player's own choice of browser program, without editing the configuration.
    if (const char* browser = std::getenv("VARNHOLD_BROWSER"); browser && *browser)
        s.browser = browser;
    return s;
}

bool GoogleSignInController::Available() const {
    return Settings().configured();
}

void GoogleSignInController::SignIn() {
    if (SigningIn())
        StopRoutine("signin");
    onLoginStarted.Invoke();
    StartRoutine("signin", SignInFlow());
}

void GoogleSignInController::CancelSignIn() {
    if (!SigningIn())
        return;
    StopRoutine("signin");
    Fail("cancelled");
}

void GoogleSignInController::Fail(const std::string& why) {
    if (listener_)
        listener_->Stop();
    listener_.reset();
    Log::Warning("Unsuccessful login (", why, ")");
    onLoginFailed.Invoke();
}

Routine GoogleSignInController::SignInFlow() {
    GoogleSignInSettings settings = Settings();
    CDSService* service = svc();
    if (!service || !settings.configured()) {
        Fail("no Google sign-in is configured");
        co_return;
    }
    // Discovery: the provider names its own endpoints.
    net::HttpRequest discover;
    discover.url = settings.issuer + "/.well-known/openid-configuration";
    net::HttpResponse found = co_await service->Send(std::move(discover));
    nlohmann::json doc = nlohmann::json::parse(found.body, nullptr, false);
    std::string authorize = doc.is_object() ? Text(doc, "authorization_endpoint") : "";
    std::string tokenUrl = doc.is_object() ? Text(doc, "token_endpoint") : "";
    if (!found.ok() || !doc.is_object() || Text(doc, "issuer") != settings.issuer ||
        !IsServiceAddress(tokenUrl) ||
        !(authorize.rfind("https://", 0) == 0 || authorize.rfind("http://", 0) == 0)) {
        Fail("the provider's discovery document is unusable");
        co_return;
    }

    std::string verifier = MakeCodeVerifier();
    std::string state = Base64Url(SecureRandomBytes(24));
    listener_ = std::make_unique<net::LoopbackRedirectListener>();
    std::string error;
    if (!listener_->Start(kRedirectPath, state, &error)) {
        Fail(error);
        co_return;
    }
    std::string redirectUri = listener_->redirectUri();
    std::string url = authorize + (authorize.find('?') == std::string::npos ? "?" : "&") +
                      Form({{"response_type", "code"},
                            {"client_id", settings.clientId},
                            {"redirect_uri", redirectUri},
                            {"scope", "openid email profile"},
                            {"state", state},
                            {"code_challenge", CodeChallenge(verifier)},
                            {"code_challenge_method", "S256"}});
    bool opened = openBrowser ? openBrowser(url) : net::LaunchProgram(settings.browser, url, &error);
    if (!opened) {
        Fail("the browser did not start: " + error);
        co_return;
    }
    Log::Info("Waiting for the Google sign-in in the browser");

    double deadline = Time::realtimeSinceStartup() + timeoutSeconds;
    net::LoopbackRedirectListener* listener = listener_.get();
    co_await WaitUntil{[listener, deadline] {
        return listener->Result().has_value() || Time::realtimeSinceStartup() >= deadline;
    }};
    auto result = listener_->Result();
    listener_->Stop();
    listener_.reset();
    if (!result) {
        Fail("no answer from the browser in time");
        co_return;
    }
    if (result->count("error") || !result->count("code")) {
        Fail("the sign-in was refused or cancelled at the provider");
        co_return;
    }

    net::HttpRequest exchange;
    exchange.method = "POST";
    exchange.url = tokenUrl;
    exchange.headers = {"Content-Type: application/x-www-form-urlencoded",
                        "Accept: application/json"};
    exchange.body = Form({{"grant_type", "authorization_code"},
                          {"code", (*result)["code"]},
                          {"redirect_uri", redirectUri},
                          {"client_id", settings.clientId},
                          {"code_verifier", verifier}});
    if (!settings.clientSecret.empty())
        exchange.body += "&" + Form({{"client_secret", settings.clientSecret}});
    net::HttpResponse answer = co_await service->Send(std::move(exchange));
    nlohmann::json tokens = nlohmann::json::parse(answer.body, nullptr, false);
    std::string idToken = tokens.is_object() ? Text(tokens, "id_token") : "";
    if (!answer.ok() || idToken.empty()) {
        std::string reason = tokens.is_object() ? Text(tokens, "error") : "";
        Fail("the provider gave no ID token" + (reason.empty() ? "" : " (" + reason + ")"));
        co_return;
    }
    onLoginCompleted.Invoke(idToken);
    Log::Info("Google login done");
}

}  // namespace vh::online
