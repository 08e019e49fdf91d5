#pragma once
// CDSHelper: the small utilities the online service and the menus share, and CDSFailure, the
// failure a backend request ends with (its error number and a text for the log).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vh::online {

struct CDSContent;

struct CDSFailure {
    int code = -1;  // the backend's error number; -1 when it carries none
    std::string message;
};

class CDSHelper {
  public:
    // The seconds from `nowMs` until a day has passed since `lastMs` (server milliseconds),
    // rounded up, so a wait that has begun this very second reads 23h:59m and not a whole day
    // that the clock format drops; 0 once the day is over.
    static int64_t SecondsUntilDayPassed(int64_t lastMs, int64_t nowMs);
    static constexpr const char* contentPrefKey = "content_data";
    static constexpr int64_t SECONDS_IN_DAY = 86400;

    // True when the text holds "@" and "."; where and in what order does not matter.
    static bool isValidEmail(std::string_view email);
    // "P-" and a stable 32-bit signed hash of this device's identifier.
    static std::string getDefaultNickname();
    // The failure's error number, -1 when there is none.
    static int getErrorCode(const std::optional<CDSFailure>& failure) {
        return failure ? failure->code : -1;
    }
    // Error numbers that mean the service was not reached (no answer came), not that it
    // refused: 19 of the accounts service, -24 of the database, -13030 of the file store.
    static constexpr int kAuthNetworkError = 19, kDatabaseNetworkError = -24,
                         kStorageNetworkError = -13030;
    static bool isNetworkFailure(int code) {
        return code == kAuthNetworkError || code == kDatabaseNetworkError ||
               code == kStorageNetworkError;
    }
    static bool isDirectoryPath(const std::string& path);
    // The part of a content id before its first "_".
    static std::string getCreatorID(std::string_view contentID);
    // Rank points of a score: 1..5 give -2..2, anything else 0.
    static int64_t ratingToRank(int64_t rating);
    static float getAverageRating(int64_t ratingSum, int64_t ratingCount);
    static int64_t msToSeconds(int64_t ms) { return ms / 1000; }
    // "HHh:MMm" of the hours within the day and the minutes; whole days are dropped.
    static std::string secondsToTimeFormat(int64_t seconds);

    static void SaveTempContent(const CDSContent& content);
    static std::optional<CDSContent> GetTempContent();

    // For tests: the identifier the default nickname is made from; empty: the machine's.
    static void SetDeviceIdForTests(std::string id);
};

// Cuts UTF-8 text to at most `maxChars` code points.
std::string ClipUtf8(std::string_view text, size_t maxChars);
// Cuts UTF-8 text, at a character boundary, to at most `maxLength` bytes: within the limit of a
// rule's "length" whether it counts characters, UTF-16 units (Firebase) or bytes (the embedded
// backend today).
std::string ClipForDatabase(std::string_view text, size_t maxLength);

}  // namespace vh::online
