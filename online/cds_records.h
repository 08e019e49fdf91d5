#pragma once
// The records of the online service in their JSON form (members named as the fields, in this
// order): a published level, a player's account record, and computed rating statistics.
//
// Records come from a database every client writes to, so reading one is a check as well: a
// member of the wrong type, a name longer than the database accepts, a negative index or a file
// path outside the creator's "Levels/" folder makes the whole record unreadable (nullopt with a
// reason) rather than shown or followed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vh::online {

// The longest names the database accepts, in characters.
inline constexpr size_t kMaxNameChars = 200;
inline constexpr size_t kMaxEmailChars = 320;

struct CDSContent {
    int64_t indexNumber = 0;
    std::string contentID;
    std::string contentName;
    std::string creatorID;
    std::string creatorName;
    std::vector<std::string> filePathes;
    std::string previewPath;
    int64_t rating = 0;
    int64_t ratingCount = 0;
    int64_t rank = 0;

    nlohmann::ordered_json ToJson() const;
    std::string ToJsonText() const { return ToJson().dump(); }
    static std::optional<CDSContent> FromJson(const nlohmann::json& j,
                                              std::string* error = nullptr);
    static std::optional<CDSContent> FromJsonText(const std::string& text,
                                                  std::string* error = nullptr);
};

struct CDSUser {
    std::string username;
    std::string email;
    int64_t totalContent = 0;
    int64_t rank = 0;
    int64_t todayContent = 0;
    int64_t lastUploadTime = -1;
    int64_t dailyUploadLimit = 10;

    nlohmann::ordered_json ToJson() const;
    static std::optional<CDSUser> FromJson(const nlohmann::json& j, std::string* error = nullptr);
};

struct CDSContentStats {
    double rating = 0;
    int64_t ratingCount = 0;
    int64_t rank = 0;
};

// Whether `path` names a file of a level under "Levels/<creatorID>/": no empty, "." or ".."
// segment, no control character or backslash, and a last segment fit as a local file name.
bool IsLevelStoragePath(const std::string& path, const std::string& creatorID);

}  // namespace vh::online
