#pragma once
// CDSContentDatabase: the published levels' records under the content root: "List"/<contentID>
// holds one CDSContent each; "total_count" hands out index numbers (it only grows); "ids" lists
// the index numbers of the levels online, "available_count" its size. Counters and the list
// change only in transactions, so concurrent uploads get distinct numbers and keep each other's
// "ids" entries. Records read back are checked (CDSContent::FromJson); a hostile one is left
// out of a list and logged.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "online/cds_database.h"
#include "online/cds_records.h"

namespace vh::online {

enum class SearchOptions : int32_t { TopContent = 0, NewContent = 1, OwnContent = 2, None = 3 };

class CDSContentDatabase : public CDSDatabase {
  public:
    static constexpr const char* CONTENT_LIST_KEY = "List";
    static constexpr const char* TOTAL_CONTENT_COUNT_KEY = "total_count";
    static constexpr const char* AVAILABLE_CONTENT_COUNT_KEY = "available_count";
    static constexpr const char* IDS_LIST_KEY = "ids";
    static constexpr int MAX_RESULTS = 100;

    std::string contentListReference;

    // The query of a list request (see the options), read once; the records in the order of
    // the query's ordering (ascending), hostile ones left out.
    Routine GetContentListFromDatabaseCoroutine(
        SearchOptions searchOptions, int amount, std::string searchQuery, int fromID, int toID,
        std::function<void(const std::vector<CDSContent>&)> onComplete, bool* ok = nullptr);
    Routine GetRandomContentCoroutine(std::function<void(const CDSContent&)> onComplete);
    // The record's index number, or -1 when it has no record.
    Routine GetContentIndexNumber(std::string contentID, std::function<void(int64_t)> resultAction,
                                  bool* ok = nullptr);
    // A new level in one update: its record with the next index number, its entry at the end
    // of the random pick's pool ("ids" and "available_count"), and the counting of the upload
    // in the player's record ("totalContent", "todayContent", "lastUploadTime"). Read again and
    // retried while the rules refuse it as computed from values changed meanwhile. Delivers the
    // index number.
    Routine PublishNewContentCoroutine(std::string contentID, std::string contentName,
                                       std::vector<std::string> filePathes,
                                       std::string previewPath,
                                       std::function<void(int64_t)> resultAction,
                                       bool* ok = nullptr);
    Routine UpdateContentTask(std::string contentID, std::string contentName,
                              std::vector<std::string> filePathes, std::string previewPath,
                              bool* ok = nullptr);
    // Removes the record and its scores in one update; the last entry of the pool takes the
    // place of the record's entry.
    Routine RemoveContentFromDatabase(CDSContent content, bool* ok = nullptr);
    Routine UpdateCreatorNameForAllContent(std::string newName);
    // The current player's score for the level, with the level's statistics and its creator's
    // rank moved by it, in one update. `oldScoreAction` gets the score it replaces (0: none).
    Routine RateContentCoroutine(std::string contentID, int64_t newScore,
                                 std::function<void(int64_t)> oldScoreAction, bool* ok = nullptr);

    // The query a list request runs; nullopt reads the whole list node.
    std::optional<DatabaseQuery> BuildListQuery(SearchOptions searchOptions, int amount,
                                                const std::string& searchQuery, int fromID,
                                                int toID) const;
    // "ids" as a list of index numbers, whatever shape it comes back in.
    static std::vector<int64_t> IdsFromValue(const nlohmann::json& value);

  protected:
    void Start() override;

  private:
    // What a change of the pool needs: the counters, the highest position with its entry, and
    // the position of one index number (-1: none).
    struct PoolState {
        int64_t totalCount = 0, availableCount = 0;
        int64_t lastPosition = -1, lastEntry = 0;
        int64_t position = -1;
    };
    Routine ReadPool(std::optional<int64_t> indexNumber, PoolState* pool, bool* ok);
    // The note that names the level an update is about and the pool's positions it changes:
    // `position`, the first free one (`end`) and the one before it (`last`).
    static nlohmann::json PoolMove(const std::string& contentID, const std::string& position,
                                   const PoolState& pool);
    std::string ListRef(const std::string& contentID) const;
};

}  // namespace vh::online
