// The development identity provider over HTTP: what it refuses (redirects off this machine,
// requests without PKCE, wrong verifiers, reused codes), that its page echoes nothing
// unescaped, that a typed address opens no account but the ones it made, and where it is on;
// its good path is the game's Google sign-in test.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>

#include "backend/auth/auth_crypto.h"
#include "backend/auth/dev_identity_provider.h"
#include "backend/backend_test_support.h"
#include "backend/server_log.h"

namespace vh::backend::testing {
namespace {

class DevIdentityProviderTest : public BackendFixture {
  protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
        issuer_ = backend_->devIdentityIssuer();
        ASSERT_EQ(issuer_, backend_->baseUrl() + "/__/devidp");
    }
    std::string Query(const std::string& redirect, const std::string& challenge,
                      const std::string& state = "st") {
        return "response_type=code&client_id=varnhold-desktop&redirect_uri=" +
               Client::Escape(redirect) + "&state=" + Client::Escape(state) +
               "&code_challenge=" + challenge + "&code_challenge_method=S256";
    }
    // A code for `verifier`'s challenge, from the page's form filled in with `email`.
    std::string Code(const std::string& verifier, const std::string& redirect,
                     const std::string& email = "tess@example.com") {
        std::string challenge = auth::Base64UrlEncode(auth::Sha256(verifier));
        Reply r = client().Post("/__/devidp/authorize",
                                Query(redirect, challenge) + "&name=Tess&email=" +
                                    Client::Escape(email) + "&action=allow",
                                {"Content-Type: application/x-www-form-urlencoded"});
        EXPECT_EQ(r.status, 302) << r.body;
        std::smatch m;
        std::string location = r.Header("location");
        EXPECT_TRUE(std::regex_search(location, m, std::regex("[?&]code=([^&]+)"))) << location;
        return m[1].str();
    }
    Reply Token(const std::string& code, const std::string& verifier, const std::string& redirect) {
        return client().Post("/__/devidp/token",
                             "grant_type=authorization_code&client_id=varnhold-desktop&code=" +
                                 code + "&code_verifier=" + verifier +
                                 "&redirect_uri=" + Client::Escape(redirect),
                             {"Content-Type: application/x-www-form-urlencoded"});
    }
    Reply Op(const std::string& op, const json& body) {
        return client().Post("/identitytoolkit.googleapis.com/v1/accounts:" + op + "?key=k",
                             body.dump());
    }
    // The provider's ID token for whoever types `email`.
    std::string DevToken(const std::string& email) {
        Reply r = Token(Code(verifier_, redirect_, email), verifier_, redirect_);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Json().value("id_token", "");
    }
    Reply SignInWithIdp(const std::string& idToken) {
        return Op("signInWithIdp", {{"postBody", "id_token=" + idToken + "&providerId=google.com"},
                                    {"requestUri", "http://localhost"},
                                    {"returnSecureToken", true}});
    }
    static json Payload(const std::string& jwt) {
        size_t a = jwt.find('.'), b = jwt.find('.', a + 1);
        auto text = auth::Base64UrlDecode(jwt.substr(a + 1, b - a - 1));
        return text ? json::parse(*text, nullptr, false) : json();
    }
    // Opens the link of the newest mail in the outbox, as the owner's browser would.
    void OpenNewestMailLink() {
        std::vector<std::filesystem::path> mails;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "data" / "outbox"))
            mails.push_back(entry.path());
        ASSERT_FALSE(mails.empty());
        std::sort(mails.begin(), mails.end());
        std::string text = vh::test::ReadAll(mails.back());
        size_t at = text.find("/__/auth/action?");
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_EQ(client().Get(text.substr(at, text.find("\r\n", at) - at)).status, 200);
    }
    std::string issuer_;
    const std::string verifier_ = std::string(43, 'v');
    const std::string redirect_ = "http://127.0.0.1:5555/signin";
};

TEST_F(DevIdentityProviderTest, DiscoveryNamesItsEndpointsAndKeys) {
    Reply r = client().Get("/__/devidp/.well-known/openid-configuration");
    ASSERT_EQ(r.status, 200);
    json doc = r.Json();
    EXPECT_EQ(doc["issuer"], issuer_);
    EXPECT_EQ(doc["token_endpoint"], issuer_ + "/token");
    EXPECT_EQ(doc["code_challenge_methods_supported"], json::array({"S256"}));
    json keys = client().Get("/__/devidp/jwks").Json();
    ASSERT_EQ(keys["keys"].size(), 1u);
    EXPECT_EQ(keys["keys"][0]["alg"], "RS256");
    EXPECT_FALSE(keys["keys"][0].contains("d")) << "only the public half is published";
}

TEST_F(DevIdentityProviderTest, RefusesRedirectsOffThisMachineAndRequestsWithoutPkce) {
    std::string challenge = auth::Base64UrlEncode(auth::Sha256(verifier_));
    for (std::string redirect :
         {"https://evil.example/cb", "http://evil.example:80/cb", "http://127.0.0.1/cb",
          "http://127.0.0.1.evil.example:80/", "http://user@127.0.0.1:80/", "javascript:alert(1)",
          "http://127.0.0.1:99999/", "http://127.0.0.1:80/#x"}) {
        Reply page = client().Get("/__/devidp/authorize?" + Query(redirect, challenge));
        EXPECT_EQ(page.status, 400) << redirect;
        Reply post = client().Post("/__/devidp/authorize", Query(redirect, challenge) + "&action=allow",
                                   {"Content-Type: application/x-www-form-urlencoded"});
        EXPECT_EQ(post.status, 400) << redirect;
        EXPECT_EQ(post.Header("location"), "") << redirect;
    }
    EXPECT_EQ(client().Get("/__/devidp/authorize?" + Query(redirect_, "")).status, 400);
    std::string plain = Query(redirect_, challenge);
    plain.replace(plain.find("S256"), 4, "plain");
    EXPECT_EQ(client().Get("/__/devidp/authorize?" + plain).status, 400);
}

TEST_F(DevIdentityProviderTest, ThePageEscapesWhatItEchoes) {
    std::string challenge = auth::Base64UrlEncode(auth::Sha256(verifier_));
    Reply page = client().Get("/__/devidp/authorize?" +
                              Query(redirect_, challenge, "\"><script>alert(1)</script>"));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    EXPECT_NE(page.body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(DevIdentityProviderTest, ACodeIsUsedOnceWithItsVerifierAndRedirect) {
    std::string code = Code(verifier_, redirect_);
    Reply wrongVerifier = Token(code, std::string(43, 'w'), redirect_);
    EXPECT_EQ(wrongVerifier.status, 400);
    EXPECT_EQ(wrongVerifier.Json()["error"], "invalid_grant");
    // The failed try used the code up.
    EXPECT_EQ(Token(code, verifier_, redirect_).Json()["error"], "invalid_grant");

    code = Code(verifier_, redirect_);
    EXPECT_EQ(Token(code, verifier_, "http://127.0.0.1:5556/signin").Json()["error"], "invalid_grant");

    code = Code(verifier_, redirect_);
    Reply good = Token(code, verifier_, redirect_);
    ASSERT_EQ(good.status, 200) << good.body;
    EXPECT_EQ(good.Header("cache-control"), "no-store");
    std::string idToken = good.Json()["id_token"];
    EXPECT_FALSE(idToken.empty());
    EXPECT_EQ(Token(code, verifier_, redirect_).Json()["error"], "invalid_grant");
    EXPECT_EQ(Token("", verifier_, redirect_).Json()["error"], "invalid_grant");

    // The backend trusts its own provider: the token signs in.
    json body = {{"postBody", "id_token=" + idToken + "&providerId=google.com"},
                 {"requestUri", "http://localhost"},
                 {"returnSecureToken", true}};
    Reply signIn =
        client().Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=k", body.dump());
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    EXPECT_EQ(signIn.Json()["email"], "tess@example.com");
    EXPECT_EQ(signIn.Json()["displayName"], "Tess");
}

TEST_F(DevIdentityProviderTest, ATypedAddressNeverOpensAnAccountThatHasAPassword) {
    // The owner's account, with a password and the address proven by mail.
    Reply owner = Op("signUp", {{"email", "tess@example.com"}, {"password", "tess-password"},
                                {"displayName", "The Real Tess"}, {"returnSecureToken", true}});
    ASSERT_EQ(owner.status, 200) << owner.body;
    std::string ownerToken = owner.Json()["idToken"];
    ASSERT_EQ(Op("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", ownerToken}}).status,
              200);
    OpenNewestMailLink();
    ASSERT_EQ(Op("lookup", {{"idToken", ownerToken}}).Json()["users"][0]["emailVerified"], true);

    // Someone types her address into the development sign-in, in any spelling.
    for (const char* typed : {"tess@example.com", "TESS@Example.com"}) {
        Reply taken = SignInWithIdp(DevToken(typed));
        EXPECT_EQ(taken.status, 400) << typed;
        EXPECT_EQ(taken.Json()["error"]["message"], "EMAIL_EXISTS") << typed;
        EXPECT_EQ(taken.body.find("idToken"), std::string::npos) << typed;
    }

    // Her account is as it was: no provider linked, still verified, her name, her password.
    json user = Op("lookup", {{"idToken", ownerToken}}).Json()["users"][0];
    ASSERT_EQ(user["providerUserInfo"].size(), 1u) << user.dump();
    EXPECT_EQ(user["providerUserInfo"][0]["providerId"], "password");
    EXPECT_EQ(user["emailVerified"], true);
    EXPECT_EQ(user["displayName"], "The Real Tess");
    Reply password = Op("signInWithPassword", {{"email", "tess@example.com"},
                                               {"password", "tess-password"},
                                               {"returnSecureToken", true}});
    ASSERT_EQ(password.status, 200) << password.body;
    EXPECT_EQ(password.Json()["localId"], owner.Json()["localId"]);
}

TEST_F(DevIdentityProviderTest, ItsIdentitiesAreUnverifiedAndOpenOnlyTheAccountsItMade) {
    std::string token = DevToken("dev@example.com");
    json claims = Payload(token);
    ASSERT_TRUE(claims["email_verified"].is_boolean()) << claims.dump();
    EXPECT_EQ(claims["email_verified"], false);

    Reply first = SignInWithIdp(token);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.Json()["isNewUser"], true);
    EXPECT_EQ(first.Json()["emailVerified"], false);
    json session = Payload(first.Json()["idToken"]);
    ASSERT_TRUE(session["email_verified"].is_boolean()) << session.dump();
    EXPECT_EQ(session["email_verified"], false);
    Reply again = SignInWithIdp(DevToken("dev@example.com"));
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.Json()["localId"], first.Json()["localId"]);

    // Once the account has a password it is somebody's own: the typed address opens it no more.
    Reply update = Op("update", {{"idToken", first.Json()["idToken"]}, {"password", "now-mine-1"}});
    ASSERT_EQ(update.status, 200) << update.body;
    Reply refused = SignInWithIdp(DevToken("dev@example.com"));
    EXPECT_EQ(refused.Json()["error"]["message"], "EMAIL_EXISTS") << refused.body;
    EXPECT_EQ(Op("signInWithPassword", {{"email", "dev@example.com"}, {"password", "now-mine-1"}})
                  .Json()["localId"],
              first.Json()["localId"]);
}

TEST(DevIdentityProviderDefaultTest, OnOnlyWhereThisMachineAloneReachesTheServer) {
    struct Case {
        const char* host;
        const char* publicUrl;
        bool onlyThisMachine;
    };
    const Case cases[] = {
        {"127.0.0.1", "", true},
        {"127.0.0.2", "", true},
        {"localhost", "", true},
        {"::1", "", true},
        {"::ffff:127.0.0.1", "", true},
        {"127.0.0.1", "http://127.0.0.1:9000", true},
        {"127.0.0.1", "HTTP://LocalHost:9000/", true},
        {"::1", "https://[::1]:8443/game", true},
        {"127.0.0.1", "http://user@127.0.0.1:9000", true},
        // A reverse proxy or tunnel brings the world to a loopback listener.
        {"127.0.0.1", "https://levels.example.org", false},
        {"127.0.0.1", "http://192.168.1.20:9000", false},
        {"localhost", "https://levels.example.org:8443/", false},
        // Names that only look like loopback.
        {"127.0.0.1", "http://127.0.0.1.evil.example:9000", false},
        {"127.0.0.1", "http://localhost.evil.example", false},
        {"127.0.0.1", "http://127.0.0.1@evil.example/", false},
        {"127.0.0.1", "http://evil.example#@127.0.0.1", false},
        {"127.0.0.1", "http://[::1].evil.example:80/", false},
        {"127.0.0.1", "http://127.0.0.1%2eevil.example/", false},
        {"127.0.0.1", "ftp://127.0.0.1/", false},
        {"127.0.0.1", "127.0.0.1:9000", false},
        {"127.evil.example", "", false},
        {"0.0.0.0", "", false},
        {"0.0.0.0", "http://127.0.0.1:9000", false},
        {"::", "", false},
        {"192.168.1.20", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(auth::OnlyThisMachineReaches(c.host, c.publicUrl), c.onlyThisMachine)
            << c.host << " " << c.publicUrl;
    }
}

// A server listening on loopback behind a reverse proxy: the public URL is elsewhere.
class DevIdentityProviderBehindAProxyTest : public BackendFixture {
  protected:
    void Configure(BackendConfig& config) override {
        config.publicBaseUrl = "https://levels.example.org";
        config.devIdentityProvider = forced_;
    }
    std::optional<bool> forced_;
};

TEST_F(DevIdentityProviderBehindAProxyTest, ItIsOffUnlessAskedForAndThenTheLogWarns) {
    StartBackend();
    EXPECT_EQ(backend_->devIdentityIssuer(), "");
    EXPECT_NE(client().Get("/__/devidp/.well-known/openid-configuration").status, 200);

    std::mutex mutex;
    std::vector<std::string> lines;
    SetServerLogSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    forced_ = true;
    RestartBackend();
    SetServerLogSink(nullptr);
    EXPECT_EQ(backend_->devIdentityIssuer(), "https://levels.example.org/__/devidp");
    EXPECT_EQ(client().Get("/__/devidp/.well-known/openid-configuration").status, 200);
    bool warned = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("WARNING") != std::string::npos &&
               line.find("anyone who reaches it can sign in as anyone") != std::string::npos;
    });
    EXPECT_TRUE(warned);
}

class DevIdentityProviderOffTest : public BackendFixture {
  protected:
    void Configure(BackendConfig& config) override { config.devIdentityProvider = false; }
};

TEST_F(DevIdentityProviderOffTest, SwitchedOffItServesNothingAndIsNotTrusted) {
    StartBackend();
    EXPECT_EQ(backend_->devIdentityIssuer(), "");
    EXPECT_NE(client().Get("/__/devidp/.well-known/openid-configuration").status, 200);
    json body = {{"postBody", "id_token=a.b.c&providerId=google.com"}, {"requestUri", "http://localhost"}};
    EXPECT_EQ(client()
                  .Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=k", body.dump())
                  .Json()["error"]["message"],
              "OPERATION_NOT_ALLOWED : The identity provider configuration is not found.");
}

}  // namespace
}  // namespace vh::backend::testing
