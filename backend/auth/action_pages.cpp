/*
 * Builds complete HTML responses as strings. MessagePage and ResetPasswordForm escape their
 * values, assemble the inner markup and hand it to Page, which adds the shared layout, style and
 * protective headers.
 */
#include "backend/auth/action_pages.h"

#include "backend/auth/form_body.h"

namespace vh::backend::auth {
// `inner` goes into the body as it is, so callers must escape every value in it first; `title` is
// escaped here, for both places it appears. `formActions` is placed unchanged in the policy
// header.
HttpResponse Page(int status, const std::string& title, const std::string& inner,
                  const std::string& formActions) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    // default-src 'none' blocks scripts, images and other loads, and 'unsafe-inline' is needed for
    // the style block below. form-action, frame-ancestors and base-uri do not fall back to
    // default-src, so each is named.
    response.headers = {
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'unsafe-inline'; form-action " + formActions +
             "; frame-ancestors 'none'; base-uri 'none'"},
    };
    response.body =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>" +
        HtmlEscape(title) +
        "</title><style>"
        "body{font-family:sans-serif;background:#20242a;color:#eee;margin:0}"
        "main{max-width:26em;margin:4em auto;padding:1.5em;background:#2e333b;border-radius:8px}"
        "input{width:100%;box-sizing:border-box;padding:.5em;margin:.5em 0}"
        "button{padding:.5em 1.5em}.problem{color:#ff8a80}"
        "</style></head><body><main><h1>" +
        HtmlEscape(title) + "</h1>" + inner + "</main></body></html>\n";
    return response;
}

HttpResponse MessagePage(int status, const std::string& title, const std::string& message) {
    return Page(status, title, "<p>" + HtmlEscape(message) + "</p>");
}

HttpResponse ResetPasswordForm(const std::string& email, const std::string& oobCode,
                               const std::string& apiKey, const std::string& problem) {
    std::string inner = "<p>for " + HtmlEscape(email) + "</p>";
    if (!problem.empty())
        inner += "<p class=\"problem\">" + HtmlEscape(problem) + "</p>";
    // The hidden fields carry the mode, code and key, so the post holds all of them without
    // relying on the page's query string. The relative target resolves beside the current URL.
    inner +=
        "<form method=\"post\" action=\"action\">"
        "<input type=\"hidden\" name=\"mode\" value=\"resetPassword\">"
        "<input type=\"hidden\" name=\"oobCode\" value=\"" +
        HtmlEscape(oobCode) +
        "\">"
        "<input type=\"hidden\" name=\"apiKey\" value=\"" +
        HtmlEscape(apiKey) +
        "\">"
        "<label for=\"newPassword\">New password</label>"
        "<input type=\"password\" id=\"newPassword\" name=\"newPassword\" minlength=\"6\" "
        "autocomplete=\"new-password\" required>"
        "<button type=\"submit\">Save</button></form>";
    // The first showing has no problem and gets 200; showing the form again with a problem gets
    // 400.
    return Page(problem.empty() ? 200 : 400, "Reset your password", inner);
}

}  // namespace vh::backend::auth
