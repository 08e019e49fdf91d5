// The development identity provider over HTTP: what it refuses (redirects off this machine,
// requests without PKCE, wrong verifiers, reused codes) and that its page echoes nothing
// unescaped; its good path is the game's Google sign-in test.

#include <gtest/gtest.h>

#include <regex>

#include "backend/auth/auth_crypto.h"
#include "backend/auth/dev_identity_provider.h"
#include "backend/backend_test_support.h"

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
    // A code for `verifier`'s challenge, from the page's form.
    std::string Code(const std::string& verifier, const std::string& redirect) {
        std::string challenge = auth::Base64UrlEncode(auth::Sha256(verifier));
        Reply r = client().Post("/__/devidp/authorize",
                                Query(redirect, challenge) + "&name=Tess&email=tess%40example.com&action=allow",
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
