#pragma once
// The database's total order of keys and values, which queries sort and filter by.
// Values: null < false < true < numbers (by value) < strings < objects (all objects tie).
// Keys: keys that read as 32-bit integers come first, by number, then the other keys.
// Strings compare by UTF-16 code units, as JavaScript does, so "\uf8ff" sorts after every
// character of the Basic Multilingual Plane below it and after every astral character.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vh::backend {

// <0, 0 or >0 as a sorts before, with or after b.
int CompareStrings(std::string_view a, std::string_view b);
int CompareKeys(std::string_view a, std::string_view b);
// `a` and `b` may be null pointers, meaning an absent value (null).
int CompareValues(const nlohmann::json* a, const nlohmann::json* b);

// The key as a 32-bit integer when it is written as one ("0", "17", "-3"; not "01" or "+1").
std::optional<int> KeyAsInteger(std::string_view key);

}  // namespace vh::backend
