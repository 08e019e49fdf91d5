#pragma once
// The sample levels a new backend starts with, so a first look at the online levels is never at
// an empty list. Each is a level folder (named as the level is called) under one folder of the
// game's assets, and is published as a player would publish it, through the services and their
// rules, by the "Varnhold" account: a real account whose password is drawn at random and then
// forgotten, so nobody can sign in as it.

#include <filesystem>
#include <string>

#include "backend/service.h"

namespace vh::backend {

struct SampleServices {
    Service* auth = nullptr;
    Service* database = nullptr;
    Service* storage = nullptr;
    std::string apiKey;  // the key the accounts service takes; empty: it takes any
    std::string bucket;  // the file store's bucket
};

// The creator account's name and address.
constexpr const char* kSampleCreatorName = "Varnhold";
constexpr const char* kSampleCreatorEmail = "levels@varnhold.invalid";

// Publishes every level folder directly under `dir` (in name order) with index numbers 1, 2, ...
// on a backend that holds nothing yet. A missing `dir` publishes nothing (logged); a folder that
// is not a level is skipped (logged). False with a reason when a service refuses a write.
bool AddSampleLevels(const std::filesystem::path& dir, const SampleServices& services,
                     std::string* error);

}  // namespace vh::backend
