#include "backend/auth/auth_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "auth_fixture.h"
#include "backend/auth/account_store.h"
#include "backend/auth/auth_crypto.h"
#include "backend/auth/token_signer.h"

namespace vh::backend::test {
namespace {

json PayloadOf(const std::string& jwt) {
    std::size_t a = jwt.find('.');
    std::size_t b = jwt.find('.', a + 1);
    auto text = auth::Base64UrlDecode(jwt.substr(a + 1, b - a - 1));
    return text ? json::parse(*text, nullptr, false) : json();
}

TEST_F(AuthFixture, SignUpAnswersAndRefusals) {
    json first = SignUp("Player@Example.com");
    EXPECT_EQ(first["kind"], "identitytoolkit#SignupNewUserResponse");
    EXPECT_EQ(first["email"], "player@example.com");
    EXPECT_EQ(first["expiresIn"], "3600");
    EXPECT_EQ(first["localId"].get<std::string>().size(), 28u);
    EXPECT_FALSE(first["refreshToken"].get<std::string>().empty());

    struct Case {
        const char* name;
        json body;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"same address in other case",
         {{"email", "PLAYER@example.com"}, {"password", "secret-1"}},
         400,
         "EMAIL_EXISTS"},
        {"no e-mail", {{"password", "secret-1"}}, 400, "MISSING_EMAIL"},
        {"empty e-mail", {{"email", ""}, {"password", "secret-1"}}, 400, "MISSING_EMAIL"},
        {"no at sign",
         {{"email", "player.example.com"}, {"password", "secret-1"}},
         400,
         "INVALID_EMAIL"},
        {"two at signs",
         {{"email", "a@b@example.com"}, {"password", "secret-1"}},
         400,
         "INVALID_EMAIL"},
        {"header injection",
         {{"email", "a@example.com\r\nBcc: x@y.z"}, {"password", "secret-1"}},
         400,
         "INVALID_EMAIL"},
        {"empty domain label",
         {{"email", "a@example..com"}, {"password", "secret-1"}},
         400,
         "INVALID_EMAIL"},
        {"no password", {{"email", "new@example.com"}}, 400, "MISSING_PASSWORD"},
        {"five characters",
         {{"email", "new@example.com"}, {"password", "12345"}},
         400,
         "WEAK_PASSWORD : Password should be at least 6 characters"},
        // Six characters, twelve bytes: strength counts characters.
        {"six cyrillic letters", {{"email", "cyr@example.com"}, {"password", "пароль"}}, 200, ""},
        {"e-mail of the wrong type",
         {{"email", 5}, {"password", "secret-1"}},
         400,
         "Invalid value at 'email' (TYPE_STRING), 5"},
    };
    for (const Case& c : cases) {
        Answer a = Call("signUp", c.body);
        EXPECT_EQ(a.status, c.status) << c.name << ": " << a.text;
        EXPECT_EQ(a.message(), c.message) << c.name;
        if (c.status == 400 && c.message.find("Invalid value") == std::string::npos) {
            // The toolkit's error shape: code, message and one entry in errors.
            EXPECT_EQ(a.body["error"]["code"], 400) << c.name;
            EXPECT_EQ(a.body["error"]["errors"][0]["message"], c.message) << c.name;
            EXPECT_EQ(a.body["error"]["errors"][0]["domain"], "global") << c.name;
            EXPECT_EQ(a.body["error"]["errors"][0]["reason"], "invalid") << c.name;
        }
    }
}

TEST_F(AuthFixture, SignInAnswersAndRefusals) {
    json account = SignUp("player@example.com", "right-password");
    ASSERT_TRUE(service_->SetAccountDisabled(SignUp("blocked@example.com")["localId"], true));

    Answer ok = Call("signInWithPassword", {{"email", "PLAYER@example.com"},
                                            {"password", "right-password"},
                                            {"returnSecureToken", true}});
    ASSERT_EQ(ok.status, 200) << ok.text;
    EXPECT_EQ(ok.body["kind"], "identitytoolkit#VerifyPasswordResponse");
    EXPECT_EQ(ok.body["localId"], account["localId"]);
    EXPECT_EQ(ok.body["registered"], true);
    EXPECT_EQ(ok.body["displayName"], "");
    // Each sign-in is a session of its own.
    EXPECT_NE(ok.body["refreshToken"], account["refreshToken"]);

    struct Case {
        json body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"email", "player@example.com"}, {"password", "wrong-password"}}, "INVALID_PASSWORD"},
        {{{"email", "nobody@example.com"}, {"password", "right-password"}}, "EMAIL_NOT_FOUND"},
        {{{"email", "player@example.com"}}, "MISSING_PASSWORD"},
        {{{"password", "right-password"}}, "MISSING_EMAIL"},
        {{{"email", "not an address"}, {"password", "x"}}, "INVALID_EMAIL"},
        {{{"email", "blocked@example.com"}, {"password", "secret-1"}}, "USER_DISABLED"},
        // Only someone who knows the password learns that the account is disabled.
        {{{"email", "blocked@example.com"}, {"password", "wrong-password"}}, "INVALID_PASSWORD"},
    };
    for (const Case& c : cases) {
        Answer a = Call("signInWithPassword", c.body);
        EXPECT_EQ(a.status, 400) << c.body.dump();
        EXPECT_EQ(a.message(), c.message) << c.body.dump();
    }
}

TEST_F(AuthFixture, ApiKeyIsChecked) {
    Answer missing = Call("signUp", {{"email", "a@example.com"}, {"password", "secret-1"}}, "");
    EXPECT_EQ(missing.status, 403);
    EXPECT_EQ(missing.body["error"]["status"], "PERMISSION_DENIED");
    Answer wrong =
        Call("signUp", {{"email", "a@example.com"}, {"password", "secret-1"}}, "other-key");
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.message(), "API key not valid. Please pass a valid API key.");
    EXPECT_EQ(wrong.body["error"]["status"], "INVALID_ARGUMENT");
    EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=x", "other-key").message(),
              "API key not valid. Please pass a valid API key.");
    // Nothing was created by the refused requests.
    EXPECT_EQ(Call("signInWithPassword", {{"email", "a@example.com"}, {"password", "secret-1"}})
                  .message(),
              "EMAIL_NOT_FOUND");

    // The key may also come as a header.
    HttpRequest request = Request("POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp",
                                  R"({"email":"h@example.com","password":"secret-1"})", "");
    request.headers["x-goog-api-key"] = kKey;
    EXPECT_EQ(service_->Handle(request).status, 200);
}

TEST_F(AuthFixture, IdTokenCarriesStandardClaimsAndVerifies) {
    json account = SignUp("claims@example.com");
    std::string token = account["idToken"];
    json header = json::parse(*auth::Base64UrlDecode(token.substr(0, token.find('.'))));
    EXPECT_EQ(header["alg"], "RS256");
    EXPECT_FALSE(header["kid"].get<std::string>().empty());
    json claims = PayloadOf(token);
    EXPECT_EQ(claims["iss"], "https://securetoken.google.com/varnhold-test");
    EXPECT_EQ(claims["aud"], "varnhold-test");
    EXPECT_EQ(claims["sub"], account["localId"]);
    EXPECT_EQ(claims["user_id"], account["localId"]);
    EXPECT_EQ(claims["iat"], kStart / 1000);
    EXPECT_EQ(claims["auth_time"], kStart / 1000);
    EXPECT_EQ(claims["exp"], kStart / 1000 + 3600);
    EXPECT_EQ(claims["email"], "claims@example.com");
    // A boolean, as database rules compare it (auth.token.email_verified == true).
    EXPECT_TRUE(claims["email_verified"].is_boolean());
    EXPECT_EQ(claims["email_verified"], false);
    EXPECT_EQ(claims["firebase"]["sign_in_provider"], "password");
    EXPECT_EQ(claims["firebase"]["identities"]["email"][0], "claims@example.com");

    std::string error;
    auto verified = service_->Verify(token, &error);
    ASSERT_TRUE(verified) << error;
    EXPECT_EQ((*verified)["sub"], account["localId"]);

    // A changed claim breaks the signature.
    claims["sub"] = "someone-else";
    std::size_t a = token.find('.');
    std::size_t b = token.find('.', a + 1);
    std::string forged =
        token.substr(0, a + 1) + auth::Base64UrlEncode(claims.dump()) + token.substr(b);
    EXPECT_FALSE(service_->Verify(forged, &error));
    EXPECT_EQ(error, "INVALID_ID_TOKEN");
    // An unsigned token with the same claims.
    std::string unsigned_ = auth::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                            auth::Base64UrlEncode(PayloadOf(token).dump()) + ".";
    EXPECT_FALSE(service_->Verify(unsigned_, &error));
    for (const char* junk : {"", "abc", "a.b.c", "..", "a.b.c.d"}) {
        EXPECT_FALSE(service_->Verify(junk, &error)) << junk;
        EXPECT_EQ(error, "INVALID_ID_TOKEN");
    }
}

TEST_F(AuthFixture, SignedTokensWithWrongClaimsAreRefused) {
    json account = SignUp("claims2@example.com");
    json good = PayloadOf(account["idToken"]);
    std::string error;
    // Our own key signs them all: only the claims are wrong.
    auto signer = auth::TokenSigner::LoadOrCreate(dir_ / "auth-signing-key.pem", &error);
    ASSERT_TRUE(signer) << error;
    ASSERT_TRUE(service_->Verify(signer->Sign(good), &error)) << error;

    struct Case {
        const char* name;
        std::function<void(json&)> change;
        std::string verifyError;
        std::string lookupError;
    };
    const std::vector<Case> cases = {
        {"other project", [](json& c) { c["aud"] = "other-project"; }, "INVALID_ID_TOKEN",
         "INVALID_ID_TOKEN"},
        {"other issuer", [](json& c) { c["iss"] = "https://securetoken.google.com/other"; },
         "INVALID_ID_TOKEN", "INVALID_ID_TOKEN"},
        {"no subject", [](json& c) { c.erase("sub"); }, "INVALID_ID_TOKEN", "INVALID_ID_TOKEN"},
        {"expiry as text", [](json& c) { c["exp"] = "9999999999"; }, "INVALID_ID_TOKEN",
         "INVALID_ID_TOKEN"},
        {"no issue time", [](json& c) { c.erase("iat"); }, "INVALID_ID_TOKEN", "INVALID_ID_TOKEN"},
        {"expired", [](json& c) { c["exp"] = kStart / 1000; }, "TOKEN_EXPIRED", "TOKEN_EXPIRED"},
        {"unknown account", [](json& c) { c["sub"] = c["user_id"] = "NoSuchAccount0000000000000"; },
         "USER_NOT_FOUND", "USER_NOT_FOUND"},
        {"issued two hours ahead",
         [](json& c) {
             c["iat"] = kStart / 1000 + 7200;
             c["exp"] = kStart / 1000 + 7200 + 3600;
         },
         "INVALID_ID_TOKEN", "INVALID_ID_TOKEN"},
    };
    for (const Case& c : cases) {
        json claims = good;
        c.change(claims);
        std::string token = signer->Sign(claims);
        EXPECT_FALSE(service_->Verify(token, &error)) << c.name;
        EXPECT_EQ(error, c.verifyError) << c.name;
        EXPECT_EQ(Call("lookup", {{"idToken", token}}).message(), c.lookupError) << c.name;
    }
    // A clock a little behind the one that signed is tolerated, up to five minutes.
    for (std::int64_t ahead : {60, 300, 301}) {
        json claims = good;
        claims["iat"] = kStart / 1000 + ahead;
        claims["exp"] = kStart / 1000 + ahead + 3600;
        EXPECT_EQ(service_->Verify(signer->Sign(claims), &error).has_value(), ahead <= 300)
            << ahead;
    }
}

TEST_F(AuthFixture, IdTokenExpiresAfterAnHourAndRefreshRenewsIt) {
    json account = SignUp("expiry@example.com");
    std::string token = account["idToken"];
    Advance(3599'000);
    EXPECT_EQ(Call("lookup", {{"idToken", token}}).status, 200);
    Advance(1'000);
    std::string error;
    EXPECT_FALSE(service_->Verify(token, &error));
    EXPECT_EQ(error, "TOKEN_EXPIRED");
    EXPECT_EQ(Call("lookup", {{"idToken", token}}).message(), "TOKEN_EXPIRED");

    std::string refresh = account["refreshToken"];
    Answer renewed = RefreshForm("grant_type=refresh_token&refresh_token=" + refresh);
    ASSERT_EQ(renewed.status, 200) << renewed.text;
    EXPECT_EQ(renewed.body["refresh_token"], refresh);
    EXPECT_EQ(renewed.body["user_id"], account["localId"]);
    EXPECT_EQ(renewed.body["project_id"], "varnhold-test");
    EXPECT_EQ(renewed.body["token_type"], "Bearer");
    EXPECT_EQ(renewed.body["expires_in"], "3600");
    EXPECT_EQ(renewed.body["access_token"], renewed.body["id_token"]);
    json claims = PayloadOf(renewed.body["id_token"]);
    // auth_time stays the time of the sign-in.
    EXPECT_EQ(claims["auth_time"], kStart / 1000);
    EXPECT_EQ(claims["iat"], kStart / 1000 + 3600);
    EXPECT_TRUE(service_->Verify(renewed.body["id_token"], &error)) << error;

    // The same refresh as JSON.
    HttpRequest request =
        Request("POST", "/securetoken.googleapis.com/v1/token",
                json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}}.dump());
    request.headers["content-type"] = "application/json";
    EXPECT_EQ(ToAnswer(service_->Handle(request)).status, 200);
}

TEST_F(AuthFixture, RefreshRefusals) {
    SignUp("refresh@example.com");
    struct Case {
        std::string form;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"refresh_token=abc", "MISSING_GRANT_TYPE"},
        {"grant_type=password&refresh_token=abc", "INVALID_GRANT_TYPE"},
        {"grant_type=refresh_token", "MISSING_REFRESH_TOKEN"},
        {"grant_type=refresh_token&refresh_token=not-a-token", "INVALID_REFRESH_TOKEN"},
    };
    for (const Case& c : cases) {
        Answer a = RefreshForm(c.form);
        EXPECT_EQ(a.status, 400) << c.form;
        EXPECT_EQ(a.message(), c.message) << c.form;
        EXPECT_EQ(a.body["error"]["status"], "INVALID_ARGUMENT") << c.form;
    }
    EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=%zz").status, 400);
}

TEST_F(AuthFixture, PasswordChangeRevokesEarlierTokens) {
    json account = SignUp("change@example.com", "old-password");
    json otherSession =
        Call("signInWithPassword", {{"email", "change@example.com"}, {"password", "old-password"}})
            .body;
    Advance(1'000);
    std::string error;
    ASSERT_TRUE(service_->Verify(account["idToken"], &error)) << error;
    Answer changed = Call("update", {{"idToken", account["idToken"]},
                                     {"password", "new-password"},
                                     {"returnSecureToken", true}});
    ASSERT_EQ(changed.status, 200) << changed.text;
    EXPECT_EQ(changed.body["kind"], "identitytoolkit#SetAccountInfoResponse");

    for (const json& session : {account, otherSession}) {
        EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=" +
                              session["refreshToken"].get<std::string>())
                      .message(),
                  "TOKEN_EXPIRED");
        EXPECT_EQ(Call("lookup", {{"idToken", session["idToken"]}}).message(), "TOKEN_EXPIRED");
        EXPECT_FALSE(service_->Verify(session["idToken"], &error));
        EXPECT_EQ(error, "TOKEN_EXPIRED");
    }
    // The tokens handed back with the change work.
    EXPECT_EQ(Call("lookup", {{"idToken", changed.body["idToken"]}}).status, 200);
    EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=" +
                          changed.body["refreshToken"].get<std::string>())
                  .status,
              200);
    EXPECT_EQ(
        Call("signInWithPassword", {{"email", "change@example.com"}, {"password", "old-password"}})
            .message(),
        "INVALID_PASSWORD");
    EXPECT_EQ(
        Call("signInWithPassword", {{"email", "change@example.com"}, {"password", "new-password"}})
            .status,
        200);
    EXPECT_EQ(
        Call("update", {{"idToken", changed.body["idToken"]}, {"password", "short"}}).message(),
        "WEAK_PASSWORD : Password should be at least 6 characters");
}

TEST_F(AuthFixture, LookupAndDisplayNameUpdates) {
    json account = SignUp("name@example.com");
    Answer lookup = Call("lookup", {{"idToken", account["idToken"]}});
    ASSERT_EQ(lookup.status, 200) << lookup.text;
    const json& user = lookup.body["users"][0];
    EXPECT_EQ(lookup.body["kind"], "identitytoolkit#GetAccountInfoResponse");
    EXPECT_EQ(user["localId"], account["localId"]);
    EXPECT_EQ(user["email"], "name@example.com");
    EXPECT_EQ(user["emailVerified"], false);
    EXPECT_EQ(user["createdAt"], std::to_string(kStart));
    EXPECT_EQ(user["providerUserInfo"][0]["providerId"], "password");
    EXPECT_FALSE(user.contains("displayName"));
    EXPECT_FALSE(user.contains("passwordHash"));

    Answer renamed = Call("update", {{"idToken", account["idToken"]},
                                     {"displayName", "Tank <Ace>"},
                                     {"returnSecureToken", true}});
    ASSERT_EQ(renamed.status, 200) << renamed.text;
    EXPECT_EQ(renamed.body["displayName"], "Tank <Ace>");
    EXPECT_EQ(PayloadOf(renamed.body["idToken"])["name"], "Tank <Ace>");
    EXPECT_EQ(Call("lookup", {{"idToken", account["idToken"]}}).body["users"][0]["displayName"],
              "Tank <Ace>");
    EXPECT_EQ(Call("signInWithPassword", {{"email", "name@example.com"}, {"password", "secret-1"}})
                  .body["displayName"],
              "Tank <Ace>");

    Answer cleared = Call("update", {{"idToken", account["idToken"]},
                                     {"deleteAttribute", json::array({"DISPLAY_NAME"})}});
    EXPECT_EQ(cleared.status, 200) << cleared.text;
    EXPECT_FALSE(cleared.body.contains("displayName"));

    struct Case {
        json body;
        std::string message;
    };
    const std::vector<Case> cases = {
        {json::object(), "MISSING_ID_TOKEN"},
        {{{"idToken", "garbage"}}, "INVALID_ID_TOKEN"},
        {{{"idToken", account["idToken"]}, {"email", "other@example.com"}},
         "OPERATION_NOT_ALLOWED"},
        {{{"idToken", account["idToken"]}, {"displayName", 3}},
         "Invalid value at 'displayName' (TYPE_STRING), 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("update", c.body).message(), c.message) << c.body.dump();
    }
    EXPECT_EQ(Call("lookup", json::object()).message(), "MISSING_ID_TOKEN");
}

TEST_F(AuthFixture, DeleteRemovesTheAccountAndItsSessions) {
    json account = SignUp("gone@example.com");
    std::string error;
    ASSERT_TRUE(service_->Verify(account["idToken"], &error)) << error;
    Answer deleted = Call("delete", {{"idToken", account["idToken"]}});
    ASSERT_EQ(deleted.status, 200) << deleted.text;
    EXPECT_EQ(deleted.body["kind"], "identitytoolkit#DeleteAccountResponse");

    EXPECT_EQ(Call("lookup", {{"idToken", account["idToken"]}}).message(), "USER_NOT_FOUND");
    EXPECT_EQ(Call("delete", {{"idToken", account["idToken"]}}).message(), "USER_NOT_FOUND");
    EXPECT_FALSE(service_->Verify(account["idToken"], &error));
    EXPECT_EQ(error, "USER_NOT_FOUND");
    EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=" +
                          account["refreshToken"].get<std::string>())
                  .message(),
              "USER_NOT_FOUND");
    EXPECT_EQ(Call("signInWithPassword", {{"email", "gone@example.com"}, {"password", "secret-1"}})
                  .message(),
              "EMAIL_NOT_FOUND");
    // The address is free again.
    SignUp("gone@example.com");
}

TEST_F(AuthFixture, DisabledAccountLosesItsTokens) {
    json account = SignUp("off@example.com");
    std::string error;
    // Checked once before, so that a remembered answer would show.
    ASSERT_TRUE(service_->Verify(account["idToken"], &error)) << error;
    ASSERT_TRUE(service_->SetAccountDisabled(account["localId"], true));
    EXPECT_FALSE(service_->Verify(account["idToken"], &error));
    EXPECT_EQ(error, "USER_DISABLED");
    EXPECT_EQ(Call("lookup", {{"idToken", account["idToken"]}}).message(), "USER_DISABLED");
    EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=" +
                          account["refreshToken"].get<std::string>())
                  .message(),
              "USER_DISABLED");
    ASSERT_TRUE(service_->SetAccountDisabled(account["localId"], false));
    EXPECT_TRUE(service_->Verify(account["idToken"], &error)) << error;
    EXPECT_FALSE(service_->SetAccountDisabled("no-such-account", true));
}

TEST_F(AuthFixture, RepeatedFailuresAreSlowedThenRefused) {
    SignUp("target@example.com", "right-password");
    auto attempt = [&](const std::string& password) {
        return Call("signInWithPassword",
                    {{"email", "target@example.com"}, {"password", password}});
    };
    const std::string tooMany = "TOO_MANY_ATTEMPTS_TRY_LATER";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt("guess").message(), "INVALID_PASSWORD");
    // From the third failure on, the next try has to wait a second.
    EXPECT_EQ(attempt("right-password").message().substr(0, tooMany.size()), tooMany);
    Advance(1'000);
    EXPECT_EQ(attempt("guess").message(), "INVALID_PASSWORD");
    Advance(1'999);
    EXPECT_EQ(attempt("guess").message().substr(0, tooMany.size()), tooMany);
    Advance(1);
    EXPECT_EQ(attempt("guess").message(), "INVALID_PASSWORD");
    // Five failures: even the right password is refused until the window has passed.
    Advance(60'000);
    EXPECT_EQ(attempt("right-password").message().substr(0, tooMany.size()), tooMany);
    Advance(15 * 60'000);
    Answer ok = attempt("right-password");
    EXPECT_EQ(ok.status, 200) << ok.text;
    // A success starts the count again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(attempt("guess").message(), "INVALID_PASSWORD");
    Advance(1'000);
    EXPECT_EQ(attempt("right-password").status, 200);
    EXPECT_EQ(attempt("guess").message(), "INVALID_PASSWORD");
}

TEST_F(AuthFixture, OneAddressGuessingManyAccountsIsSlowed) {
    // One wrong guess each at ten accounts, from one address.
    for (int i = 0; i < 10; ++i) {
        std::string email = "user" + std::to_string(i) + "@example.com";
        SignUp(email);
        EXPECT_EQ(Call("signInWithPassword", {{"email", email}, {"password", "guess"}}).message(),
                  "INVALID_PASSWORD")
            << i;
    }
    SignUp("fresh@example.com");
    const json right = {{"email", "fresh@example.com"}, {"password", "secret-1"}};
    Answer a = Call("signInWithPassword", right);
    EXPECT_EQ(a.message().rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u) << a.text;
    // Another address is not held up, and the first one may go on after its wait.
    remote_ = "10.0.0.2";
    EXPECT_EQ(Call("signInWithPassword", right).status, 200);
    remote_ = "10.0.0.1";
    Advance(1'000);
    EXPECT_EQ(Call("signInWithPassword", right).status, 200);
}

TEST_F(AuthFixture, AStrangersFailuresLockTheirAddressOutNotTheOwner) {
    SignUp("owner@example.com", "owner-password");
    SignUp("other@example.com", "other-password");
    const std::string tooMany = "TOO_MANY_ATTEMPTS_TRY_LATER";
    auto attempt = [&](const std::string& email, const std::string& password) {
        return Call("signInWithPassword", {{"email", email}, {"password", password}});
    };
    // Five wrong passwords, each after the wait the last one asked for.
    auto lockOut = [&](const std::string& email) {
        for (std::int64_t wait : {0, 0, 0, 1'000, 2'000}) {
            Advance(wait);
            EXPECT_EQ(attempt(email, "guess").message(), "INVALID_PASSWORD") << remote_;
        }
        Advance(4'000);
    };
    remote_ = "203.0.113.9";
    lockOut("owner@example.com");
    EXPECT_EQ(attempt("owner@example.com", "owner-password").message().rfind(tooMany, 0), 0u);

    remote_ = "10.0.0.1";
    Answer owner = attempt("owner@example.com", "owner-password");
    EXPECT_EQ(owner.status, 200) << owner.text;
    // Her sign-in frees nothing for the stranger.
    remote_ = "203.0.113.9";
    EXPECT_EQ(attempt("owner@example.com", "owner-password").message().rfind(tooMany, 0), 0u);

    // An IPv6 client is its /64: hopping to another address of it does not help.
    remote_ = "2001:db8:1:2::10";
    lockOut("other@example.com");
    remote_ = "2001:db8:1:2:ffff::99";
    EXPECT_EQ(attempt("other@example.com", "other-password").message().rfind(tooMany, 0), 0u);
    remote_ = "2001:db8:1:3::10";
    EXPECT_EQ(attempt("other@example.com", "other-password").status, 200);
}

TEST_F(AuthFixture, SignUpsFromOneAddressAreLimitedPerMinute) {
    signUpsPerMinute_ = AuthConfig{}.signUpsPerMinute;
    Start();
    auto signUp = [&](const std::string& email) {
        return Call("signUp",
                    {{"email", email}, {"password", "secret-1"}, {"returnSecureToken", true}});
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signUp("player" + std::to_string(i) + "@example.com").status, 200) << i;
    Answer sixth = signUp("sixth@example.com");
    EXPECT_EQ(sixth.status, 400);
    EXPECT_EQ(sixth.message().rfind("TOO_MANY_ATTEMPTS_TRY_LATER : ", 0), 0u) << sixth.text;
    EXPECT_EQ(sixth.body["error"]["errors"][0]["message"], sixth.message());
    EXPECT_EQ(Call("signInWithPassword", {{"email", "sixth@example.com"}, {"password", "secret-1"}})
                  .message(),
              "EMAIL_NOT_FOUND");
    // The same address written as IPv6 is the same client.
    remote_ = "::ffff:10.0.0.1";
    EXPECT_EQ(signUp("sixth@example.com").status, 400);
    remote_ = "10.0.0.2";
    EXPECT_EQ(signUp("sixth@example.com").status, 200);
    // A minute after the first of them, the first address may make one again.
    remote_ = "10.0.0.1";
    Advance(60'000);
    EXPECT_EQ(signUp("seventh@example.com").status, 200);
    EXPECT_EQ(signUp("eighth@example.com").status, 200);
}

TEST_F(AuthFixture, GuessingAddressesThatHaveNoAccountIsSlowed) {
    SignUp("real@example.com");
    // Ten sign-ins at addresses nobody has, from one address.
    for (int i = 0; i < 10; ++i) {
        std::string email = "ghost" + std::to_string(i) + "@example.com";
        EXPECT_EQ(Call("signInWithPassword", {{"email", email}, {"password", "guess"}}).message(),
                  "EMAIL_NOT_FOUND")
            << i;
    }
    const json right = {{"email", "real@example.com"}, {"password", "secret-1"}};
    const json ghost = {{"email", "ghost@example.com"}, {"password", "guess"}};
    for (const json& body : {right, ghost}) {
        Answer a = Call("signInWithPassword", body);
        EXPECT_EQ(a.message().rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0), 0u) << a.text;
    }
    // Another address is not held up; this one may go on after its wait.
    remote_ = "10.0.0.2";
    EXPECT_EQ(Call("signInWithPassword", right).status, 200);
    remote_ = "10.0.0.1";
    Advance(1'000);
    EXPECT_EQ(Call("signInWithPassword", ghost).message(), "EMAIL_NOT_FOUND");
    EXPECT_EQ(Call("signInWithPassword", right).message().rfind("TOO_MANY_ATTEMPTS_TRY_LATER", 0),
              0u);
    Advance(2'000);
    EXPECT_EQ(Call("signInWithPassword", right).status, 200);
}

TEST_F(AuthFixture, DisplayNamesAreLimitedSoTokensStayUsable) {
    std::string emoji;
    for (int i = 0; i < 128; ++i)
        emoji += "\xF0\x9F\x98\x80";  // 2 UTF-16 units each: 256
    const std::string tooLong = "INVALID_DISPLAY_NAME";
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {std::string(256, 'a'), true},      {emoji, true},
        {std::string(257, 'b'), false},     {emoji + "c", false},
        {std::string(100'000, 'd'), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string email = "named" + std::to_string(n++) + "@example.com";
        Answer a =
            Call("signUp", {{"email", email}, {"password", "secret-1"}, {"displayName", c.name}});
        if (!c.accepted) {
            EXPECT_EQ(a.status, 400) << c.name.size();
            EXPECT_EQ(a.message().rfind(tooLong, 0), 0u) << a.text.substr(0, 200);
            EXPECT_EQ(
                Call("signInWithPassword", {{"email", email}, {"password", "secret-1"}}).message(),
                "EMAIL_NOT_FOUND");
            continue;
        }
        ASSERT_EQ(a.status, 200) << a.text.substr(0, 200);
        std::string error;
        auto claims = service_->Verify(a.body["idToken"], &error);
        ASSERT_TRUE(claims) << error;
        EXPECT_EQ((*claims)["name"], c.name);
        EXPECT_LT(a.body["idToken"].get<std::string>().size(), 4096u);
        // A rename past the limit is refused and changes nothing.
        Answer renamed =
            Call("update", {{"idToken", a.body["idToken"]}, {"displayName", c.name + "e"}});
        EXPECT_EQ(renamed.message().rfind(tooLong, 0), 0u) << renamed.text.substr(0, 200);
        EXPECT_EQ(Call("lookup", {{"idToken", a.body["idToken"]}}).body["users"][0]["displayName"],
                  c.name);
    }
}

TEST_F(AuthFixture, AnOverlongNameStoredEarlierStaysOutOfTheTokenUntilRenamed) {
    json account = SignUp("legacy@example.com");
    {
        // As an account created before names were limited would hold it.
        std::string error;
        auto store = auth::AccountStore::Open(dir_ / "auth.sqlite", &error);
        ASSERT_TRUE(store) << error;
        ASSERT_EQ(store->SetDisplayName(account["localId"], std::string(100'000, 'n')),
                  auth::AccountStore::Result::Ok);
    }
    Answer signIn =
        Call("signInWithPassword", {{"email", "legacy@example.com"}, {"password", "secret-1"}});
    ASSERT_EQ(signIn.status, 200);
    std::string token = signIn.body["idToken"];
    EXPECT_LT(token.size(), 4096u);
    EXPECT_FALSE(PayloadOf(token).contains("name"));
    Answer renamed = Call("update", {{"idToken", token},
                                     {"displayName", "Short"},
                                     {"returnSecureToken", true}});
    ASSERT_EQ(renamed.status, 200) << renamed.text.substr(0, 200);
    EXPECT_EQ(PayloadOf(renamed.body["idToken"])["name"], "Short");
}

TEST_F(AuthFixture, ConcurrentSignUpsOfOneAddressMakeOneAccount) {
    constexpr int kThreads = 4;
    std::atomic<int> created{0};
    std::atomic<int> exists{0};
    std::atomic<int> verified{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                Answer own = Call("signUp", {{"email", "t" + std::to_string(t) + "n" +
                                                           std::to_string(i) + "@example.com"},
                                             {"password", "secret-1"}});
                std::string error;
                if (own.status == 200 && service_->Verify(own.body["idToken"], &error))
                    ++verified;
                Answer shared =
                    Call("signUp", {{"email", "shared" + std::to_string(i) + "@example.com"},
                                    {"password", "secret-1"}});
                if (shared.status == 200)
                    ++created;
                if (shared.message() == "EMAIL_EXISTS")
                    ++exists;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(verified, kThreads * 5);
    EXPECT_EQ(created, 5);
    EXPECT_EQ(exists, (kThreads - 1) * 5);
}

TEST_F(AuthFixture, MalformedRequestsGetClearErrors) {
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        int status;
    };
    const std::string base = "/identitytoolkit.googleapis.com/v1/accounts:";
    const std::vector<Case> cases = {
        {"POST", base + "signUp", "{not json", 400},
        {"POST", base + "signUp", "[1,2]", 400},
        {"POST", base + "signUp", "\"text\"", 400},
        {"POST", base + "signUp", std::string(100, '['), 400},
        {"POST", base + "signInWithCustomToken", "{}", 404},
        {"POST", base + "signInWithIdp", "{}", 400},
        {"POST", base + "", "{}", 404},
        {"GET", base + "lookup", "", 404},
        {"POST", "/securetoken.googleapis.com/v1/other", "", 404},
        {"GET", "/securetoken.googleapis.com/v1/token", "", 404},
        {"POST", base + "sendOobCode", "{}", 400},
        {"POST", base + "sendOobCode", R"({"requestType":"EMAIL_SIGNIN"})", 400},
        {"POST", base + "resetPassword", "{}", 400},
        {"POST", base + "update", R"({"deleteAttribute":"DISPLAY_NAME"})", 400},
        {"POST", base + "signUp",
         R"({"email":"a@example.com","password":"secret-1",)"
         R"("returnSecureToken":"yes"})",
         400},
    };
    for (const Case& c : cases) {
        Answer a = ToAnswer(service_->Handle(Request(c.method, c.path, c.body)));
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body;
        EXPECT_TRUE(a.body.is_object() && a.body.contains("error")) << a.text;
    }
}

TEST_F(AuthFixture, RandomBodiesNeverBreakTheService) {
    json account = SignUp("fuzz@example.com");
    std::mt19937 random(7);
    const std::vector<std::string> ops = {"signUp", "signInWithPassword", "sendOobCode", "lookup",
                                          "update", "resetPassword",      "delete", "signInWithIdp"};
    const std::vector<std::string> pieces = {"{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             "\"email\"",
                                             "\"password\"",
                                             "\"idToken\"",
                                             "\"oobCode\"",
                                             "\"requestType\"",
                                             "\"VERIFY_EMAIL\"",
                                             "\"PASSWORD_RESET\"",
                                             "\"newPassword\"",
                                             "null",
                                             "true",
                                             "1e999",
                                             "-0",
                                             "\"\\u0000\"",
                                             "\"fuzz@example.com\"",
                                             "\"secret-1\"",
                                             "\"deleteAttribute\"",
                                             "\"displayName\"",
                                             "\"requestUri\"",
                                             "\"postBody\"",
                                             "\"id_token=e30.e30.e30&providerId=google.com\""};
    for (int i = 0; i < 400; ++i) {
        std::string body;
        int n = int(random() % 12);
        for (int k = 0; k < n; ++k)
            body += pieces[random() % pieces.size()];
        const std::string& op = ops[random() % ops.size()];
        Answer a = ToAnswer(service_->Handle(
            Request("POST", "/identitytoolkit.googleapis.com/v1/accounts:" + op, body)));
        EXPECT_LT(a.status, 500) << op << " " << body << " -> " << a.text;
        EXPECT_TRUE(a.body.is_object()) << op << " " << body;
    }
    // The account is still there and usable.
    EXPECT_EQ(Call("lookup", {{"idToken", account["idToken"]}}).status, 200);
}

TEST_F(AuthFixture, AccountsAndTokensSurviveARestart) {
    json account = SignUp("keep@example.com");
    Start();
    std::string error;
    EXPECT_TRUE(service_->Verify(account["idToken"], &error)) << error;
    EXPECT_EQ(RefreshForm("grant_type=refresh_token&refresh_token=" +
                          account["refreshToken"].get<std::string>())
                  .status,
              200);
    EXPECT_EQ(Call("signInWithPassword", {{"email", "keep@example.com"}, {"password", "secret-1"}})
                  .status,
              200);
    auto perms = std::filesystem::status(dir_ / "auth-signing-key.pem").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(AuthFixture, DamagedOrForeignDataIsRefusedNotReplaced) {
    SignUp("precious@example.com");
    service_.reset();
    struct Case {
        const char* file;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"auth.sqlite", "this is not a database, but somebody's notes\n"},
        {"auth-signing-key.pem",
         "-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n"},
    };
    for (const Case& c : cases) {
        auto file = dir_ / c.file;
        std::string original = ReadAll(file);
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content; }
        std::string error;
        EXPECT_FALSE(MakeAuthService(Config(), &error)) << c.file;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_EQ(ReadAll(file), c.content) << "left as found: " << c.file;
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << original; }
    }
    Start();
    EXPECT_EQ(
        Call("signInWithPassword", {{"email", "precious@example.com"}, {"password", "secret-1"}})
            .status,
        200);
}

TEST_F(AuthFixture, ServiceClaimsOnlyItsOwnPaths) {
    struct Case {
        const char* path;
        bool claimed;
    };
    for (const Case& c :
         std::vector<Case>{{"/identitytoolkit.googleapis.com/v1/accounts:signUp", true},
                           {"/securetoken.googleapis.com/v1/token", true},
                           {"/__/auth/action", true},
                           {"/users/abc.json", false},
                           {"/v0/b/bucket/o", false},
                           {"/identitytoolkit", false}}) {
        HttpRequest request;
        request.path = c.path;
        EXPECT_EQ(service_->Claims(request), c.claimed) << c.path;
    }
}

TEST_F(AuthFixture, SecretsStayOutOfTheLog) {
    json account = SignUp("quiet@example.com", "hush-hush-password");
    Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "quiet@example.com"}});
    HttpRequest link = LinkInNewestMail();
    std::string code = link.Query("oobCode");
    Call("resetPassword", {{"oobCode", code}, {"newPassword", "another-password"}});
    Call("signInWithPassword", {{"email", "quiet@example.com"}, {"password", "wrong-password"}});
    ASSERT_FALSE(LogLines().empty());
    for (const std::string& line : LogLines()) {
        for (const std::string& secret :
             {std::string("hush-hush-password"), std::string("another-password"),
              std::string("wrong-password"), code, account["refreshToken"].get<std::string>(),
              account["idToken"].get<std::string>()}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace vh::backend::test
