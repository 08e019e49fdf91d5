#pragma once
// IOHelper: every local path and small stored value of the level storage, as static calls.
// P is the app data dir (AppDir, no trailing separator); paths are built by plain text
// concatenation with "/":
//   P + "/Levels/"      one folder per own level, named by the level's name
//   P + "/TempData/"    holds the temporary level folder "TempLevel"
//   P + "/Previews/"    cached preview pictures of online levels, contentID + ".jpg"
//   P + "/Ratings.txt"  the player's own ratings, lines in pairs: content id, then the rating
// Small values live in the settings store. Every file write replaces the file atomically; writes
// into a level folder keep their temporary files in its staging folder (FolderUpdate). A file is
// there only when it is a regular file: a folder of that name counts as no file.
// Holds no state besides its names (and a clock that tests may set).

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"

namespace vh {

class IOHelper {
public:
    static constexpr const char* mainFilename = "level_data";
    static constexpr const char* previewFilename = "Preview";
    static constexpr const char* previewFileExtension = ".jpg";
    static constexpr const char* dataFileExtension = ".txt";
    static constexpr const char* objectParametersDataFileName = "ObjectParams";
    static constexpr const char* additionalDataFileName = "Prefs";
    static constexpr const char* tempLevelName = "TempLevel";
    static constexpr const char* levelCompleteFilename = "ready_to_upload";
    // The recording of the win that made the level ready (kept and removed with the marker).
    static constexpr const char* winningRunFilename = "winning_run.txt";
    static constexpr const char* ratingsFileName = "Ratings.txt";
    static constexpr const char* newLevelNameKey = "new_level_name";
    static constexpr const char* clearCacheTimeKey = "clear_cache_time";
    // Days between two emptyings of the preview cache.
    static constexpr int kCacheDays = 30;

    static std::string persistentDataPath();
    static std::string tempDirectory();
    static std::string levelsDirectory();
    static std::string cacheDirectory();

    // (fromTempDir ? tempDirectory : levelsDirectory) + folderName + "/" + filename + extension.
    static std::string getLevelFilePath(std::string_view folderName, std::string_view filename,
                                        std::string_view extension, bool fromTempDir);
    // False for an empty filename; otherwise whether that file exists (as a regular file).
    static bool isLevelFileExists(std::string_view folderName, std::string_view filename,
                                  std::string_view extension, bool fromTempDir);
    static bool isLevelFileExists(std::string_view path);
    static bool isValidFilename(std::string_view fn) { return !fn.empty(); }

    // s without every character that is not a letter, a non-spacing mark, a decimal digit,
    // connector punctuation, white space or "-" (any script). s is UTF-8; invalid bytes go too.
    static std::string GetGoodFileName(std::string_view s);

    // A vector under prefsName + "x", + "y", + "z" in the settings store.
    static void SetVectorPref(std::string_view prefsName, Vec3 v);
    static Vec3 GetVectorPref(std::string_view prefsName, Vec3 defValue);

    // Deletes the temporary level folder and everything in it, if it exists.
    static void RemoveTempData();

    // Stores the player's rating of an online level in the ratings file: replaces the line after
    // the first line equal to levelID, or appends the id and the rating. An id that is the file's
    // last line gets the rating appended after it. Ids holding a line break are refused (logged),
    // since they would break the file's line pairs. A ratings file that is there but cannot be
    // read is never rewritten (logged), since that would lose every earlier rating.
    static void SaveLevelRating(std::string_view levelID, int rating);
    // The stored rating, or -1 when the file or the id is absent (or the id has no rating line);
    // a rating line that is not a decimal integer reads as 0. Never creates the file.
    static int getSavedLevelRating(std::string_view levelID);

    static void SaveNewLevelName(std::string_view levelName);
    static std::string getNewLevelName();
    static void ClearNewLevelName();

    // Whether `folder` (a level folder path, with or without the final "/") holds a level file,
    // "level_data.txt", as a regular file: a folder without one has nothing to play or edit.
    static bool HoldsLevelFile(std::string_view folder);
    // The own levels: the names of the levels directory's subfolders that hold a level file, in
    // the order the directory lists them. Each folder is swept first (an interrupted save is
    // finished or thrown away); a folder without a level file is left out with a logged line and
    // left on the disk as it is.
    static std::vector<std::string> OwnLevelNames();

    // Own levels only: levelsDirectory + levelName + "/ready_to_upload".
    static bool isLevelReadyToUpload(std::string_view levelName);
    // Does nothing when the level's folder does not exist; otherwise creates the empty marker
    // (isReady) or deletes it.
    static void SetLevelReadyToUpload(std::string_view levelName, bool isReady);

    // Content ids name files in the cache, so only ids that are one plain file name component
    // (no "/", "\", NUL, not "." or "..") are cached; others are never reported cached.
    static bool isPreviewCached(std::string_view contentID);
    static std::string getCachedPreviewPath(std::string_view contentID);
    // Writes the picture to the cache. Never fails outward: a failure logs
    // "Failed to save preview: " and the reason.
    static void TryCachePreview(std::string_view contentID, std::span<const uint8_t> previewBytes);

    // Called once when the main menu starts: creates the cache folder and sets the next clear
    // time on first use; empties the cache (files only) once the stored time has passed and
    // moves the time 30 days ahead. A stored time that cannot be read is replaced by now + 30 days
    // with a logged warning.
    static void InitCacheDirectory();

    // The clear time format: local time, "YYYY-MM-DDTHH:MM:SS".
    static std::string FormatLocalTime(std::time_t t);
    static std::optional<std::time_t> ParseLocalTime(std::string_view text);
    // For tests: the time InitCacheDirectory takes as now (nullopt: the real clock).
    static void SetNowForTests(std::optional<std::time_t> now);
};

}  // namespace vh
