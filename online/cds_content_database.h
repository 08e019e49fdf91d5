#pragma once
// CDSContentDatabase: the published levels' records under the content root: "List"/<contentID>
// holds one CDSContent each; "total_count" hands out index numbers (it only grows); "ids" lists
// the index numbers of the levels online, "available_count" its size. Counters and the list
// change only in transactions, so concurrent uploads get distinct numbers and keep each other's
// "ids" entries. Records read back are checked (CDSContent::FromJson); a hostile one is left
// out of a list and logged.

#include <cstdint>
#include <functional>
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
    // Hands out a new index number and lists it online; delivers the number (0 when the count
    // transaction failed).
    Routine IncreaseContentCountCoroutine(std::function<void(int64_t)> resultAction);
    Routine AddContentTask(int64_t indexNumber, std::string contentID, std::string contentName,
                           std::vector<std::string> filePathes, std::string previewPath,
                           bool* ok = nullptr);
    Routine UpdateContentTask(std::string contentID, std::string contentName,
                              std::vector<std::string> filePathes, std::string previewPath,
                              bool* ok = nullptr);
    Routine RemoveContentFromDatabase(CDSContent content);
    Routine RemoveContentIndexFromAvailableList(int64_t contentIndexNumber,
                                                std::function<void(int64_t)> availableLevelsAction);
    Routine UpdateCreatorNameForAllContent(std::string newName);
    Routine UpdateContentStats(std::string contentID, int64_t oldScore, int64_t newScore);

    // The query a list request runs; nullopt reads the whole list node.
    std::optional<DatabaseQuery> BuildListQuery(SearchOptions searchOptions, int amount,
                                                const std::string& searchQuery, int fromID,
                                                int toID) const;
    // "ids" as a list of index numbers, whatever shape it comes back in.
    static std::vector<int64_t> IdsFromValue(const nlohmann::json& value);

  protected:
    void Start() override;

  private:
    Routine AddContentIndexToAvailableList(int64_t indexNumber,
                                           std::function<void(int64_t)> countAction);
    Routine UpdateAvailableContentCount(int64_t count);
    std::string ListRef(const std::string& contentID) const;
};

}  // namespace vh::online
