#pragma once
// UTF-8 checks shared by the database, its rules and the file store. Keys, names and texts that
// reach a JSON answer must be well-formed UTF-8, or every later answer that holds them would fail.

#include <cstddef>
#include <string_view>

namespace vh::backend {

// True for well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The length of `text` in UTF-16 code units, as JavaScript and the rules language count it (a
// character outside the Basic Multilingual Plane counts 2). `text` must be valid UTF-8.
std::size_t Utf16Length(std::string_view text);

}  // namespace vh::backend
