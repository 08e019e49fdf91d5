#pragma once
// CDSContentRatingDatabase: the players' scores under the ratings root, one per player and
// level at <contentID>/<userID>/rating (1 to 5), replaced when the player rates again.

#include <cstdint>
#include <functional>
#include <string>

#include "online/cds_database.h"
#include "online/cds_records.h"

namespace vh::online {

class CDSContentRatingDatabase : public CDSDatabase {
  public:
    // The current account's score for the level; 0 when it has none.
    Routine GetContentScoreByUser(std::string contentID, std::function<void(int64_t)> resultAction,
                                  bool* ok = nullptr);
    Routine removeAllContentRatings(std::string contentID, bool* ok = nullptr);
    Routine CalculateContentStats(std::string contentID,
                                  std::function<void(const CDSContentStats&)> resultAction);
};

}  // namespace vh::online
