#pragma once
// ContentIDHelper: the "online_id" file of a level folder, which holds the level's content id
// once it was first uploaded (UTF-8, no line end). Folders are level folder paths ending in "/".

#include <optional>
#include <string>
#include <string_view>

namespace vh {

class ContentIDHelper {
public:
    static constexpr const char* ContentIDFileName = "online_id";

    static bool isContentIDExists(std::string_view folder);
    // The file's whole text, or nullopt when it cannot be read.
    static std::optional<std::string> getContentID(std::string_view folder);
    // Writes id as the whole file (atomically); a failure is ignored.
    static void SetContentID(std::string_view folder, std::string_view id);
    static std::string generateContentID(std::string_view userID, std::string_view contentName) {
        return std::string(userID) + "_" + std::string(contentName);
    }
};

}  // namespace vh
