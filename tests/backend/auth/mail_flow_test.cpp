// The verification and password-reset mails, and the pages their links lead to.

#include <gtest/gtest.h>

#include "auth_fixture.h"
#include "backend/auth/form_body.h"

namespace vh::backend::test {
namespace {

class MailFlow : public AuthFixture {
  protected:
    HttpResponse Follow(const HttpRequest& link) { return service_->Handle(link); }

    HttpResponse PostForm(const std::string& form) {
        HttpRequest request;
        request.method = "POST";
        request.path = "/__/auth/action";
        request.target = request.path;
        request.headers["content-type"] = "application/x-www-form-urlencoded";
        request.body = form;
        return service_->Handle(request);
    }

    // The value of the hidden field `name` in a page.
    static std::string Hidden(const std::string& page, const std::string& name) {
        std::string marker = "name=\"" + name + "\" value=\"";
        std::size_t at = page.find(marker);
        if (at == std::string::npos)
            return "";
        at += marker.size();
        return page.substr(at, page.find('"', at) - at);
    }
};

TEST_F(MailFlow, VerificationMailIsAProperMessageWithAWorkingLink) {
    json account = SignUp("verify.me@example.com");
    Answer sent =
        Call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", account["idToken"]}});
    ASSERT_EQ(sent.status, 200) << sent.text;
    EXPECT_EQ(sent.body["kind"], "identitytoolkit#GetOobConfirmationCodeResponse");
    EXPECT_EQ(sent.body["email"], "verify.me@example.com");

    auto files = Outbox();
    ASSERT_EQ(files.size(), 1u);
    auto perms = std::filesystem::status(files[0]).permissions() & std::filesystem::perms::all;
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string mail = ReadAll(files[0]);
    std::string headers = mail.substr(0, mail.find("\r\n\r\n") + 2);
    for (const char* header :
         {"Date: ", "From: Varnhold <noreply@varnhold.invalid>\r\n",
          "To: verify.me@example.com\r\n", "Subject: Verify your email", "Message-ID: <",
          "MIME-Version: 1.0\r\n", "Content-Type: text/plain; charset=utf-8\r\n"}) {
        EXPECT_NE(headers.find(header), std::string::npos) << header;
    }
    EXPECT_NE(headers.find("Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n"), std::string::npos)
        << headers;
    // Every line ends in CRLF.
    for (std::size_t i = 0; i < mail.size(); ++i) {
        if (mail[i] == '\n') {
            ASSERT_TRUE(i > 0 && mail[i - 1] == '\r') << "bare LF at " << i;
        }
    }

    HttpRequest link = LinkInNewestMail();
    EXPECT_EQ(link.path, "/__/auth/action");
    EXPECT_EQ(link.Query("mode"), "verifyEmail");
    EXPECT_EQ(link.Query("apiKey"), kKey);
    HttpResponse page = Follow(link);
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("Your email has been verified"), std::string::npos);

    Answer lookup = Call("lookup", {{"idToken", account["idToken"]}});
    EXPECT_EQ(lookup.body["users"][0]["emailVerified"], true);
    // A refreshed token says so too.
    Answer refreshed = RefreshForm("grant_type=refresh_token&refresh_token=" +
                                   account["refreshToken"].get<std::string>());
    std::string error;
    EXPECT_EQ((*service_->Verify(refreshed.body["id_token"], &error))["email_verified"], true);

    // Single use.
    HttpResponse again = Follow(link);
    EXPECT_EQ(again.status, 400);
    EXPECT_NE(again.body.find("already been used"), std::string::npos);
}

TEST_F(MailFlow, VerificationCodeThroughUpdate) {
    json account = SignUp("rest.verify@example.com");
    auto send = [&] {
        return Call("sendOobCode",
                    {{"requestType", "VERIFY_EMAIL"}, {"idToken", account["idToken"]}});
    };
    ASSERT_EQ(send().status, 200);
    std::string code = LinkInNewestMail().Query("oobCode");

    struct Case {
        std::string code;
        int status;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{{"wrong-code", 400, "INVALID_OOB_CODE"},
                                           {code, 200, ""},
                                           {code, 400, "INVALID_OOB_CODE"}}) {
        Answer a = Call("update", {{"oobCode", c.code}});
        EXPECT_EQ(a.status, c.status) << a.text;
        EXPECT_EQ(a.message(), c.message);
        if (c.status == 200) {
            EXPECT_EQ(a.body["emailVerified"], true);
            EXPECT_EQ(a.body["localId"], account["localId"]);
        }
    }

    // Codes last three days.
    ASSERT_EQ(send().status, 200);
    std::string late = LinkInNewestMail().Query("oobCode");
    ASSERT_EQ(send().status, 200);
    std::string inTime = LinkInNewestMail().Query("oobCode");
    Advance(3ll * 24 * 3600 * 1000 - 1);
    EXPECT_EQ(Call("update", {{"oobCode", inTime}}).status, 200);
    Advance(1);
    EXPECT_EQ(Call("update", {{"oobCode", late}}).message(), "EXPIRED_OOB_CODE");
    EXPECT_EQ(Call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", "x"}}).message(),
              "INVALID_ID_TOKEN");
}

TEST_F(MailFlow, PasswordResetThroughTheBrowserForm) {
    json account = SignUp("forgetful@example.com", "old-password");
    EXPECT_EQ(
        Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}})
            .message(),
        "EMAIL_NOT_FOUND");
    EXPECT_EQ(Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}}).message(), "MISSING_EMAIL");
    EXPECT_TRUE(Outbox().empty());
    Answer sent = Call("sendOobCode",
                       {{"requestType", "PASSWORD_RESET"}, {"email", "Forgetful@example.com"}});
    ASSERT_EQ(sent.status, 200) << sent.text;
    EXPECT_NE(ReadAll(Outbox().back()).find("Subject: Reset your password"), std::string::npos);

    HttpRequest link = LinkInNewestMail();
    EXPECT_EQ(link.Query("mode"), "resetPassword");
    HttpResponse form = Follow(link);
    ASSERT_EQ(form.status, 200) << form.body;
    EXPECT_NE(form.body.find("forgetful@example.com"), std::string::npos);
    EXPECT_NE(form.body.find("method=\"post\""), std::string::npos);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"Cache-Control", "no-store"}, {"Referrer-Policy", "no-referrer"}}) {
        EXPECT_NE(std::find(form.headers.begin(), form.headers.end(), std::make_pair(name, value)),
                  form.headers.end())
            << name;
    }
    // Showing the form does not use the code up.
    EXPECT_EQ(Follow(link).status, 200);

    std::string fields =
        "mode=resetPassword&oobCode=" + auth::PercentEncode(Hidden(form.body, "oobCode")) +
        "&apiKey=" + auth::PercentEncode(Hidden(form.body, "apiKey"));
    HttpResponse weak = PostForm(fields + "&newPassword=abc");
    EXPECT_EQ(weak.status, 400);
    EXPECT_NE(weak.body.find("at least 6 characters"), std::string::npos);
    // ID tokens carry whole seconds: a reset revokes those of earlier seconds.
    Advance(1'000);
    HttpResponse done = PostForm(fields + "&newPassword=brand+new+password");
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_NE(done.body.find("Password changed"), std::string::npos);
    EXPECT_EQ(PostForm(fields + "&newPassword=yet-another-one").status, 400);
    EXPECT_EQ(Follow(link).status, 400);

    EXPECT_EQ(Call("signInWithPassword",
                   {{"email", "forgetful@example.com"}, {"password", "brand new password"}})
                  .status,
              200);
    EXPECT_EQ(Call("signInWithPassword",
                   {{"email", "forgetful@example.com"}, {"password", "old-password"}})
                  .message(),
              "INVALID_PASSWORD");
    // The old session ended with the reset; the reset proved the address.
    EXPECT_EQ(Call("lookup", {{"idToken", account["idToken"]}}).message(), "TOKEN_EXPIRED");
    Answer fresh = Call("signInWithPassword",
                        {{"email", "forgetful@example.com"}, {"password", "brand new password"}});
    EXPECT_EQ(
        Call("lookup", {{"idToken", fresh.body["idToken"]}}).body["users"][0]["emailVerified"],
        true);
}

TEST_F(MailFlow, PasswordResetThroughRest) {
    SignUp("rest.reset@example.com", "old-password");
    auto requestCode = [&] {
        EXPECT_EQ(Call("sendOobCode",
                       {{"requestType", "PASSWORD_RESET"}, {"email", "rest.reset@example.com"}})
                      .status,
                  200);
        return LinkInNewestMail().Query("oobCode");
    };
    std::string code = requestCode();
    Answer checked = Call("resetPassword", {{"oobCode", code}});
    ASSERT_EQ(checked.status, 200) << checked.text;
    EXPECT_EQ(checked.body["kind"], "identitytoolkit#ResetPasswordResponse");
    EXPECT_EQ(checked.body["email"], "rest.reset@example.com");
    EXPECT_EQ(checked.body["requestType"], "PASSWORD_RESET");

    struct Case {
        json body;
        int status;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{{"oobCode", "made-up"}, {"newPassword", "new-password"}}, 400, "INVALID_OOB_CODE"},
             {{{"oobCode", code}, {"newPassword", "tiny"}},
              400,
              "WEAK_PASSWORD : Password should be at least 6 characters"},
             {{{"oobCode", code}, {"newPassword", "new-password"}}, 200, ""},
             {{{"oobCode", code}, {"newPassword", "newer-password"}}, 400, "INVALID_OOB_CODE"},
             {{{"newPassword", "newer-password"}}, 400, "MISSING_OOB_CODE"}}) {
        Answer a = Call("resetPassword", c.body);
        EXPECT_EQ(a.status, c.status) << c.body.dump() << " " << a.text;
        EXPECT_EQ(a.message(), c.message) << c.body.dump();
    }
    EXPECT_EQ(Call("signInWithPassword",
                   {{"email", "rest.reset@example.com"}, {"password", "new-password"}})
                  .status,
              200);

    // Reset codes last an hour; a reset drops the account's other reset codes.
    std::string expiring = requestCode();
    Advance(3600'000);
    EXPECT_EQ(Call("resetPassword", {{"oobCode", expiring}}).message(), "EXPIRED_OOB_CODE");
    std::string first = requestCode();
    std::string second = requestCode();
    EXPECT_EQ(Call("resetPassword", {{"oobCode", first}, {"newPassword", "third-password"}}).status,
              200);
    EXPECT_EQ(Call("resetPassword", {{"oobCode", second}}).message(), "INVALID_OOB_CODE");
    // A verification code is no reset code.
    json session = Call("signInWithPassword",
                        {{"email", "rest.reset@example.com"}, {"password", "third-password"}})
                       .body;
    Call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", session["idToken"]}});
    EXPECT_EQ(Call("resetPassword", {{"oobCode", LinkInNewestMail().Query("oobCode")}}).message(),
              "INVALID_OOB_CODE");
}

TEST_F(MailFlow, ResetLiftsASignInLockout) {
    SignUp("locked@example.com", "old-password");
    for (int i = 0; i < 5; ++i) {
        Advance(10'000);
        Call("signInWithPassword", {{"email", "locked@example.com"}, {"password", "guess"}});
    }
    const json right = {{"email", "locked@example.com"}, {"password", "new-password"}};
    Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "locked@example.com"}});
    std::string code = LinkInNewestMail().Query("oobCode");
    EXPECT_EQ(Call("signInWithPassword", right).message().rfind("TOO_MANY_ATTEMPTS", 0), 0u);
    EXPECT_EQ(Call("resetPassword", {{"oobCode", code}, {"newPassword", "new-password"}}).status,
              200);
    EXPECT_EQ(Call("signInWithPassword", right).status, 200);
}

TEST_F(MailFlow, MailsPerAddressAreLimited) {
    SignUp("flooded@example.com");
    const json body = {{"requestType", "PASSWORD_RESET"}, {"email", "flooded@example.com"}};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Call("sendOobCode", body).status, 200) << i;
    EXPECT_EQ(Call("sendOobCode", body).message(), "TOO_MANY_ATTEMPTS_TRY_LATER");
    EXPECT_EQ(Outbox().size(), 10u);
    Advance(3600'000);
    EXPECT_EQ(Call("sendOobCode", body).status, 200);
}

TEST_F(MailFlow, PagesEscapeWhatTheyEcho) {
    // Without a configured key any key is taken, so a hostile one reaches the page.
    AuthConfig config = Config();
    config.apiKey = "";
    service_.reset();
    std::string error;
    service_ = MakeAuthService(config, &error);
    ASSERT_TRUE(service_) << error;
    SignUp("escape@example.com");
    Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "escape@example.com"}});
    HttpRequest link = LinkInNewestMail();
    link.query.erase("apiKey");
    link.query.emplace("apiKey", "\"><script>alert(1)</script>");
    HttpResponse page = Follow(link);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);
    EXPECT_NE(page.body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);

    struct Case {
        std::string mode;
        std::string code;
        std::string key;
    };
    for (const Case& c : std::vector<Case>{{"verifyEmail", "<b>x</b>", "k"},
                                           {"resetPassword", "<b>x</b>", "k"},
                                           {"<b>mode</b>", "x", "k"},
                                           {"verifyEmail", "x", ""}}) {
        HttpRequest request;
        request.method = "GET";
        request.path = "/__/auth/action";
        request.query = {{"mode", c.mode}, {"oobCode", c.code}, {"apiKey", c.key}};
        HttpResponse bad = Follow(request);
        EXPECT_EQ(bad.status, 400) << c.mode;
        EXPECT_EQ(bad.body.find("<b>"), std::string::npos) << c.mode;
    }
}

TEST_F(MailFlow, PagesRefuseAWrongKey) {
    SignUp("key@example.com");
    Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "key@example.com"}});
    HttpRequest link = LinkInNewestMail();
    for (const char* key : {"other-key", ""}) {
        link.query.erase("apiKey");
        link.query.emplace("apiKey", key);
        HttpResponse page = Follow(link);
        EXPECT_EQ(page.status, 400) << key;
        EXPECT_NE(page.body.find("This link is not valid."), std::string::npos) << key;
    }
    link.query.erase("apiKey");
    EXPECT_EQ(Follow(link).status, 400);
}

TEST_F(MailFlow, LinksWorkWithoutAConfiguredKey) {
    AuthConfig config = Config();
    config.apiKey = "";
    service_.reset();
    std::string error;
    service_ = MakeAuthService(config, &error);
    ASSERT_TRUE(service_) << error;
    json account = SignUp("nokey@example.com");
    ASSERT_EQ(
        Call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", account["idToken"]}})
            .status,
        200);
    HttpRequest verify = LinkInNewestMail();
    EXPECT_FALSE(verify.Query("apiKey").empty());
    HttpResponse verified = Follow(verify);
    EXPECT_EQ(verified.status, 200) << verified.body;
    EXPECT_EQ(Call("lookup", {{"idToken", account["idToken"]}}).body["users"][0]["emailVerified"],
              true);

    // A link mailed with an empty key still opens its page.
    ASSERT_EQ(
        Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "nokey@example.com"}})
            .status,
        200);
    HttpRequest reset = LinkInNewestMail();
    reset.query.erase("apiKey");
    reset.query.emplace("apiKey", "");
    HttpResponse form = Follow(reset);
    ASSERT_EQ(form.status, 200) << form.body;
    HttpResponse done =
        PostForm("mode=resetPassword&oobCode=" + auth::PercentEncode(reset.Query("oobCode")) +
                 "&apiKey=&newPassword=another-password");
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(Call("signInWithPassword",
                   {{"email", "nokey@example.com"}, {"password", "another-password"}})
                  .status,
              200);
}

}  // namespace
}  // namespace vh::backend::test
