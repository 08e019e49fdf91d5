#pragma once
// application/x-www-form-urlencoded bodies (token refresh, the password form) and the
// percent-encoding of values placed into links.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vh::backend::auth {

// name -> value, first occurrence wins; '+' is a space. Nullopt when an escape is malformed.
std::optional<std::map<std::string, std::string>> ParseFormBody(std::string_view body);

// Percent-encodes everything except unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string PercentEncode(std::string_view text);

// &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view text);

}  // namespace vh::backend::auth
