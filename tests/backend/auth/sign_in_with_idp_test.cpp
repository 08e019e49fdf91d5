// signInWithIdp over HTTP against a backend that trusts two outside providers whose keys a
// loopback server publishes: good tokens sign in (and make the account once), and every kind of
// bad token is refused with Identity Toolkit's error text.

#include <gtest/gtest.h>

#include "backend/auth/auth_crypto.h"
#include "backend/auth/id_token_checker.h"
#include "backend/backend_test_support.h"
#include "idp_test_tokens.h"
#include "scripted_http_server.h"

namespace vh::backend::testing {
namespace {

using vh::test::IdTokenClaims;
using vh::test::Jwks;
using vh::test::NowSeconds;
using vh::test::ScriptedHttpServer;
using vh::test::TestIdpKey;

const char* kGoogleIssuer = "https://accounts.example.test";
const char* kGoogleClient = "desktop-client.example";
const char* kAppleIssuer = "https://appleid.example.test";
const char* kAppleClient = "org.varnhold.game";
// A provider whose people type their addresses, as the development provider's do.
const char* kTypedIssuer = "https://typed.example.test";

// Keys are slow to make: one set for the whole program.
const TestIdpKey& KeyA() {
    static TestIdpKey key("key-a");
    return key;
}
const TestIdpKey& KeyB() {
    static TestIdpKey key("key-b");
    return key;
}

std::string Published(const json& jwks) {
    return ScriptedHttpServer::Answer(200, "application/json", jwks.dump());
}

auth::TrustedIdentityProvider Trusted(const char* provider, const char* issuer, const char* client,
                                      const std::string& jwksUrl) {
    auth::TrustedIdentityProvider p;
    p.providerId = provider;
    p.issuer = issuer;
    p.audiences = {client};
    p.jwksUrl = jwksUrl;
    p.requireNonce = std::string(provider) == "apple.com";
    return p;
}

std::string Head(const std::string& message) {
    return message.substr(0, message.find(" : "));
}

class SignInWithIdpTest : public BackendFixture {
  protected:
    void SetUp() override {
        BackendFixture::SetUp();
        keys_.Set("/jwks", {Published(Jwks({&KeyA()})), false});
        StartBackend();
    }
    void Configure(BackendConfig& config) override {
        config.devIdentityProvider = false;
        config.identityProviders = {
            Trusted("google.com", kGoogleIssuer, kGoogleClient, keys_.baseUrl() + "/jwks"),
            Trusted("apple.com", kAppleIssuer, kAppleClient, keys_.baseUrl() + "/jwks"),
            Trusted("google.com", kTypedIssuer, kGoogleClient, keys_.baseUrl() + "/jwks")};
        config.identityProviders.back().development = true;
    }
    Reply SignIn(const std::string& provider, const std::string& token,
                 const std::string& nonce = "") {
        std::string post = "id_token=" + Client::Escape(token) + "&providerId=" + provider;
        if (!nonce.empty())
            post += "&nonce=" + Client::Escape(nonce);
        json body = {{"postBody", post}, {"requestUri", "http://localhost"}, {"returnSecureToken", true}};
        return client().Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=k",
                             body.dump());
    }
    static json Google(const std::string& sub = "g-1", const std::string& email = "ada@example.com") {
        return IdTokenClaims(kGoogleIssuer, kGoogleClient, sub, email);
    }
    static json Apple(const std::string& rawNonce) {
        json c = IdTokenClaims(kAppleIssuer, kAppleClient, "apple-1", "relay@privaterelay.example");
        c["email_verified"] = "true";  // Apple writes it as text
        c["nonce"] = auth::Sha256Hex(rawNonce);
        return c;
    }
    ScriptedHttpServer keys_;
};

TEST_F(SignInWithIdpTest, AGoodGoogleTokenMakesTheAccountOnceAndSignsItIn) {
    Reply first = SignIn("google.com", KeyA().Sign(Google()));
    ASSERT_EQ(first.status, 200) << first.body;
    json a = first.Json();
    EXPECT_EQ(a["kind"], "identitytoolkit#VerifyAssertionResponse");
    EXPECT_EQ(a["providerId"], "google.com");
    EXPECT_EQ(a["federatedId"], "g-1");
    EXPECT_EQ(a["email"], "ada@example.com");
    EXPECT_EQ(a["emailVerified"], true);
    EXPECT_EQ(a["displayName"], "Ada Tester");
    EXPECT_EQ(a["isNewUser"], true);
    EXPECT_FALSE(a["idToken"].get<std::string>().empty());
    EXPECT_FALSE(a["refreshToken"].get<std::string>().empty());
    EXPECT_FALSE(a.contains("oauthIdToken"));

    Reply again = SignIn("google.com", KeyA().Sign(Google()));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.Json()["localId"], a["localId"]);
    EXPECT_FALSE(again.Json().contains("isNewUser"));

    // The account knows the provider and holds no password.
    Reply lookup = client().Post("/identitytoolkit.googleapis.com/v1/accounts:lookup?key=k",
                                 json{{"idToken", a["idToken"]}}.dump());
    ASSERT_EQ(lookup.status, 200) << lookup.body;
    json providers = lookup.Json()["users"][0]["providerUserInfo"];
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0]["providerId"], "google.com");
    Reply password = client().Post(
        "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k",
        json{{"email", "ada@example.com"}, {"password", ""}, {"returnSecureToken", true}}.dump());
    EXPECT_EQ(password.status, 400);
}

TEST_F(SignInWithIdpTest, AppleNeedsTheRawNonceOfTheHashInItsTokenAndTakesItOnce) {
    std::string raw = "0123456789ABCDEFabcdef-._xyzXYZ0";
    std::string token = KeyA().Sign(Apple(raw));
    Reply missing = SignIn("apple.com", token);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.Json()["error"]["message"], "MISSING_OR_INVALID_NONCE : Nonce is missing in the request.");
    Reply wrong = SignIn("apple.com", token, raw + "x");
    EXPECT_EQ(Head(wrong.Json()["error"]["message"]), "MISSING_OR_INVALID_NONCE");
    Reply good = SignIn("apple.com", token, raw);
    ASSERT_EQ(good.status, 200) << good.body;
    EXPECT_EQ(good.Json()["emailVerified"], true);
    Reply replayed = SignIn("apple.com", token, raw);
    EXPECT_EQ(replayed.status, 400);
    EXPECT_EQ(replayed.Json()["error"]["message"],
              "MISSING_OR_INVALID_NONCE : Duplicate credential received. Please try again with a "
              "new credential.");
    // A token without a nonce claim cannot be used with any nonce.
    json bare = Apple("n");
    bare.erase("nonce");
    EXPECT_EQ(Head(SignIn("apple.com", KeyA().Sign(bare), "n").Json()["error"]["message"]),
              "MISSING_OR_INVALID_NONCE");
}

TEST_F(SignInWithIdpTest, BadTokensAreRefusedWithTheToolkitsErrorTexts) {
    using auth::Base64UrlEncode;
    std::int64_t now = NowSeconds();
    json good = Google();
    std::string goodToken = KeyA().Sign(good);
    std::string forged = goodToken;
    {
        // The payload changed after signing: another subject.
        json other = good;
        other["sub"] = "someone-else";
        size_t a = forged.find('.'), b = forged.rfind('.');
        forged = forged.substr(0, a + 1) + Base64UrlEncode(other.dump()) + forged.substr(b);
    }
    auto with = [&](const char* key, json value) {
        json c = good;
        c[key] = std::move(value);
        return KeyA().Sign(c);
    };
    json noSub = good;
    noSub.erase("sub");
    std::string header = json{{"alg", "RS256"}, {"kid", "key-a"}}.dump();
    std::string payload = good.dump();
    struct Case {
        const char* what;
        std::string provider;
        std::string token;
        std::string error;  // the message before " : "
    };
    std::vector<Case> cases = {
        {"forged payload", "google.com", forged, "INVALID_IDP_RESPONSE"},
        {"signed with an unpublished key under a published kid", "google.com",
         KeyB().Sign(good, "key-a"), "INVALID_IDP_RESPONSE"},
        {"signed with an unpublished key", "google.com", KeyB().Sign(good), "INVALID_IDP_RESPONSE"},
        {"expired", "google.com", with("exp", now - 600), "INVALID_IDP_RESPONSE"},
        {"issued in the future", "google.com", with("iat", now + 3600), "INVALID_IDP_RESPONSE"},
        {"not yet valid", "google.com", with("nbf", now + 3600), "INVALID_IDP_RESPONSE"},
        {"expiry as text", "google.com", with("exp", std::to_string(now + 600)), "INVALID_IDP_RESPONSE"},
        {"another audience", "google.com", with("aud", "someone-elses-client"), "INVALID_IDP_RESPONSE"},
        {"no audience", "google.com", with("aud", nullptr), "INVALID_IDP_RESPONSE"},
        {"untrusted issuer", "google.com", with("iss", "https://evil.example"), "INVALID_IDP_RESPONSE"},
        {"Apple's issuer for google.com", "google.com", with("iss", kAppleIssuer), "INVALID_IDP_RESPONSE"},
        {"no subject", "google.com", KeyA().Sign(noSub), "INVALID_IDP_RESPONSE"},
        {"no e-mail", "google.com", with("email", nullptr), "INVALID_IDP_RESPONSE"},
        {"alg none", "google.com",
         Base64UrlEncode(json{{"alg", "none"}}.dump()) + "." + Base64UrlEncode(payload) + ".",
         "INVALID_IDP_RESPONSE"},
        {"HS256 keyed with the public key", "google.com", KeyA().SignHs256WithPublicKey(good),
         "INVALID_IDP_RESPONSE"},
        {"header not JSON", "google.com", KeyA().SignRaw("{alg:RS256", payload), "INVALID_IDP_RESPONSE"},
        {"payload not JSON", "google.com", KeyA().SignRaw(header, "[1,2"), "INVALID_IDP_RESPONSE"},
        {"payload not an object", "google.com", KeyA().SignRaw(header, "\"text\""), "INVALID_IDP_RESPONSE"},
        {"not base64url", "google.com", "e30.e30.!!!", "INVALID_IDP_RESPONSE"},
        {"padded base64", "google.com", goodToken + "==", "INVALID_IDP_RESPONSE"},
        {"two parts", "google.com", goodToken.substr(0, goodToken.rfind('.')), "INVALID_IDP_RESPONSE"},
        {"four parts", "google.com", goodToken + ".e30", "INVALID_IDP_RESPONSE"},
        {"huge", "google.com", std::string(20000, 'a') + ".e30.e30", "INVALID_IDP_RESPONSE"},
        {"Apple token without nonce", "apple.com", KeyA().Sign(Apple("raw")), "MISSING_OR_INVALID_NONCE"},
        {"provider nobody trusts", "facebook.com", goodToken, "OPERATION_NOT_ALLOWED"},
        {"no token", "google.com", "", "INVALID_CREDENTIAL_OR_PROVIDER_ID"},
    };
    for (const Case& c : cases) {
        Reply r = SignIn(c.provider, c.token);
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
        json body = r.Json();
        ASSERT_TRUE(body.is_object() && body["error"].is_object()) << c.what << ": " << r.body;
        std::string message = body["error"]["message"];
        EXPECT_EQ(Head(message), c.error) << c.what << ": " << message;
        EXPECT_EQ(body["error"]["errors"][0]["message"], message) << c.what;
        EXPECT_EQ(r.body.find("idToken"), std::string::npos) << c.what;
        // Nothing of the token comes back.
        if (c.token.size() > 40) {
            EXPECT_EQ(r.body.find(c.token.substr(c.token.size() - 40)), std::string::npos) << c.what;
        }
    }
    // None of them made an account: the good token's person is new still.
    EXPECT_EQ(SignIn("google.com", goodToken).Json()["isNewUser"], true);
}

TEST_F(SignInWithIdpTest, RequestsWithoutTheToolkitsFieldsAreRefused) {
    const char* path = "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=k";
    EXPECT_EQ(client().Post(path, json{{"postBody", "id_token=x&providerId=google.com"}}.dump())
                  .Json()["error"]["message"],
              "MISSING_REQUEST_URI");
    EXPECT_EQ(client().Post(path, json{{"requestUri", "http://localhost"}, {"postBody", 7}}.dump())
                  .Json()["error"]["status"],
              "INVALID_ARGUMENT");
    EXPECT_EQ(Head(client()
                       .Post(path, json{{"requestUri", "http://localhost"}, {"postBody", "%zz"}}.dump())
                       .Json()["error"]["message"]),
              "INVALID_CREDENTIAL_OR_PROVIDER_ID");
}

TEST_F(SignInWithIdpTest, AnAddressBothSidesVouchForLinksAnUnprovenOneIsRefused) {
    const char* signUp = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k";
    Reply made = client().Post(signUp, json{{"email", "bob@example.com"}, {"password", "secret-1"}}.dump());
    ASSERT_EQ(made.status, 200) << made.body;
    // The password account never proved the address: no one else's Google account takes it.
    Reply refused = SignIn("google.com", KeyA().Sign(Google("g-bob", "bob@example.com")));
    EXPECT_EQ(refused.Json()["error"]["message"], "EMAIL_EXISTS");
    json unverified = Google("g-carol", "carol@example.com");
    unverified["email_verified"] = false;
    Reply carol = SignIn("google.com", KeyA().Sign(unverified));
    ASSERT_EQ(carol.status, 200) << carol.body;
    EXPECT_EQ(carol.Json()["emailVerified"], false);
}

TEST_F(SignInWithIdpTest, ATypedAddressIsUnprovenWhateverItsTokenSaysAndLinksNothing) {
    Reply ada = SignIn("google.com", KeyA().Sign(Google("g-ada", "ada@example.com")));
    ASSERT_EQ(ada.status, 200) << ada.body;
    ASSERT_EQ(ada.Json()["emailVerified"], true);

    // The token claims a proven address, yet it is only typed: Ada's account is not handed over.
    json typed = IdTokenClaims(kTypedIssuer, kGoogleClient, "dev-ada", "ada@example.com");
    typed["email_verified"] = true;
    Reply refused = SignIn("google.com", KeyA().Sign(typed));
    EXPECT_EQ(refused.Json()["error"]["message"], "EMAIL_EXISTS") << refused.body;
    Reply lookup = client().Post("/identitytoolkit.googleapis.com/v1/accounts:lookup?key=k",
                                 json{{"idToken", ada.Json()["idToken"]}}.dump());
    EXPECT_EQ(lookup.Json()["users"][0]["providerUserInfo"].size(), 1u) << lookup.body;
    Reply again = SignIn("google.com", KeyA().Sign(Google("g-ada", "ada@example.com")));
    EXPECT_EQ(again.Json()["localId"], ada.Json()["localId"]) << again.body;

    // A new address makes an account whose address stays unproven.
    json fresh = IdTokenClaims(kTypedIssuer, kGoogleClient, "dev-eve", "eve@example.com");
    fresh["email_verified"] = true;
    Reply eve = SignIn("google.com", KeyA().Sign(fresh));
    ASSERT_EQ(eve.status, 200) << eve.body;
    EXPECT_EQ(eve.Json()["emailVerified"], false);
    EXPECT_EQ(eve.Json()["isNewUser"], true);
}

// The checker itself, on a hand-driven clock: keys are fetched over HTTP once, kept, and fetched
// again when a token names a key id that is not known, but not more often than allowed.
TEST(IdTokenCheckerTest, FetchesKeysOverHttpKeepsThemAndRefetchesOnAnUnknownKeyId) {
    ScriptedHttpServer server;
    server.Set("/jwks", {Published(Jwks({&KeyA()})), false});
    std::int64_t nowMs = NowSeconds() * 1000;
    auth::IdTokenChecker::Options options;
    options.clock = [&] { return nowMs; };
    options.refetchAfterMs = 5000;
    auth::IdTokenChecker checker(
        {Trusted("google.com", kGoogleIssuer, kGoogleClient, server.baseUrl() + "/jwks")}, options);
    json claims = IdTokenClaims(kGoogleIssuer, kGoogleClient, "s", "s@example.com");
    std::string error;
    ASSERT_TRUE(checker.Check("google.com", KeyA().Sign(claims), "", &error)) << error;
    ASSERT_TRUE(checker.Check("google.com", KeyA().Sign(claims), "", &error)) << error;
    EXPECT_EQ(server.requests(), 1);

    // The provider starts signing with a new key.
    server.Set("/jwks", {Published(Jwks({&KeyA(), &KeyB()})), false});
    nowMs += 1000;
    EXPECT_FALSE(checker.Check("google.com", KeyB().Sign(claims), "", &error));
    EXPECT_EQ(server.requests(), 1) << "refetched sooner than allowed";
    nowMs += 5000;
    EXPECT_TRUE(checker.Check("google.com", KeyB().Sign(claims), "", &error)) << error;
    EXPECT_EQ(server.requests(), 2);

    // A provider whose keys cannot be had refuses every token, with a reason.
    auth::IdTokenChecker down(
        {Trusted("google.com", kGoogleIssuer, kGoogleClient, "http://127.0.0.1:9/jwks")}, options);
    EXPECT_FALSE(down.Check("google.com", KeyA().Sign(claims), "", &error));
    EXPECT_EQ(Head(error), "INVALID_IDP_RESPONSE");
}

}  // namespace
}  // namespace vh::backend::testing
