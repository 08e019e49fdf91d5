#pragma once
// The operator's token. A request carrying it ("Authorization: Bearer TOKEN") passes the
// database rules and the file store's policy, as the cloud's service credentials do; a request
// carrying any other bearer token is treated as though it carried none. The token lives in a
// file only its owner may read, is compared in constant time and is never logged.

#include <filesystem>
#include <string>
#include <string_view>

#include "backend/http/http_message.h"

namespace vh::backend {

// The shortest token taken: anything shorter could be guessed.
constexpr size_t kMinAdminTokenBytes = 16;

// The first line of `file` (a trailing "\r" dropped). Refused, with a reason, when the file is
// not a regular file, may be read or written by its group or others, is empty or holds a token
// shorter than kMinAdminTokenBytes or with spaces or control characters.
bool ReadAdminTokenFile(const std::filesystem::path& file, std::string* token, std::string* error);

// The token of an "Authorization: Bearer TOKEN" header, or "".
std::string BearerToken(const HttpRequest& request);

// True when `configured` is set and `given` is the same token. The time taken does not depend on
// where or whether they differ, nor on their lengths.
bool IsAdminToken(const std::string& configured, std::string_view given);

}  // namespace vh::backend
