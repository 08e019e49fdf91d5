#include "online/cds_content_rating_database.h"

#include "online/cds_users_database.h"

namespace vh::online {

Routine CDSContentRatingDatabase::GetContentScoreByUser(std::string contentID,
                                                        std::function<void(int64_t)> resultAction,
                                                        bool* ok) {
    co_await getDataSnapshotValueTask(
        Ref(contentID + "/" + userId() + "/rating"),
        [&](const DataSnapshot& s) {
            int64_t v = s.AsLong().value_or(0);
            if (resultAction)
                resultAction(v >= 1 && v <= 5 ? v : 0);
        },
        ok);
}

Routine CDSContentRatingDatabase::removeAllContentRatings(std::string contentID, bool* ok) {
    co_await deleteValueTask(Ref(contentID), ok);
}

Routine CDSContentRatingDatabase::CalculateContentStats(
    std::string contentID, std::function<void(const CDSContentStats&)> resultAction) {
    co_await getDataSnapshotValueTask(Ref(contentID), [&](const DataSnapshot& s) {
        CDSContentStats stats;
        int64_t sum = 0;
        for (const auto& player : s.children()) {
            auto score = player.Child("rating").AsLong();
            if (!score || *score < 1 || *score > 5)
                continue;
            sum += *score;
            stats.ratingCount++;
            stats.rank += CDSHelper::ratingToRank(*score);
        }
        stats.rating = stats.ratingCount
                           ? static_cast<double>(sum) / static_cast<double>(stats.ratingCount)
                           : 0.0;
        if (resultAction)
            resultAction(stats);
    });
}

}  // namespace vh::online
