#pragma once
// What the web gallery shows, read through the server's own stores exactly as any signed-in
// player may read them: the reads go through the database's rules and the file store's policy
// as a signed-in reader who owns nothing (no player's private record, no reports, no upload
// counters can be read that way). Levels that the game's browser hides (reported by
// online::CDSMain::kHideReportCount players) are left out here too; a level whose record is gone
// is gone from every page at once, as nothing is kept between requests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/storage/object_store.h"

namespace vh::backend {

class DatabaseService;
class StorageService;

namespace gallery {

// The reader the gallery reads as: signed in, e-mail not verified, its id never a database key
// (it holds a '/'), so no rule that grants a player their own records grants it anything.
const nlohmann::json& ReaderAuth();
const std::string& ReaderUid();

struct Level {
    std::string id, name, creatorId, creatorName, previewPath;
    std::vector<std::string> files;
    int64_t indexNumber = 0, rating = 0, ratingCount = 0, rank = 0;
    // The average of the stars given, 0 when nobody rated it.
    double Stars() const { return ratingCount > 0 ? static_cast<double>(rating) / static_cast<double>(ratingCount) : 0; }
};

struct LevelPage {
    std::vector<Level> levels;
    bool more = false;  // a next page has levels
};

// What a level's files tell: the size of the field and the kinds of blocks on it, and when it
// was uploaded.
struct LevelFacts {
    int width = 0, height = 0;  // cells; 0 when the level data could not be read
    std::vector<int> kinds;     // the object categories used (ObjectType values), ascending
    int64_t uploadedMs = 0;     // when its level data was stored; 0 when unknown
};

struct Creator {
    std::string id, name;
    std::optional<int64_t> rank;
    int64_t uploaded = 0;  // their levels online (hidden ones too: their records are public)
    LevelPage levels;      // the levels shown, newest first
};

// One file of a level, as the game's download names it.
struct LevelFile {
    std::string name;  // the last segment of its path
    std::string data;
    int64_t modifiedMs = 0;
};

class Catalog {
  public:
    static constexpr size_t kPerPage = 100;
    static constexpr size_t kMaxSearchBytes = 200;
    enum class Order { Best, Newest };

    Catalog(DatabaseService* database, StorageService* storage, std::string databaseNamespace,
            std::string bucket);

    // Page `page` (from 0) of the levels as the game's browser orders them: the best by rank,
    // the newest by index number, highest first (ties by id, last first).
    LevelPage List(Order order, size_t page) const;
    // The levels whose name holds `text` in any case (Unicode case folding), in name order.
    LevelPage Search(const std::string& text, size_t page) const;
    // The level with id `id`; nothing when there is none, it is hidden or its record is unusable.
    std::optional<Level> Find(const std::string& id) const;
    // A creator and page `page` of their levels; nothing when the id names no player with a
    // name or a level.
    std::optional<Creator> FindCreator(const std::string& uid, size_t page) const;

    LevelFacts Facts(const Level& level) const;
    // The level's files as the game downloads them (its preview left out); nothing when one
    // cannot be read.
    std::optional<std::vector<LevelFile>> Files(const Level& level) const;
    // The level's preview picture with its metadata.
    std::optional<StoredObject> Preview(const Level& level, std::string* data) const;

    // Lower-case (folded) form of a name for the search; exposed for tests.
    static std::string Fold(const std::string& text);

  private:
    DatabaseService* database_;
    StorageService* storage_;
    std::string namespace_;
    std::string bucket_;
};

}  // namespace gallery
}  // namespace vh::backend
