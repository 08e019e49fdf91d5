/*
 * Answers the REST calls of Google's Identity Toolkit and Secure Token services, plus the pages
 * behind mailed links, from a local account store. Handle picks a route by path; Toolkit and the
 * token route check the API key, then an operation reads its JSON through Fields, asks the store
 * and builds a JSON answer. Sign-ins end in IssueTokens, while calls made with an ID token go
 * through Check, which pairs a cached signature check with the account's current state. Times are
 * milliseconds inside and seconds within tokens. MakeAuthService must fill the store, signer,
 * mailer and identity checker before a request is handled.
 */
#include "backend/auth/auth_service.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/auth/account_store.h"
#include "backend/auth/action_pages.h"
#include "backend/auth/auth_crypto.h"
#include "backend/auth/form_body.h"
#include "backend/auth/token_signer.h"
#include "backend/server_log.h"
#include "backend/utf8.h"

namespace vh::backend {

using nlohmann::json;
using namespace auth;

namespace {

// One hour. MakeIdToken adds it to the issue time, and the answers report the same number as
// expiresIn, so a client knows when to refresh. Raising it also lengthens the time a copied token
// stays usable.
constexpr std::int64_t kIdTokenSeconds = 3600;
constexpr std::size_t kUidLength = 28;
// Bytes of randomness, not characters: in unpadded base64url 48 bytes become 64 characters, and
// the 32 bytes of a mailed code become 43.
constexpr std::size_t kRefreshTokenBytes = 48;
constexpr std::size_t kOobCodeBytes = 32;
// The number 6 is also written out in kWeakPassword and in the message Action shows above the
// reset form, so a change here has to be made in those texts too.
constexpr std::size_t kMinPasswordChars = 6;
constexpr std::size_t kMaxEmailBytes = 254;
// Entries, not bytes. Parse empties the whole cache when it reaches this size, so a full cache
// costs one new signature check for each token still in use.
constexpr std::size_t kTokenCacheSize = 4096;
// Display names, in UTF-16 code units as the real service counts them; a longer name would make
// the ID token that carries it too long for a request line.
constexpr std::size_t kMaxDisplayNameUnits = 256;
// How far a token's issue time may lie ahead of our clock (Google's own verifiers allow 5 min).
constexpr std::int64_t kClockSkewSeconds = 300;
// The key the mail links carry when no key is configured (any key is taken then).
const char* const kPlaceholderApiKey = "fake-api-key";

// Ends in the colon, so what follows it in a path is the bare operation name that Toolkit
// compares, such as signUp.
const std::string kToolkitPrefix = "/identitytoolkit.googleapis.com/v1/accounts:";
const std::string kTokenPath = "/securetoken.googleapis.com/v1/token";
const std::string kActionPath = "/__/auth/action";

// Error texts have the form "CODE : explanation". The code word before the colon is the part a
// client can match on, so it must stay first and unchanged when the wording after it is edited.
const char* kTooManyAttempts =
    "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to "
    "many failed login attempts. You can immediately restore it by resetting your password or "
    "you can try again later.";
const char* kTooManySignUps =
    "TOO_MANY_ATTEMPTS_TRY_LATER : Too many accounts were made from this address. Try again "
    "later.";
// Also serves as a marker: ApplyReset returns this exact text and Action compares against it to
// show the form again, so both have to keep using this constant.
const char* kWeakPassword = "WEAK_PASSWORD : Password should be at least 6 characters";
const char* kLongDisplayName =
    "INVALID_DISPLAY_NAME : Display name must be at most 256 characters long";

// Identity Toolkit's error body.
HttpResponse ToolkitError(const std::string& message, int status = 400) {
    // The status is written into the body as well as the response line, so the two agree for the
    // 500 of Internal and for the statuses passed in by Refusal.
    json body = {
        {"error",
         {{"code", status},
          {"message", message},
          {"errors",
           json::array({{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}})}}}};
    return HttpResponse::Json(status, body.dump());
}

// Secure Token's error body, which carries a status name instead of the list.
HttpResponse TokenError(const std::string& message) {
    json body = {{"error", {{"code", 400}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}};
    return HttpResponse::Json(400, body.dump());
}

// Google's answer for a badly formed request (bad JSON, a field of the wrong type).
HttpResponse BadPayload(const std::string& message) {
    json body = {
        {"error",
         {{"code", 400},
          {"message", message},
          {"errors",
           json::array({{{"message", message}, {"domain", "global"}, {"reason", "badRequest"}}})},
          {"status", "INVALID_ARGUMENT"}}}};
    return HttpResponse::Json(400, body.dump());
}

// Covers unknown paths and operations as well as a wrong method on a known one, so a GET on signUp
// gets 404 rather than 405.
HttpResponse NotFound() {
    json body = {{"error", {{"code", 404}, {"message", "Not Found"}, {"status", "NOT_FOUND"}}}};
    return HttpResponse::Json(404, body.dump());
}

// For a request with no key in its query or its header. A key that is present but wrong gets 400
// from ApiKeyInvalid instead.
HttpResponse ApiKeyMissing() {
    std::string message =
        "Method doesn't allow unregistered callers (callers without established identity). "
        "Please use API Key or other form of API consumer identity to call this API.";
    json body = {
        {"error",
         {{"code", 403},
          {"message", message},
          {"errors",
           json::array({{{"message", message}, {"domain", "global"}, {"reason", "forbidden"}}})},
          {"status", "PERMISSION_DENIED"}}}};
    return HttpResponse::Json(403, body.dump());
}

// `service` is the host name of the API that was called. It appears in the error details, which is
// why the two callers of CheckKey each pass their own.
HttpResponse ApiKeyInvalid(const std::string& service) {
    std::string message = "API key not valid. Please pass a valid API key.";
    json body = {
        {"error",
         {{"code", 400},
          {"message", message},
          {"errors",
           json::array({{{"message", message}, {"domain", "global"}, {"reason", "badRequest"}}})},
          {"status", "INVALID_ARGUMENT"},
          {"details", json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                    {"reason", "API_KEY_INVALID"},
                                    {"domain", "googleapis.com"},
                                    {"metadata", {{"service", service}}}}})}}}};
    return HttpResponse::Json(400, body.dump());
}

HttpResponse Ok(const json& body) {
    return HttpResponse::Json(200, body.dump());
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

// A plain addr-spec: one '@', a local part without spaces, controls or specials, and a domain
// of dot-separated labels of letters, digits and hyphens.
bool ValidEmail(const std::string& email) {
    if (email.size() < 3 || email.size() > kMaxEmailBytes)
        return false;
    // The four tests refuse an empty local part, no '@' at all, an empty domain and a second '@'.
    // The npos test stands before `at + 1` is used as a position, since npos + 1 wraps round to 0.
    std::size_t at = email.find('@');
    if (at == 0 || at == std::string::npos || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string::npos) {
        return false;
    }
    for (std::size_t i = 0; i < at; ++i) {
        // Unsigned on purpose: where char is signed, a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and be refused as a control character. Bytes from 0x80 up are
        // accepted in the local part.
        unsigned char c = email[i];
        if (c <= 0x20 || c == 0x7f ||
            std::string_view("\"(),:;<>[\\]").find(char(c)) != std::string_view::npos) {
            return false;
        }
    }
    std::string_view domain = std::string_view(email).substr(at + 1);
    std::size_t label = 0;
    // Runs one step past the end so that the last label is checked like the others. With "a.b" the
    // dot at 1 and the end at 3 each find a label of length 1; with "a..b" the second dot finds
    // length 0 and with "a." the end does, so both are refused. One label without a dot, as in
    // "localhost", passes.
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i == domain.size() || domain[i] == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        char c = domain[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-')) {
            return false;
        }
        ++label;
    }
    return true;
}

// Password strength counts characters, not bytes.
std::size_t Utf8Length(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. The letter é is C3 A9:
        // C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so two bytes make one character.
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

// Reads the fields of a request body, remembering the first one of the wrong type.
class Fields {
  public:
    // Keeps a reference, not a copy: the body has to outlive this object, so it must not be built
    // from a temporary. Callers read their fields first and then ask problem() once, before they
    // act on a value.
    explicit Fields(const json& body) : body_(body) {}

    // A missing field and an explicit null both give nullopt without a problem. A wrong type gives
    // nullopt too but records one, so a caller that skips problem() would take a bad field for an
    // absent one.
    std::optional<std::string> String(const char* name) {
        auto it = body_.find(name);
        if (it == body_.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string()) {
            Bad(name, "TYPE_STRING", *it);
            return std::nullopt;
        }
        return it->get<std::string>();
    }
    bool Bool(const char* name) {
        auto it = body_.find(name);
        if (it == body_.end() || it->is_null())
            return false;
        if (!it->is_boolean()) {
            Bad(name, "TYPE_BOOL", *it);
            return false;
        }
        return it->get<bool>();
    }
    // Missing or null gives an empty list. One item that is not a string discards the items read
    // before it, so no caller works on half a list.
    std::vector<std::string> Strings(const char* name) {
        std::vector<std::string> out;
        auto it = body_.find(name);
        if (it == body_.end() || it->is_null())
            return out;
        if (!it->is_array()) {
            Bad(name, "TYPE_STRING", *it);
            return out;
        }
        for (const json& item : *it) {
            if (!item.is_string()) {
                Bad(name, "TYPE_STRING", item);
                return {};
            }
            out.push_back(item.get<std::string>());
        }
        return out;
    }
    const std::optional<HttpResponse>& problem() const { return problem_; }

  private:
    void Bad(const char* name, const char* type, const json& value) {
        // The first problem wins, which makes the error depend on the order in which an operation
        // reads its fields.
        if (problem_)
            return;
        std::string shown = value.dump();
        if (shown.size() > 64)
            shown = shown.substr(0, 64) + "...";
        problem_ =
            BadPayload(std::string("Invalid value at '") + name + "' (" + type + "), " + shown);
    }
    const json& body_;
    std::optional<HttpResponse> problem_;
};

// The client the throttles count: an IPv4 address as it is (also when it comes in IPv6 form), an
// IPv6 address by its /64 network, since one subscriber gets a whole /64 and may spread its
// requests over it. Anything else (an in-process caller's name) as it is.
std::string ClientOf(const std::string& remote) {
    in6_addr v6{};
    // Text that does not parse as IPv6 leaves here unchanged, and that includes plain IPv4
    // addresses.
    if (inet_pton(AF_INET6, remote.c_str(), &v6) != 1)
        return remote;
    // Has to come before the masking below, which would clear the final 1 and turn loopback into
    // the all-zero network.
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return "::1";
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        // A mapped address holds its IPv4 part in the last four of its 16 bytes, 12 to 15.
        // Printing only those gives the same key as a plain IPv4 connection, so a client cannot
        // have two counts by using both forms.
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text))
            return text;
        return remote;
    }
    // Clears bytes 8 to 15, the lower 64 bits, so that two addresses differing only there print
    // alike and share one count. The "/64" added below keeps the network's key apart from the key
    // of a single address.
    std::memset(&v6.s6_addr[8], 0, 8);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &v6, text, sizeof text))
        return remote;
    return std::string(text) + "/64";
}

// The account throttle's keys: one per account and client. An address holds no control
// characters, so the prefix of one account never starts another's.
std::string AccountKeyPrefix(const std::string& email) {
    return "email:" + email + "\n";
}

// Wall-clock time, because these values are stored in the accounts file and written into tokens,
// where they must still mean something after a restart. A steady clock would not do.
std::int64_t SystemMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// What a fresh sign-in hands to the client. The refresh token is in clear here; the store is given
// its digest, so it cannot be read back later for another answer.
struct Tokens {
    std::string idToken;
    std::string refreshToken;
};

// An ID token whose signature and fixed claims (issuer, audience, subject, times) are good.
struct GoodToken {
    // The whole verified claim set, which Verify hands out. The three fields below are copied from
    // it so that Check need not search the JSON on each request; both times are in seconds.
    json claims;
    std::string uid;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
};

}  // namespace

// All state of the service, kept behind a pointer. The store, signer, mailer and identity checker
// are null after construction, and the methods use them without a test, so MakeAuthService has to
// fill them before it passes this object on.
struct AuthService::Impl {
    AuthConfig config;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<TokenSigner> signer;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<IdTokenChecker> idTokens;
    PasswordHasher hasher;
    // Four separate counts: failed passwords per account and client, failed sign-ins per client,
    // mails per recipient, and sign-up attempts per client. The last two also count through
    // RecordFailure, although what they count are sent mails and attempts rather than failures.
    SignInThrottle accountThrottle;
    SignInThrottle addressThrottle;
    SignInThrottle mailThrottle;
    SignInThrottle signUpThrottle;
    // Tells whether sign-ups are limited at all. With signUpsPerMinute at 0 the constructor still
    // builds the throttle with a limit of 1, to keep its numbers positive, and this flag makes
    // SignUp pass it by.
    bool limitSignUps;
    std::string issuer;
    // Guards goodTokens and nothing else. Mutable because Parse fills the cache from const
    // methods; shared because most work on a busy cache is looking up tokens seen before.
    mutable std::shared_mutex tokenMutex;
    mutable std::unordered_map<std::string, std::shared_ptr<const GoodToken>> goodTokens;

    explicit Impl(const AuthConfig& c)
        : config(c),
          hasher(c.scrypt),
          accountThrottle(c.accountThrottle),
          addressThrottle(c.addressThrottle),
          mailThrottle(ThrottleLimits{c.mailsPerAddress, c.mailsPerAddress, c.mailWindowMs}),
          signUpThrottle(ThrottleLimits{std::max(c.signUpsPerMinute, 1),
                                        std::max(c.signUpsPerMinute, 1), 60 * 1000}),
          limitSignUps(c.signUpsPerMinute > 0),
          issuer("https://securetoken.google.com/" + c.projectId) {}

    // The one source of time for the operations. A configured clock replaces the system's, and it
    // must return milliseconds since the epoch as well, since callers divide by 1000 to get token
    // times.
    std::int64_t Now() const { return config.clock ? config.clock() : SystemMillis(); }

    void Log(const std::string& line) const {
        if (config.log) {
            config.log(line);
        } else {
            WriteServerLog(line);
        }
    }

    // ---- tokens ----

    std::string MakeIdToken(const Account& a, std::int64_t authTimeSeconds) const {
        // Whole seconds, as JWT times are. A clock of 1700000000500 ms gives iat 1700000000 and
        // exp 1700003600. The auth_time is passed in separately because on a refresh it is older
        // than iat.
        std::int64_t now = Now() / 1000;
        json identities = {{"email", json::array({a.email})}};
        // The provider named in the token follows from the account: "password" when it has a hash,
        // else that of its first linked identity, else "password" again. An account with a hash
        // and a google.com link is thus named "password", one with only the link "google.com".
        std::string provider = a.passwordHash.empty() ? "" : "password";
        for (const Identity& i : store->IdentitiesOf(a.uid)) {
            // A provider not seen before starts as a JSON null, which push_back turns into an
            // array. Two subjects at the same provider therefore end up in one list.
            identities[i.provider].push_back(i.subject);
            if (provider.empty())
                provider = i.provider;
        }
        json claims = {
            {"iss", issuer},
            {"aud", config.projectId},
            {"auth_time", authTimeSeconds},
            {"user_id", a.uid},
            {"sub", a.uid},
            {"iat", now},
            {"exp", now + kIdTokenSeconds},
            {"email", a.email},
            {"email_verified", a.emailVerified},
            {"firebase",
             {{"identities", identities}, {"sign_in_provider", provider.empty() ? "password" : provider}}},
        };
        // A name stored before names were limited stays out of the token, so that its account
        // can still sign in and rename itself.
        if (a.displayName && Utf16Length(*a.displayName) <= kMaxDisplayNameUnits)
            claims["name"] = *a.displayName;
        return signer->Sign(claims);
    }

    // A fresh sign-in: a new refresh token of the account's current generation.
    std::optional<Tokens> IssueTokens(const Account& a) {
        std::int64_t now = Now();
        std::string refresh = RandomToken(kRefreshTokenBytes);
        // The generation comes from the account as the caller read it, not from a new read. If a
        // password change lands in between, the token is stored under the older generation and
        // Refresh refuses it. The token is returned only after it has been stored.
        if (store->AddRefreshToken(Sha256(refresh), a.uid, a.tokenGeneration, now) !=
            AccountStore::Result::Ok) {
            return std::nullopt;
        }
        return Tokens{MakeIdToken(a, now / 1000), refresh};
    }

    // Checks an ID token fully. `error` gets INVALID_ID_TOKEN, TOKEN_EXPIRED, USER_NOT_FOUND or
    // USER_DISABLED.
    // A token whose signature and fixed claims are good; from the cache when it was seen
    // before, since a token never changes.
    std::shared_ptr<const GoodToken> Parse(const std::string& token) const {
        {
            // The inner block releases the shared lock before the signature is checked, so slow
            // checks do not hold up others. It also has to be released before the exclusive lock
            // below: one thread holding both on the same mutex would deadlock.
            std::shared_lock lock(tokenMutex);
            auto it = goodTokens.find(token);
            if (it != goodTokens.end())
                return it->second;
        }
        std::optional<json> claims = signer->Verify(token);
        if (!claims)
            return nullptr;
        // Gives nullopt for a missing claim and for one that is not an integer, so a time written
        // as a string or a fraction makes the token unusable instead of counting as 0.
        auto number = [&](const char* name) -> std::optional<std::int64_t> {
            auto it = claims->find(name);
            if (it == claims->end() || !it->is_number_integer())
                return std::nullopt;
            return it->get<std::int64_t>();
        };
        auto text = [&](const char* name) -> std::string {
            auto it = claims->find(name);
            return it != claims->end() && it->is_string() ? it->get<std::string>() : "";
        };
        // Expiry is deliberately not tested here. The result is cached, and only what stays true
        // of a token for good may be; Check tests the parts that change with time.
        if (text("iss") != issuer || text("aud") != config.projectId || text("sub").empty() ||
            !number("exp") || !number("iat")) {
            return nullptr;
        }
        auto good = std::make_shared<GoodToken>();
        good->uid = text("sub");
        good->issuedAt = *number("iat");
        good->expiresAt = *number("exp");
        // Moves the claims away, so the two helpers above, which read them by reference, must not
        // be called after this line.
        good->claims = std::move(*claims);
        std::unique_lock lock(tokenMutex);
        // Live tokens number about the signed-in players; clearing now and then bounds memory.
        if (goodTokens.size() >= kTokenCacheSize)
            goodTokens.clear();
        // Two threads may verify the same token at once. emplace keeps the entry that came first,
        // and the other thread returns its own equal copy. Entries are shared pointers, so
        // clearing the cache does not disturb a request still using one.
        goodTokens.emplace(token, good);
        return good;
    }

    // Checks an ID token fully: signature, claims, expiry, and that its account exists, is
    // enabled and has not revoked it. `error` gets INVALID_ID_TOKEN, TOKEN_EXPIRED,
    // USER_NOT_FOUND or USER_DISABLED.
    std::shared_ptr<const GoodToken> Check(const std::string& token, std::string* error) const {
        std::shared_ptr<const GoodToken> good = Parse(token);
        if (!good) {
            *error = "INVALID_ID_TOKEN";
            return nullptr;
        }
        std::int64_t nowSeconds = Now() / 1000;
        // The token is already dead in the second named by exp: one issued at 1700000000 passes at
        // 1700003599 and is refused at 1700003600.
        if (good->expiresAt <= nowSeconds) {
            *error = "TOKEN_EXPIRED";
            return nullptr;
        }
        // A token from the future would outlive a password change that should revoke it.
        if (good->issuedAt > nowSeconds + kClockSkewSeconds) {
            *error = "INVALID_ID_TOKEN";
            return nullptr;
        }
        // Asked on each check, even for a cached token, which is what makes disabling, deleting or
        // revoking take effect before the token expires.
        AccountState state = store->State(good->uid);
        if (!state.exists) {
            *error = "USER_NOT_FOUND";
            return nullptr;
        }
        if (state.disabled) {
            *error = "USER_DISABLED";
            return nullptr;
        }
        // Issued before the last password change: revoked.
        if (good->issuedAt < state.validSinceSeconds) {
            *error = "TOKEN_EXPIRED";
            return nullptr;
        }
        return good;
    }

    // The shared first step of operations that act for a signed-in account. When it returns
    // nullopt, `fail` has been set, and callers rely on that by dereferencing it without a test.
    // The account is read from the store after the check, so one deleted in between still ends as
    // USER_NOT_FOUND.
    std::optional<Account> AccountFromToken(Fields& fields, std::optional<HttpResponse>* fail) {
        std::optional<std::string> token = fields.String("idToken");
        if (fields.problem()) {
            *fail = fields.problem();
            return std::nullopt;
        }
        if (!token || token->empty()) {
            *fail = ToolkitError("MISSING_ID_TOKEN");
            return std::nullopt;
        }
        std::string error;
        auto checked = Check(*token, &error);
        if (!checked) {
            *fail = ToolkitError(error);
            return std::nullopt;
        }
        std::optional<Account> account = store->FindByUid(checked->uid);
        if (!account)
            *fail = ToolkitError("USER_NOT_FOUND");
        return account;
    }

    // ---- answers ----

    json ProviderInfo(const Account& a) const {
        // One entry for the password, if the account has one, followed by one per linked identity.
        // An account made through a provider has no hash and so no "password" entry, from which a
        // client can tell how the person may sign in.
        json list = json::array();
        if (!a.passwordHash.empty()) {
            json info = {{"providerId", "password"},
                         {"federatedId", a.email},
                         {"email", a.email},
                         {"rawId", a.email}};
            if (a.displayName)
                info["displayName"] = *a.displayName;
            list.push_back(info);
        }
        for (const Identity& i : store->IdentitiesOf(a.uid)) {
            json info = {{"providerId", i.provider}, {"federatedId", i.subject}, {"rawId", i.subject}};
            if (!i.email.empty())
                info["email"] = i.email;
            if (!i.displayName.empty())
                info["displayName"] = i.displayName;
            list.push_back(info);
        }
        return list;
    }

    // Note the mixed units: validSince is in seconds while lastLoginAt and createdAt are in
    // milliseconds, all three as strings, and passwordUpdatedAt is a number in milliseconds.
    json UserInfo(const Account& a) const {
        json user = {
            {"localId", a.uid},
            {"email", a.email},
            {"emailVerified", a.emailVerified},
            {"passwordUpdatedAt", a.passwordUpdatedAt},
            {"providerUserInfo", ProviderInfo(a)},
            {"validSince", std::to_string(a.validSinceSeconds)},
            {"lastLoginAt", std::to_string(a.lastLoginAt)},
            {"createdAt", std::to_string(a.createdAt)},
        };
        if (a.displayName)
            user["displayName"] = *a.displayName;
        if (a.disabled)
            user["disabled"] = true;
        return user;
    }

    // The reason goes to the log only; the client gets a bare INTERNAL_ERROR with status 500.
    // `why` should therefore name the failed step and hold no token, code or password.
    HttpResponse Internal(const std::string& why) const {
        Log("auth: internal error: " + why);
        return ToolkitError("INTERNAL_ERROR", 500);
    }

    // ---- mail ----

    std::string ActionLink(const std::string& mode, const std::string& code) const {
        std::string base = config.publicBaseUrl;
        // kActionPath begins with a slash and Handle compares the path exactly, so a base URL
        // ending in one would yield "//__/auth/action", which matches no route.
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        // The two choices differ in type, so the expression makes a temporary string; binding it
        // to a const reference keeps it alive to the end of the function.
        const std::string& key = config.apiKey.empty() ? kPlaceholderApiKey : config.apiKey;
        return base + kActionPath + "?mode=" + mode + "&oobCode=" + PercentEncode(code) +
               "&apiKey=" + PercentEncode(key) + "&lang=en";
    }

    // Makes a code for `a`, mails the link. Nullopt when sent, else the answer to give.
    std::optional<HttpResponse> SendCode(const Account& a, OobKind kind) {
        std::int64_t now = Now();
        // The key holds the recipient but not the kind of mail, so verification and reset mails to
        // one address draw on the same allowance.
        std::string mailKey = "mail:" + a.email;
        if (!mailThrottle.Allowed(mailKey, now))
            return ToolkitError("TOO_MANY_ATTEMPTS_TRY_LATER");
        std::string code = RandomToken(kOobCodeBytes);
        OobCode record{a.uid, a.email, kind,
                       now + (kind == OobKind::VerifyEmail ? config.verifyCodeLifetimeMs
                                                           : config.resetCodeLifetimeMs)};
        // The code is stored before the mail leaves, so the link works as soon as it arrives. If
        // sending fails, the stored code stays behind until it expires, but nobody has received
        // it.
        if (store->AddOobCode(Sha256(code), record, now) != AccountStore::Result::Ok) {
            return Internal("cannot store a code");
        }
        MailMessage mail;
        mail.from = config.mailFrom;
        mail.to = a.email;
        const std::string& app = config.appName;
        if (kind == OobKind::VerifyEmail) {
            mail.subject = "Verify your email for " + app;
            mail.textBody = "Hello,\n\nFollow this link to verify your email address.\n\n" +
                            ActionLink("verifyEmail", code) +
                            "\n\nIf you didn't ask to verify this address, you can ignore this "
                            "email.\n\nThanks,\n\nYour " +
                            app + " team\n";
        } else {
            mail.subject = "Reset your password for " + app;
            mail.textBody = "Hello,\n\nFollow this link to reset your " + app +
                            " password for your " + a.email + " account.\n\n" +
                            ActionLink("resetPassword", code) +
                            "\n\nIf you didn't ask to reset your password, you can ignore this "
                            "email.\n\nThanks,\n\nYour " +
                            app + " team\n";
        }
        std::string error;
        if (!mailer->Send(mail, now, &error)) {
            Log("auth: mail for account " + a.uid + " not sent: " + error);
            return Internal("mail not sent");
        }
        // Counted only after a successful send, so an unreachable relay does not use up the
        // recipient's allowance.
        mailThrottle.RecordFailure(mailKey, now);
        return std::nullopt;
    }

    // ---- operations ----

    HttpResponse SignUp(const json& body, const std::string& remote) {
        Fields fields(body);
        auto email = fields.String("email");
        auto password = fields.String("password");
        auto displayName = fields.String("displayName");
        fields.Bool("returnSecureToken");  // tokens are always returned; only its type matters
        if (fields.problem())
            return *fields.problem();
        // Accounts made from one address are limited, so nobody fills the accounts file or
        // tries address after address for EMAIL_EXISTS.
        const std::string signUpKey = "signup:" + ClientOf(remote);
        // One reading of the clock serves the throttle and the account's times, so createdAt,
        // lastLoginAt and passwordUpdatedAt are equal on a new account.
        std::int64_t now = Now();
        if (limitSignUps && !signUpThrottle.Allowed(signUpKey, now))
            return ToolkitError(kTooManySignUps);
        if (!email || email->empty())
            return ToolkitError("MISSING_EMAIL");
        if (!ValidEmail(*email))
            return ToolkitError("INVALID_EMAIL");
        if (!password || password->empty())
            return ToolkitError("MISSING_PASSWORD");
        if (Utf8Length(*password) < kMinPasswordChars)
            return ToolkitError(kWeakPassword);
        if (displayName && Utf16Length(*displayName) > kMaxDisplayNameUnits)
            return ToolkitError(kLongDisplayName);
        std::string normalized = Lower(*email);
        // Placed after the checks of form and before the lookup: a mistyped address or weak
        // password costs nothing, while an attempt that ends in EMAIL_EXISTS does count. It also
        // comes before the hash, the expensive step.
        if (limitSignUps)
            signUpThrottle.RecordFailure(signUpKey, now);
        if (store->FindByEmail(normalized))
            return ToolkitError("EMAIL_EXISTS");
        Account a;
        a.uid = RandomAlphanumeric(kUidLength);
        a.email = normalized;
        a.passwordHash = hasher.Hash(*password);
        if (displayName && !displayName->empty())
            a.displayName = *displayName;
        a.createdAt = now;
        a.lastLoginAt = now;
        a.passwordUpdatedAt = now;
        // Rounded down to the second, as iat is, and Check refuses only an iat below it. With both
        // at 1700000000 the account's first token passes; without the rounding or with "at or
        // below" there, it could be refused.
        a.validSinceSeconds = now / 1000;
        // The lookup above only saves the cost of a hash. Two sign-ups for one address can both
        // get past it, and the store then lets one through and answers Exists to the other.
        switch (store->Create(a)) {
            case AccountStore::Result::Ok:
                break;
            case AccountStore::Result::Exists:
                return ToolkitError("EMAIL_EXISTS");
            default:
                return Internal("cannot store an account");
        }
        Log("auth: account " + a.uid + " created");
        auto tokens = IssueTokens(a);
        if (!tokens)
            return Internal("cannot store a refresh token");
        json answer = {{"kind", "identitytoolkit#SignupNewUserResponse"},
                       {"idToken", tokens->idToken},
                       {"email", a.email},
                       {"refreshToken", tokens->refreshToken},
                       {"expiresIn", std::to_string(kIdTokenSeconds)},
                       {"localId", a.uid}};
        if (a.displayName)
            answer["displayName"] = *a.displayName;
        return Ok(answer);
    }

    // Checks in a fixed order: form of the request, throttles, account, password, disabled flag.
    // The throttles come before the password hash, so a held-up client cannot make the server
    // spend time on hashing.
    HttpResponse SignIn(const json& body, const std::string& remote) {
        Fields fields(body);
        auto email = fields.String("email");
        auto password = fields.String("password");
        fields.Bool("returnSecureToken");
        if (fields.problem())
            return *fields.problem();
        if (!email || email->empty())
            return ToolkitError("MISSING_EMAIL");
        if (!ValidEmail(*email))
            return ToolkitError("INVALID_EMAIL");
        if (!password || password->empty())
            return ToolkitError("MISSING_PASSWORD");
        std::string normalized = Lower(*email);
        // A stranger's failures hold up the account only at the stranger's address: the owner
        // signs in from theirs. One address trying many accounts is held up by the second key.
        std::string client = ClientOf(remote);
        std::string accountKey = AccountKeyPrefix(normalized) + client;
        std::string addressKey = "addr:" + client;
        std::int64_t now = Now();
        if (!accountThrottle.Allowed(accountKey, now) ||
            !addressThrottle.Allowed(addressKey, now)) {
            return ToolkitError(kTooManyAttempts);
        }
        std::optional<Account> a = store->FindByEmail(normalized);
        if (!a) {
            // Only the client's count goes up. There is no account to hold up, and counting
            // unknown addresses would fill the account throttle with keys for made-up names.
            addressThrottle.RecordFailure(addressKey, now);
            return ToolkitError("EMAIL_NOT_FOUND");
        }
        if (!PasswordHasher::Verify(*password, a->passwordHash)) {
            accountThrottle.RecordFailure(accountKey, now);
            addressThrottle.RecordFailure(addressKey, now);
            return ToolkitError("INVALID_PASSWORD");
        }
        // Told only to someone who knows the password.
        if (a->disabled)
            return ToolkitError("USER_DISABLED");
        // Clears this client's count for this account only. The count per client stays, so that
        // one good sign-in does not wipe out failures against other accounts.
        accountThrottle.RecordSuccess(accountKey);
        store->RecordLogin(a->uid, now);
        auto tokens = IssueTokens(*a);
        if (!tokens)
            return Internal("cannot store a refresh token");
        return Ok({{"kind", "identitytoolkit#VerifyPasswordResponse"},
                   {"localId", a->uid},
                   {"email", a->email},
                   {"displayName", a->displayName.value_or("")},
                   {"idToken", tokens->idToken},
                   {"registered", true},
                   {"refreshToken", tokens->refreshToken},
                   {"expiresIn", std::to_string(kIdTokenSeconds)}});
    }

    // The account an outside provider's person signs in to: the one linked to them, else the
    // one holding their address (linked now, when both the provider and the account vouch for
    // the address), else a new one. Nullopt with the answer to give when none may be used.
    // The development provider's people are whoever they say they are: they only ever get the
    // accounts it made and nobody can enter another way, never one with a password or another
    // provider's sign-in, never one found by its address.
    std::optional<Account> AccountForIdentity(const IdpIdentity& who, bool* isNew,
                                              std::optional<HttpResponse>* fail) {
        *isNew = false;
        // The link decides, not the address: a person who has changed their address at the
        // provider still reaches the same account. If the link names an account that cannot be
        // found, the search goes on by address below.
        if (auto uid = store->FindIdentity(who.providerId, who.subject)) {
            if (auto a = store->FindByUid(*uid)) {
                if (who.development && !OnlyWayIn(*a, who)) {
                    Log("auth: development sign-in refused for account " + a->uid +
                        ", which has another way in");
                    *fail = ToolkitError("EMAIL_EXISTS");
                    return std::nullopt;
                }
                return a;
            }
        }
        if (who.email.empty() || !ValidEmail(who.email)) {
            *fail = ToolkitError("INVALID_IDP_RESPONSE : The id_token carries no usable email");
            return std::nullopt;
        }
        std::string email = Lower(who.email);
        // The uid is left empty because it is not known yet. It is set to the found account or to
        // the new one, and has to be set before the identity goes to the store.
        Identity identity{who.providerId, who.subject, "", email, who.displayName};
        if (std::optional<Account> a = store->FindByEmail(email)) {
            // An address nobody proved, or proved only on one side, is no reason to hand over
            // an account: the other sign-in has to be used.
            if (who.development || !who.emailVerified || !a->emailVerified) {
                *fail = ToolkitError("EMAIL_EXISTS");
                return std::nullopt;
            }
            identity.uid = a->uid;
            // Only Failed stops here. Exists means that the link is already there, as when two
            // sign-ins of the same person run at once, and the account can be used all the same.
            if (store->LinkIdentity(identity, false) == AccountStore::Result::Failed) {
                *fail = Internal("cannot link an identity");
                return std::nullopt;
            }
            Log("auth: " + who.providerId + " linked to account " + a->uid);
            // Read again after linking. Should the account have gone in the meantime, this gives
            // nullopt with `fail` unset, a case SignInWithIdp answers with an internal error.
            return store->FindByUid(a->uid);
        }
        std::int64_t now = Now();
        Account a;
        a.uid = RandomAlphanumeric(kUidLength);
        a.email = email;
        if (!who.displayName.empty() && Utf16Length(who.displayName) <= kMaxDisplayNameUnits)
            a.displayName = who.displayName;
        a.emailVerified = who.emailVerified;
        a.createdAt = now;
        a.lastLoginAt = now;
        a.passwordUpdatedAt = now;
        a.validSinceSeconds = now / 1000;
        identity.uid = a.uid;
        // Account and link are stored in one transaction. Done in two steps, a crash in between
        // could leave an account with neither password nor link, which nobody could sign in to,
        // while its address stayed taken.
        switch (store->CreateWithIdentity(a, identity)) {
            case AccountStore::Result::Ok:
                break;
            case AccountStore::Result::Exists:
                *fail = ToolkitError("EMAIL_EXISTS");
                return std::nullopt;
            default:
                *fail = Internal("cannot store an account");
                return std::nullopt;
        }
        Log("auth: account " + a.uid + " created through " + who.providerId);
        *isNew = true;
        return a;
    }

    // Whether `who` is the only way into `a`: no password, no other linked sign-in. (Accounts
    // linked to a development identity by earlier versions, or given a password or a real
    // provider since, are someone's own.)
    bool OnlyWayIn(const Account& a, const IdpIdentity& who) {
        if (!a.passwordHash.empty())
            return false;
        // Provider and subject must both match: a second subject at the same provider is another
        // way in. An account without links passes the loop, but the caller has just found it
        // through a link of `who`.
        for (const Identity& i : store->IdentitiesOf(a.uid)) {
            if (i.provider != who.providerId || i.subject != who.subject)
                return false;
        }
        return true;
    }

    // Turns a provider's ID token into a local sign-in: the post body is a form inside the JSON,
    // idTokens checks the token in it, AccountForIdentity finds or makes the account, and
    // IssueTokens gives it this service's own tokens. requestUri must be present, but its value is
    // not used.
    HttpResponse SignInWithIdp(const json& body) {
        Fields fields(body);
        auto requestUri = fields.String("requestUri");
        auto postBody = fields.String("postBody");
        fields.Bool("returnSecureToken");
        bool returnIdpCredential = fields.Bool("returnIdpCredential");
        if (fields.problem())
            return *fields.problem();
        if (!requestUri || requestUri->empty())
            return ToolkitError("MISSING_REQUEST_URI");
        std::optional<std::map<std::string, std::string>> form;
        if (postBody)
            form = ParseFormBody(*postBody);
        // operator[] on the map adds an empty string for a missing name, so a field left out and a
        // field left empty are treated alike. The nonce is read the same way below and reaches the
        // checker as "" when absent.
        std::string providerId = form ? (*form)["providerId"] : "";
        std::string idToken = form ? (*form)["id_token"] : "";
        if (providerId.empty() || idToken.empty()) {
            return ToolkitError(
                "INVALID_CREDENTIAL_OR_PROVIDER_ID : Invalid IdP response/credential: the post "
                "body needs an id_token and a providerId");
        }
        std::string error;
        std::optional<IdpIdentity> who =
            idTokens->Check(providerId, idToken, (*form)["nonce"], &error);
        if (!who)
            return ToolkitError(error);
        bool isNew = false;
        std::optional<HttpResponse> fail;
        std::optional<Account> a = AccountForIdentity(*who, &isNew, &fail);
        if (!a)
            return fail ? *fail : Internal("cannot find an account");
        // Tested after the account is found, since an existing link leads to disabled accounts
        // too. It comes before RecordLogin, so a refused sign-in leaves the last login time alone.
        if (a->disabled)
            return ToolkitError("USER_DISABLED");
        std::int64_t now = Now();
        store->RecordLogin(a->uid, now);
        auto tokens = IssueTokens(*a);
        if (!tokens)
            return Internal("cannot store a refresh token");
        // A copy, so that the nonce can be taken out before the claims go back to the client as
        // rawUserInfo, which is a string of JSON rather than a nested object.
        json claims = who->claims;
        claims.erase("nonce");
        json answer = {{"kind", "identitytoolkit#VerifyAssertionResponse"},
                       {"federatedId", who->subject},
                       {"providerId", who->providerId},
                       {"localId", a->uid},
                       {"email", a->email},
                       {"emailVerified", a->emailVerified || who->emailVerified},
                       {"rawUserInfo", claims.dump()},
                       {"idToken", tokens->idToken},
                       {"refreshToken", tokens->refreshToken},
                       {"expiresIn", std::to_string(kIdTokenSeconds)}};
        if (a->displayName)
            answer["displayName"] = *a->displayName;
        if (!who->displayName.empty())
            answer["fullName"] = who->displayName;
        if (!who->firstName.empty())
            answer["firstName"] = who->firstName;
        if (!who->lastName.empty())
            answer["lastName"] = who->lastName;
        if (!who->photoUrl.empty())
            answer["photoUrl"] = who->photoUrl;
        if (returnIdpCredential)
            answer["oauthIdToken"] = idToken;
        if (isNew)
            answer["isNewUser"] = true;
        return Ok(answer);
    }

    // The two kinds differ in who may ask: a verification mail needs the account's ID token,
    // whereas a reset mail needs only the address, since someone who forgot the password has no
    // token.
    HttpResponse SendOobCode(const json& body) {
        Fields fields(body);
        auto type = fields.String("requestType");
        if (fields.problem())
            return *fields.problem();
        if (!type || type->empty())
            return ToolkitError("MISSING_REQ_TYPE");
        std::optional<Account> a;
        if (*type == "VERIFY_EMAIL") {
            std::optional<HttpResponse> fail;
            a = AccountFromToken(fields, &fail);
            if (!a)
                return *fail;
            if (auto refused = SendCode(*a, OobKind::VerifyEmail))
                return *refused;
        } else if (*type == "PASSWORD_RESET") {
            auto email = fields.String("email");
            if (fields.problem())
                return *fields.problem();
            if (!email || email->empty())
                return ToolkitError("MISSING_EMAIL");
            if (!ValidEmail(*email))
                return ToolkitError("INVALID_EMAIL");
            a = store->FindByEmail(Lower(*email));
            if (!a)
                return ToolkitError("EMAIL_NOT_FOUND");
            if (a->disabled)
                return ToolkitError("USER_DISABLED");
            if (auto refused = SendCode(*a, OobKind::PasswordReset))
                return *refused;
        } else {
            return ToolkitError("INVALID_REQ_TYPE : " + std::string("Unsupported request type"));
        }
        return Ok(
            {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", a->email}});
    }

    HttpResponse Lookup(const json& body) {
        Fields fields(body);
        std::optional<HttpResponse> fail;
        std::optional<Account> a = AccountFromToken(fields, &fail);
        if (!a)
            return *fail;
        return Ok({{"kind", "identitytoolkit#GetAccountInfoResponse"},
                   {"users", json::array({UserInfo(*a)})}});
    }

    json SetAccountInfoAnswer(const Account& a) const {
        json answer = {{"kind", "identitytoolkit#SetAccountInfoResponse"},
                       {"localId", a.uid},
                       {"email", a.email},
                       {"providerUserInfo", ProviderInfo(a)},
                       {"emailVerified", a.emailVerified}};
        if (a.displayName)
            answer["displayName"] = *a.displayName;
        return answer;
    }

    // The error a failed out-of-band code lookup answers with; nullopt when it succeeded.
    static std::optional<std::string> OobCodeError(AccountStore::Result r) {
        // The sense is that of an error: an engaged result means failure, so callers write `if
        // (auto error = ...)`. Results not listed, such as Failed, become INTERNAL_ERROR, which
        // callers turn into a 500.
        switch (r) {
            case AccountStore::Result::Ok:
                return std::nullopt;
            case AccountStore::Result::Expired:
                return "EXPIRED_OOB_CODE";
            case AccountStore::Result::NotFound:
                return "INVALID_OOB_CODE";
            default:
                return "INTERNAL_ERROR";
        }
    }

    // Applies a verification code. Nullopt on success with `out` set to the account.
    std::optional<std::string> ApplyVerification(const std::string& code, Account* out) {
        OobCode record;
        if (auto error = OobCodeError(store->ApplyVerifyEmail(Sha256(code), Now(), &record)))
            return error;
        // Read after the code has been applied, so the account returned already shows its address
        // as verified.
        std::optional<Account> a = store->FindByUid(record.uid);
        if (!a)
            return "USER_NOT_FOUND";
        *out = *a;
        return std::nullopt;
    }

    HttpResponse Update(const json& body) {
        Fields fields(body);
        auto oobCode = fields.String("oobCode");
        auto displayName = fields.String("displayName");
        auto password = fields.String("password");
        auto email = fields.String("email");
        std::vector<std::string> deleteAttributes = fields.Strings("deleteAttribute");
        bool returnSecureToken = fields.Bool("returnSecureToken");
        if (fields.problem())
            return *fields.problem();

        // A code stands in for the ID token and ends the request here: other fields sent along
        // with it, such as a display name, are ignored.
        if (oobCode) {
            Account a;
            if (auto error = ApplyVerification(*oobCode, &a)) {
                if (*error == "INTERNAL_ERROR")
                    return Internal("cannot apply a code");
                return ToolkitError(*error);
            }
            if (a.disabled)
                return ToolkitError("USER_DISABLED");
            return Ok(SetAccountInfoAnswer(a));
        }

        std::optional<HttpResponse> fail;
        std::optional<Account> a = AccountFromToken(fields, &fail);
        if (!a)
            return *fail;
        // Changing the address would need its own verification round; not offered here.
        if (email)
            return ToolkitError("OPERATION_NOT_ALLOWED");
        if (password && Utf8Length(*password) < kMinPasswordChars)
            return ToolkitError(kWeakPassword);
        if (displayName && Utf16Length(*displayName) > kMaxDisplayNameUnits)
            return ToolkitError(kLongDisplayName);

        // From here on the store is written to. The checks of all fields stand above this point,
        // so a request with a good name and a weak password changes neither.
        bool clearName = false;
        for (const std::string& attribute : deleteAttributes) {
            if (attribute == "DISPLAY_NAME")
                clearName = true;
        }
        if (clearName || displayName) {
            // Staying empty means "remove the name". That happens for deleteAttribute
            // DISPLAY_NAME, which wins over a name sent in the same request, and for an empty
            // displayName.
            std::optional<std::string> name;
            if (!clearName && !displayName->empty())
                name = *displayName;
            if (store->SetDisplayName(a->uid, name) != AccountStore::Result::Ok) {
                return Internal("cannot store a display name");
            }
        }
        if (password) {
            if (store->SetPassword(a->uid, hasher.Hash(*password), Now()) !=
                AccountStore::Result::Ok) {
                return Internal("cannot store a password");
            }
            // Sign-in keys are this prefix followed by the client, so one call lifts the counts of
            // every client for this account. Failures against the old password no longer matter.
            accountThrottle.ForgetKeysStartingWith(AccountKeyPrefix(a->email));
            Log("auth: password of account " + a->uid + " changed, its tokens revoked");
        }
        // The fresh read is needed for more than the answer. SetPassword revokes older refresh
        // tokens by generation, and tokens issued below from the account as read earlier would
        // carry the old generation and be refused at their first refresh.
        std::optional<Account> updated = store->FindByUid(a->uid);
        if (!updated)
            return ToolkitError("USER_NOT_FOUND");
        json answer = SetAccountInfoAnswer(*updated);
        // A password change revokes every token; the caller gets new ones when it asks.
        if (returnSecureToken) {
            auto tokens = IssueTokens(*updated);
            if (!tokens)
                return Internal("cannot store a refresh token");
            answer["idToken"] = tokens->idToken;
            answer["refreshToken"] = tokens->refreshToken;
            answer["expiresIn"] = std::to_string(kIdTokenSeconds);
        }
        return Ok(answer);
    }

    // Checks a new password and applies a reset code. Nullopt on success with `email` set.
    std::optional<std::string> ApplyReset(const std::string& code, const std::string& password,
                                          std::string* email) {
        // One time serves both store calls, so a code that is still valid at the first look does
        // not expire while the password is being hashed.
        std::int64_t now = Now();
        std::string digest = Sha256(code);
        OobCode record;
        // A look that consumes nothing. It lets an unknown code fail before the costly hash, and a
        // weak password leaves the code usable, so the person can try again with the same link.
        if (auto error = OobCodeError(store->PeekOobCode(digest, OobKind::PasswordReset, now, &record)))
            return error;
        std::optional<Account> a = store->FindByUid(record.uid);
        if (!a)
            return "INVALID_OOB_CODE";
        if (a->disabled)
            return "USER_DISABLED";
        if (Utf8Length(password) < kMinPasswordChars)
            return kWeakPassword;
        // Decides again by itself, so when two requests bring the same code past the look above,
        // the one that comes second finds it consumed and fails here.
        if (auto error = OobCodeError(store->ApplyPasswordReset(digest, hasher.Hash(password), now, &record)))
            return error;
        // The reset proves the mailbox: it also lifts the account's sign-in lockouts, from
        // every address.
        accountThrottle.ForgetKeysStartingWith(AccountKeyPrefix(record.email));
        Log("auth: password of account " + record.uid + " reset, its tokens revoked");
        *email = record.email;
        return std::nullopt;
    }

    HttpResponse ResetPassword(const json& body) {
        Fields fields(body);
        auto code = fields.String("oobCode");
        auto password = fields.String("newPassword");
        if (fields.problem())
            return *fields.problem();
        if (!code || code->empty())
            return ToolkitError("MISSING_OOB_CODE");
        std::string email;
        // Without newPassword the call only asks whether a code is good and whose it is, and the
        // code stays valid. An empty newPassword counts as given and ends as a weak password.
        if (!password) {
            OobCode record;
            switch (store->PeekOobCode(Sha256(*code), OobKind::PasswordReset, Now(), &record)) {
                case AccountStore::Result::Ok:
                    email = record.email;
                    break;
                case AccountStore::Result::Expired:
                    return ToolkitError("EXPIRED_OOB_CODE");
                case AccountStore::Result::NotFound:
                    return ToolkitError("INVALID_OOB_CODE");
                default:
                    return Internal("cannot read a code");
            }
        } else if (auto error = ApplyReset(*code, *password, &email)) {
            if (*error == "INTERNAL_ERROR")
                return Internal("cannot reset a password");
            return ToolkitError(*error);
        }
        return Ok({{"kind", "identitytoolkit#ResetPasswordResponse"},
                   {"email", email},
                   {"requestType", "PASSWORD_RESET"}});
    }

    // The account removed is the one the ID token belongs to; the body cannot name another. Tokens
    // already issued fail afterwards, as Check no longer finds the account.
    HttpResponse Delete(const json& body) {
        Fields fields(body);
        std::optional<HttpResponse> fail;
        std::optional<Account> a = AccountFromToken(fields, &fail);
        if (!a)
            return *fail;
        switch (store->Delete(a->uid)) {
            case AccountStore::Result::Ok:
                break;
            case AccountStore::Result::NotFound:
                return ToolkitError("USER_NOT_FOUND");
            default:
                return Internal("cannot delete an account");
        }
        Log("auth: account " + a->uid + " deleted");
        return Ok({{"kind", "identitytoolkit#DeleteAccountResponse"}});
    }

    // Trades a refresh token for a new ID token. Errors that concern the grant use TokenError, the
    // shape this API has, rather than ToolkitError.
    HttpResponse Refresh(const HttpRequest& request) {
        std::string grantType;
        std::string refreshToken;
        std::string contentType = Lower(request.Header("content-type"));
        std::size_t first = request.body.find_first_not_of(" \t\r\n");
        // JSON is recognised by the content type or by a first character of '{' after white space,
        // so a JSON body sent under a form type still works. Everything else is read as a form.
        if (contentType.find("json") != std::string::npos ||
            (first != std::string::npos && request.body[first] == '{')) {
            // With exceptions turned off a parse error gives a discarded value, which is not an
            // object, so one test covers broken JSON as well as arrays and plain values.
            json body = json::parse(request.body, nullptr, false);
            if (!body.is_object())
                return BadPayload("Invalid JSON payload received.");
            Fields fields(body);
            auto g = fields.String("grant_type");
            auto r = fields.String("refresh_token");
            if (fields.problem())
                return *fields.problem();
            grantType = g.value_or("");
            refreshToken = r.value_or("");
        } else {
            auto form = ParseFormBody(request.body);
            if (!form)
                return BadPayload("Invalid form payload received.");
            grantType = (*form)["grant_type"];
            refreshToken = (*form)["refresh_token"];
        }
        if (grantType.empty())
            return TokenError("MISSING_GRANT_TYPE");
        if (grantType != "refresh_token")
            return TokenError("INVALID_GRANT_TYPE");
        if (refreshToken.empty())
            return TokenError("MISSING_REFRESH_TOKEN");
        std::optional<RefreshRecord> record = store->FindRefreshToken(Sha256(refreshToken));
        if (!record)
            return TokenError("INVALID_REFRESH_TOKEN");
        std::optional<Account> a = store->FindByUid(record->uid);
        if (!a)
            return TokenError("USER_NOT_FOUND");
        if (a->disabled)
            return TokenError("USER_DISABLED");
        // A token made at generation 2 works while the account is at 2 and is refused once a
        // password change has raised it to 3. Age plays no part here: without such a change a
        // refresh token goes on working.
        if (record->generation < a->tokenGeneration)
            return TokenError("TOKEN_EXPIRED");
        // Uses the time of the original sign-in, not of this refresh, so auth_time keeps telling
        // how long ago the person really signed in.
        std::string idToken = MakeIdToken(*a, record->createdAt / 1000);
        // The refresh token stays the same, as with the real service.
        return Ok({{"access_token", idToken},
                   {"expires_in", std::to_string(kIdTokenSeconds)},
                   {"token_type", "Bearer"},
                   {"refresh_token", refreshToken},
                   {"id_token", idToken},
                   {"user_id", a->uid},
                   {"project_id", config.projectId}});
    }

    // ---- requests ----

    // Nullopt when the request carries an acceptable key.
    std::optional<HttpResponse> CheckKey(const std::string& key, const std::string& service) const {
        // A key is required even when none is configured, but then any text will do. With one
        // configured it must match, and the comparison does not reveal where it differs.
        if (key.empty())
            return ApiKeyMissing();
        if (!config.apiKey.empty() && !ConstantTimeEquals(key, config.apiKey)) {
            return ApiKeyInvalid(service);
        }
        return std::nullopt;
    }

    // The query wins when both are given; the header is read only if the query has no key or an
    // empty one.
    static std::string KeyOf(const HttpRequest& request) {
        std::string key = request.Query("key");
        return key.empty() ? request.Header("x-goog-api-key") : key;
    }

    // Expects a path that starts with kToolkitPrefix, as Handle has checked; a shorter path would
    // make substr throw.
    HttpResponse Toolkit(const HttpRequest& request) {
        std::string op = request.path.substr(kToolkitPrefix.size());
        static const std::vector<std::string> kOps = {
            "signUp", "signInWithPassword", "sendOobCode", "lookup",
            "update", "resetPassword",      "delete",      "signInWithIdp"};
        // Method and operation are checked before the key, so an unknown operation gives 404 with
        // or without one. This list also guards the end of the function, where whatever is left
        // over is taken for a delete.
        if (request.method != "POST" || std::find(kOps.begin(), kOps.end(), op) == kOps.end()) {
            return NotFound();
        }
        if (auto refused = CheckKey(KeyOf(request), "identitytoolkit.googleapis.com")) {
            return *refused;
        }
        // An empty or blank body counts as {}, so the operation answers with its own error, such
        // as MISSING_EMAIL, instead of a complaint about bad JSON.
        json body = request.body.find_first_not_of(" \t\r\n") == std::string::npos
                        ? json::object()
                        : json::parse(request.body, nullptr, false);
        if (!body.is_object())
            return BadPayload("Invalid JSON payload received.");
        if (op == "signUp")
            return SignUp(body, request.remoteAddress);
        if (op == "signInWithPassword")
            return SignIn(body, request.remoteAddress);
        if (op == "sendOobCode")
            return SendOobCode(body);
        if (op == "lookup")
            return Lookup(body);
        if (op == "update")
            return Update(body);
        if (op == "resetPassword")
            return ResetPassword(body);
        if (op == "signInWithIdp")
            return SignInWithIdp(body);
        // Reached only for "delete", because each other name in kOps has its branch above. A name
        // added to kOps without a branch would end up here and delete the caller's account.
        return Delete(body);
    }

    // Serves people in a browser, so failures come back as pages, not JSON. A GET takes its
    // parameters from the link, a POST from the form that ResetPasswordForm produced, and the code
    // below treats both alike.
    HttpResponse Action(const HttpRequest& request) {
        std::map<std::string, std::string> params;
        if (request.method == "POST") {
            auto form = ParseFormBody(request.body);
            if (!form)
                return MessagePage(400, "Invalid request", "The form could not be read.");
            params = std::move(*form);
        } else if (request.method == "GET") {
            for (const char* name : {"mode", "oobCode", "apiKey"})
                params[name] = request.Query(name);
        } else {
            return MessagePage(405, "Invalid request", "This page only takes GET and POST.");
        }
        // References into the map. They stay valid when later lookups add entries, here and for
        // newPassword below, because std::map does not move its nodes.
        const std::string& mode = params["mode"];
        const std::string& code = params["oobCode"];
        const std::string& key = params["apiKey"];
        // The code is the secret; the key only has to be ours when one is configured. Links
        // mailed before they carried a key work too.
        if (!config.apiKey.empty() && !ConstantTimeEquals(key, config.apiKey)) {
            return MessagePage(400, "Invalid request", "This link is not valid.");
        }
        if (mode == "verifyEmail" && request.method == "GET") {
            Account a;
            // An engaged result is an error, so this branch is the failure. Opening the link
            // consumes the code, and loading the page a second time therefore shows the message
            // that it has been used.
            if (ApplyVerification(code, &a)) {
                return MessagePage(400, "Try verifying your email again",
                                   "Your request to verify your email has expired or the link "
                                   "has already been used.");
            }
            return MessagePage(200, "Your email has been verified",
                               "You can now sign in with your new account.");
        }
        if (mode == "resetPassword") {
            const char* usedTitle = "Try resetting your password again";
            const char* usedText =
                "Your request to reset your password has expired or the link has already been "
                "used.";
            if (request.method == "GET") {
                OobCode record;
                // Only looks at the code: opening or reloading the form must not use it up, as the
                // POST that follows needs it.
                if (store->PeekOobCode(Sha256(code), OobKind::PasswordReset, Now(), &record) !=
                    AccountStore::Result::Ok) {
                    return MessagePage(400, usedTitle, usedText);
                }
                return ResetPasswordForm(record.email, code, key, "");
            }
            std::string email;
            std::optional<std::string> error = ApplyReset(code, params["newPassword"], &email);
            if (!error) {
                return MessagePage(200, "Password changed",
                                   "You can now sign in with your new password.");
            }
            if (*error == kWeakPassword) {
                OobCode record;
                // The weak password was refused before the code was consumed, so the code can be
                // read again. This gives the form its address, since ApplyReset sets `email` only
                // on success.
                store->PeekOobCode(Sha256(code), OobKind::PasswordReset, Now(), &record);
                return ResetPasswordForm(record.email, code, key,
                                         "Password should be at least 6 characters.");
            }
            if (*error == "USER_DISABLED") {
                return MessagePage(400, "Account disabled", "This account has been disabled.");
            }
            if (*error == "INTERNAL_ERROR") {
                return MessagePage(500, "Something went wrong", "Please try again later.");
            }
            return MessagePage(400, usedTitle, usedText);
        }
        return MessagePage(400, "Invalid request", "This link is not valid.");
    }

    // The Toolkit route matches by prefix because the operation is part of the path; the other two
    // must match exactly.
    HttpResponse Handle(const HttpRequest& request) {
        if (request.path.rfind(kToolkitPrefix, 0) == 0)
            return Toolkit(request);
        if (request.path == kTokenPath) {
            if (request.method != "POST")
                return NotFound();
            if (auto refused = CheckKey(KeyOf(request), "securetoken.googleapis.com")) {
                return *refused;
            }
            return Refresh(request);
        }
        if (request.path == kActionPath)
            return Action(request);
        return NotFound();
    }
};

AuthService::AuthService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AuthService::~AuthService() = default;

// Wider than the routes in Handle: it takes everything under the three prefixes, so an unknown
// call below them gets this service's 404 and is not passed on to another handler.
bool AuthService::Claims(const HttpRequest& request) const {
    const std::string& path = request.path;
    return path.rfind("/identitytoolkit.googleapis.com/", 0) == 0 ||
           path.rfind("/securetoken.googleapis.com/", 0) == 0 || path.rfind("/__/auth/", 0) == 0;
}

HttpResponse AuthService::Handle(const HttpRequest& request) {
    return impl_->Handle(request);
}

// Gives a refusal decided elsewhere the same error shape as the Toolkit calls, so clients can read
// it like any other error of this service. The request itself plays no part.
std::optional<HttpResponse> AuthService::Refusal(const HttpRequest&, int status,
                                                 const std::string& reason) const {
    return ToolkitError(reason, status);
}

// The same check the operations use, offered to the rest of the backend: it returns the claims, or
// nullopt with one of four fixed words in `error`. A caller that does not want the reason may pass
// null.
std::optional<json> AuthService::Verify(const std::string& idToken, std::string* error) const {
    std::string reason;
    auto checked = impl_->Check(idToken, &reason);
    if (!checked) {
        if (error)
            *error = reason == "INVALID_ID_TOKEN" || reason == "TOKEN_EXPIRED" ||
                             reason == "USER_NOT_FOUND" || reason == "USER_DISABLED"
                         ? reason
                         : "INVALID_ID_TOKEN";
        return std::nullopt;
    }
    return checked->claims;
}

// False covers an unknown uid as well as a failed write. Check asks for the account's state each
// time, so disabling an account also stops the ID tokens it already holds.
bool AuthService::SetAccountDisabled(const std::string& uid, bool disabled) {
    return impl_->store->SetDisabled(uid, disabled) == AccountStore::Result::Ok;
}

std::unique_ptr<AuthService> MakeAuthService(const AuthConfig& config, std::string* error) {
    std::string scratch;
    // Lets the steps below write an error without testing the pointer, and gives the store and the
    // signer a valid place for theirs.
    if (!error)
        error = &scratch;
    if (config.dataDir.empty()) {
        *error = "no data directory given";
        return nullptr;
    }
    std::error_code ec;
    // Has to come first: the database, the signing key and the outbox all live below this
    // directory. An existing directory is no error.
    std::filesystem::create_directories(config.dataDir, ec);
    if (ec) {
        *error = "cannot create " + config.dataDir.string() + ": " + ec.message();
        return nullptr;
    }
    auto impl = std::make_unique<AuthService::Impl>(config);
    impl->store = AccountStore::Open(config.dataDir / "auth.sqlite", error);
    if (!impl->store)
        return nullptr;
    // Loaded from the data directory so that ID tokens issued before a restart still verify after
    // it. A new key would make Parse refuse them all.
    impl->signer = TokenSigner::LoadOrCreate(config.dataDir / kSigningKeyFile, error);
    if (!impl->signer)
        return nullptr;
    IdTokenChecker::Options checks;
    checks.refetchAfterMs = config.jwksRefetchAfterMs;
    checks.clock = config.clock;
    // The callback holds a plain pointer to the Impl. Moving the unique_ptr at the end does not
    // move the object, so the pointer stays good, and as a member the checker is destroyed before
    // the config that Log reads.
    AuthService::Impl* raw = impl.get();
    checks.log = [raw](const std::string& line) { raw->Log(line); };
    impl->idTokens = std::make_unique<IdTokenChecker>(config.identityProviders, checks);
    for (const auto& p : config.identityProviders)
        impl->Log("auth: " + p.providerId + " sign-in trusts " + p.issuer);
    if (config.signUpsPerMinute > 0) {
        impl->Log("auth: at most " + std::to_string(config.signUpsPerMinute) +
                  " sign-ups per client address and minute");
    }
    if (config.smtp) {
        impl->mailer = MakeSmtpMailer(*config.smtp);
        // Only scheme and host: a URL may carry credentials.
        std::string shown = config.smtp->url;
        std::size_t scheme = shown.find("://");
        std::size_t at = shown.rfind('@');
        if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
            shown.erase(scheme + 3, at + 1 - (scheme + 3));
        }
        impl->Log("auth: mails go through the relay " + shown);
    } else {
        // Without a relay, mails go to a directory beside the database, so the links in them can
        // be used where no mail server is at hand.
        impl->mailer = MakeOutboxMailer(config.dataDir / "outbox");
        impl->Log("auth: mails go to " + (config.dataDir / "outbox").string());
    }
    return std::make_unique<AuthService>(std::move(impl));
}

}  // namespace vh::backend
