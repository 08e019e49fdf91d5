#pragma once
// The small HTML pages behind the links in the service's mails: the page that confirms an
// address and the form that sets a new password. Every value echoed into a page is
// HTML-escaped; the pages carry headers that keep them out of caches, frames and referrers
// (their URLs hold single-use codes).

#include <string>

#include "backend/http/http_message.h"

namespace vh::backend::auth {

// A page with a heading over `innerHtml` (already escaped); its forms may post to
// `formActions` (a Content-Security-Policy source list) and to nothing else.
HttpResponse Page(int status, const std::string& title, const std::string& innerHtml,
                  const std::string& formActions = "'self'");

// A page with a heading and one paragraph, both plain text.
HttpResponse MessagePage(int status, const std::string& title, const std::string& message);

// The form that posts a new password for `email` back to the action page. `problem`, when not
// empty, is shown above the field.
HttpResponse ResetPasswordForm(const std::string& email, const std::string& oobCode,
                               const std::string& apiKey, const std::string& problem);

}  // namespace vh::backend::auth
