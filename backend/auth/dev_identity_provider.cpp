#include "backend/auth/dev_identity_provider.h"

#include <arpa/inet.h>

#include <chrono>

#include "backend/auth/action_pages.h"
#include "backend/auth/auth_crypto.h"
#include "backend/auth/form_body.h"
#include "backend/auth/token_signer.h"

namespace vh::backend::auth {
namespace {

using nlohmann::json;

constexpr std::int64_t kCodeLifetimeMs = 2 * 60 * 1000;
constexpr std::int64_t kIdTokenSeconds = 3600;
constexpr std::size_t kMaxGrants = 1000;
constexpr std::size_t kMaxStateBytes = 1024;
constexpr std::size_t kMaxNameChars = 100;
const char* const kDefaultName = "Test Player";
const char* const kDefaultEmail = "test.player@devidp.invalid";
// Where its forms may go: itself, and the loopback address the code is handed to.
const char* const kFormActions = "'self' http://127.0.0.1:* http://localhost:* http://[::1]:*";

HttpResponse OAuthError(const std::string& error, const std::string& description) {
    HttpResponse r = HttpResponse::Json(
        400, json{{"error", error}, {"error_description", description}}.dump());
    r.headers = {{"Cache-Control", "no-store"}};
    return r;
}

HttpResponse Redirect(const std::string& location) {
    HttpResponse r;
    r.status = 302;
    r.contentType = "text/plain; charset=utf-8";
    r.headers = {{"Location", location},
                 {"Cache-Control", "no-store"},
                 {"Referrer-Policy", "no-referrer"}};
    return r;
}

std::string WithQuery(const std::string& uri, const std::string& query) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + query;
}

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// A PKCE verifier: 43 to 128 unreserved characters (RFC 7636, 4.1).
bool GoodVerifier(const std::string& v) {
    if (v.size() < 43 || v.size() > 128)
        return false;
    for (char c : v)
        if (!Unreserved(c))
            return false;
    return true;
}

bool GoodChallenge(const std::string& c) {
    return c.size() == 43 && Base64UrlDecode(c).has_value();
}

bool PlainText(const std::string& text, std::size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes)
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool PlausibleEmail(const std::string& email) {
    std::size_t at = email.find('@');
    return PlainText(email, 254) && at != std::string::npos && at > 0 &&
           email.find('.', at) != std::string::npos && email.find(' ') == std::string::npos &&
           email.find('@', at + 1) == std::string::npos;
}

struct AuthorizeRequest {
    std::string clientId, redirectUri, state, challenge, nonce;
};

// The request's parameters, or the reason they are refused. Nothing is redirected for a
// refused request: its redirect address may be anybody's.
std::optional<AuthorizeRequest> ReadAuthorize(const std::function<std::string(const char*)>& get,
                                              bool page, std::string* why) {
    AuthorizeRequest r{get("client_id"), get("redirect_uri"), get("state"),
                       get("code_challenge"), get("nonce")};
    if (!PlainText(r.clientId, 256))
        *why = "The request names no client.";
    else if (!IsLoopbackRedirect(r.redirectUri))
        *why = "This provider only returns to a loopback address of this machine.";
    else if (page && get("response_type") != "code")
        *why = "Only the authorisation code flow is offered.";
    else if (page && get("code_challenge_method") != "S256")
        *why = "The request needs a PKCE challenge (S256).";
    else if (!GoodChallenge(r.challenge))
        *why = "The PKCE challenge is not a SHA-256 digest in base64url.";
    else if (r.state.size() > kMaxStateBytes || r.nonce.size() > kMaxStateBytes)
        *why = "The state or nonce is too long.";
    else
        return r;
    return std::nullopt;
}

std::string Hidden(const char* name, const std::string& value) {
    return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" +
           HtmlEscape(value) + "\">";
}

}  // namespace

bool IsLoopbackRedirect(const std::string& uri) {
    const std::string scheme = "http://";
    if (uri.rfind(scheme, 0) != 0 || uri.find('#') != std::string::npos)
        return false;
    std::size_t end = uri.find_first_of("/?", scheme.size());
    std::string authority = uri.substr(scheme.size(), end == std::string::npos ? end : end - scheme.size());
    std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = authority.substr(0, colon), port = authority.substr(colon + 1);
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]")
        return false;
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port)
        if (c < '0' || c > '9')
            return false;
    int number = std::stoi(port);
    return number > 0 && number < 65536;
}

bool IsLoopbackHost(const std::string& host) {
    std::string h = host;
    if (h.size() > 2 && h.front() == '[' && h.back() == ']')
        h = h.substr(1, h.size() - 2);
    std::string lower = h;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (lower == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

bool OnlyThisMachineReaches(const std::string& host, const std::string& publicUrl) {
    if (!IsLoopbackHost(host))
        return false;
    if (publicUrl.empty())
        return true;
    // SCHEME://[USER@]HOST[:PORT][/...]; anything unusual counts as reachable from elsewhere.
    std::size_t sep = publicUrl.find("://");
    if (sep == std::string::npos)
        return false;
    std::string scheme = publicUrl.substr(0, sep);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (scheme != "http" && scheme != "https")
        return false;
    std::string authority = publicUrl.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('\\') != std::string::npos || authority.find('%') != std::string::npos)
        return false;
    std::size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    std::string name = authority;
    if (!name.empty() && name.front() == '[') {
        std::size_t close = name.find(']');
        if (close == std::string::npos)
            return false;
        std::string rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        name = name.substr(0, close + 1);
    } else {
        name = name.substr(0, name.find(':'));
    }
    return IsLoopbackHost(name);
}

DevIdentityProvider::DevIdentityProvider(std::unique_ptr<TokenSigner> signer, std::string baseUrl,
                                         std::function<std::int64_t()> clock)
    : signer_(std::move(signer)), issuer_(std::move(baseUrl) + kDevIssuerPath),
      clock_(std::move(clock)) {}

DevIdentityProvider::~DevIdentityProvider() = default;

std::unique_ptr<DevIdentityProvider> DevIdentityProvider::Make(
    const std::filesystem::path& keyFile, std::string baseUrl, std::function<std::int64_t()> clock,
    std::string* error) {
    auto signer = TokenSigner::LoadOrCreate(keyFile, error);
    if (!signer)
        return nullptr;
    while (!baseUrl.empty() && baseUrl.back() == '/')
        baseUrl.pop_back();
    return std::unique_ptr<DevIdentityProvider>(
        new DevIdentityProvider(std::move(signer), std::move(baseUrl), std::move(clock)));
}

std::int64_t DevIdentityProvider::Now() const {
    if (clock_)
        return clock_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

json DevIdentityProvider::Jwks() const {
    return {{"keys", json::array({signer_->PublicJwk()})}};
}

bool DevIdentityProvider::Claims(const HttpRequest& request) const {
    return request.path.rfind(std::string(kDevIssuerPath) + "/", 0) == 0;
}

HttpResponse DevIdentityProvider::Handle(const HttpRequest& request) {
    std::string op = request.path.substr(std::string(kDevIssuerPath).size());
    if (op == "/.well-known/openid-configuration" && request.method == "GET")
        return Discovery();
    if (op == "/jwks" && request.method == "GET")
        return HttpResponse::Json(200, Jwks().dump());
    if (op == "/authorize" && request.method == "GET")
        return AuthorizePage(request);
    if (op == "/authorize" && request.method == "POST")
        return AuthorizeAnswer(request);
    if (op == "/token" && request.method == "POST")
        return Token(request);
    return HttpResponse::Json(404, json{{"error", "not_found"}}.dump());
}

HttpResponse DevIdentityProvider::Discovery() const {
    json doc = {{"issuer", issuer_},
                {"authorization_endpoint", issuer_ + "/authorize"},
                {"token_endpoint", issuer_ + "/token"},
                {"jwks_uri", issuer_ + "/jwks"},
                {"response_types_supported", {"code"}},
                {"subject_types_supported", {"public"}},
                {"id_token_signing_alg_values_supported", {"RS256"}},
                {"scopes_supported", {"openid", "email", "profile"}},
                {"token_endpoint_auth_methods_supported", {"none", "client_secret_post"}},
                {"claims_supported", {"iss", "sub", "aud", "exp", "iat", "email",
                                      "email_verified", "name", "nonce"}},
                {"code_challenge_methods_supported", {"S256"}},
                {"grant_types_supported", {"authorization_code"}}};
    return HttpResponse::Json(200, doc.dump());
}

HttpResponse DevIdentityProvider::AuthorizePage(const HttpRequest& request) const {
    std::string why;
    auto r = ReadAuthorize([&](const char* n) { return request.Query(n); }, true, &why);
    if (!r)
        return MessagePage(400, "Sign-in request refused", why);
    std::string inner =
        "<p>This is the development sign-in of your Varnhold server. It stands in for an outside "
        "account on this machine, for offline play and tests. It checks nothing: anyone who "
        "reaches this page signs in as any address typed here, to the accounts this page made "
        "(never to one that has a password).</p>"
        "<form method=\"post\" action=\"authorize\">" +
        Hidden("client_id", r->clientId) + Hidden("redirect_uri", r->redirectUri) +
        Hidden("state", r->state) + Hidden("code_challenge", r->challenge) +
        Hidden("nonce", r->nonce) +
        "<label for=\"name\">Name</label>"
        "<input id=\"name\" name=\"name\" maxlength=\"100\" value=\"" + HtmlEscape(kDefaultName) +
        "\" required>"
        "<label for=\"email\">E-mail</label>"
        "<input id=\"email\" name=\"email\" type=\"email\" maxlength=\"254\" value=\"" +
        HtmlEscape(kDefaultEmail) +
        "\" required>"
        "<button type=\"submit\" name=\"action\" value=\"allow\">Continue</button> "
        "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button>"
        "</form>";
    return Page(200, "Sign in as a test player", inner, kFormActions);
}

HttpResponse DevIdentityProvider::AuthorizeAnswer(const HttpRequest& request) {
    auto form = ParseFormBody(request.body);
    if (!form)
        return MessagePage(400, "Sign-in request refused", "The form could not be read.");
    std::string why;
    auto r = ReadAuthorize([&](const char* n) { return (*form)[n]; }, false, &why);
    if (!r)
        return MessagePage(400, "Sign-in request refused", why);
    std::string state = "&state=" + PercentEncode(r->state);
    if ((*form)["action"] != "allow")
        return Redirect(WithQuery(r->redirectUri, "error=access_denied" + state));
    std::string name = (*form)["name"], email = (*form)["email"];
    std::size_t chars = 0;
    for (unsigned char c : name)
        chars += (c & 0xC0) != 0x80;
    if (!PlainText(name, 4 * kMaxNameChars) || chars > kMaxNameChars || !PlausibleEmail(email))
        return MessagePage(400, "Sign-in request refused", "Give a name and an e-mail address.");
    std::string lower = email;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    Grant grant{r->clientId, r->redirectUri, r->challenge, r->nonce,
                "dev-" + Sha256Hex(lower).substr(0, 24), lower, name, Now() + kCodeLifetimeMs};
    std::string code = RandomToken(32);
    {
        std::lock_guard lock(mutex_);
        for (auto it = grants_.begin(); it != grants_.end();)
            it = it->second.expiresAt <= Now() ? grants_.erase(it) : std::next(it);
        if (grants_.size() >= kMaxGrants)
            return MessagePage(503, "Too many sign-ins at once", "Please try again in a minute.");
        grants_[Sha256(code)] = std::move(grant);
    }
    return Redirect(WithQuery(r->redirectUri, "code=" + PercentEncode(code) + state));
}

HttpResponse DevIdentityProvider::Token(const HttpRequest& request) {
    auto form = ParseFormBody(request.body);
    if (!form)
        return OAuthError("invalid_request", "The form could not be read.");
    if ((*form)["grant_type"] != "authorization_code")
        return OAuthError("unsupported_grant_type", "Only authorization_code is offered.");
    Grant grant;
    {
        std::lock_guard lock(mutex_);
        auto it = grants_.find(Sha256((*form)["code"]));
        if (it == grants_.end())
            return OAuthError("invalid_grant", "The code is unknown or used.");
        grant = std::move(it->second);
        grants_.erase(it);  // single use, whatever follows
    }
    if (grant.expiresAt <= Now())
        return OAuthError("invalid_grant", "The code has expired.");
    if ((*form)["client_id"] != grant.clientId)
        return OAuthError("invalid_client", "The code was given to another client.");
    if ((*form)["redirect_uri"] != grant.redirectUri)
        return OAuthError("invalid_grant", "The redirect address differs from the request's.");
    const std::string& verifier = (*form)["code_verifier"];
    if (!GoodVerifier(verifier) ||
        !ConstantTimeEquals(Base64UrlEncode(Sha256(verifier)), grant.challenge))
        return OAuthError("invalid_grant", "The PKCE verifier does not match.");
    std::int64_t now = Now() / 1000;
    json claims = {{"iss", issuer_},         {"aud", grant.clientId}, {"azp", grant.clientId},
                   {"sub", grant.subject},   {"email", grant.email},  {"email_verified", false},
                   {"name", grant.name},     {"iat", now},            {"exp", now + kIdTokenSeconds}};
    if (!grant.nonce.empty())
        claims["nonce"] = grant.nonce;
    json answer = {{"access_token", RandomToken(32)},
                   {"token_type", "Bearer"},
                   {"expires_in", kIdTokenSeconds},
                   {"scope", "openid email profile"},
                   {"id_token", signer_->Sign(claims)}};
    HttpResponse r = HttpResponse::Json(200, answer.dump());
    r.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
    return r;
}

}  // namespace vh::backend::auth
