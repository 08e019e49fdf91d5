#include "online/cds_content_database.h"

#include <random>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "online/cds_prefs.h"
#include "online/cds_users_database.h"

namespace vh::online {

void CDSContentDatabase::Start() {
    CDSDatabase::Start();
    contentListReference = Ref(CONTENT_LIST_KEY);
}

std::string CDSContentDatabase::ListRef(const std::string& contentID) const {
    return Ref(std::string(CONTENT_LIST_KEY) + "/" + contentID);
}

std::vector<int64_t> CDSContentDatabase::IdsFromValue(const nlohmann::json& value) {
    std::vector<int64_t> ids;
    DataSnapshot s("ids", value);
    if (!value.is_array() && !value.is_object())
        return ids;
    std::vector<DataSnapshot> children = s.children();
    std::stable_sort(children.begin(), children.end(),
                     [](const DataSnapshot& a, const DataSnapshot& b) {
                         return CompareDatabaseKeys(a.key(), b.key()) < 0;
                     });
    for (const auto& c : children)
        if (auto v = c.AsLong())
            ids.push_back(*v);
    return ids;
}

std::optional<DatabaseQuery> CDSContentDatabase::BuildListQuery(SearchOptions searchOptions,
                                                                int amount,
                                                                const std::string& searchQuery,
                                                                int fromID, int toID) const {
    std::optional<DatabaseQuery> q;
    std::string list = Ref(CONTENT_LIST_KEY);
    switch (searchOptions) {
        case SearchOptions::TopContent:
            q = DatabaseQuery{list, "rank", {}, {}, {}, amount};
            break;
        case SearchOptions::NewContent:
            q = DatabaseQuery{list, "indexNumber", {}, {}, {}, amount};
            break;
        case SearchOptions::OwnContent:
            return DatabaseQuery{list, "creatorID", userId(), {}, {}, 0};
        case SearchOptions::None:
            break;
    }
    if (!searchQuery.empty())
        q = DatabaseQuery{list, "contentName", {}, searchQuery, searchQuery + "\xEF\xA3\xBF", 0};
    if (toID > 0 && fromID >= 0) {
        if (!q)
            q = DatabaseQuery{list, "indexNumber", {}, {}, {}, 0};
        q->startAt = fromID;
        q->endAt = toID;
    }
    return q;
}

Routine CDSContentDatabase::GetContentListFromDatabaseCoroutine(
    SearchOptions searchOptions, int amount, std::string searchQuery, int fromID, int toID,
    std::function<void(const std::vector<CDSContent>&)> onComplete, bool* ok) {
    std::optional<DatabaseQuery> q =
        BuildListQuery(searchOptions, amount, searchQuery, fromID, toID);
    std::vector<CDSContent> list;
    bool got = false;
    auto parse = [&](const DataSnapshot& s) {
        got = true;
        for (const auto& child : s.children()) {
            std::string why;
            auto c = CDSContent::FromJson(child.value(), &why);
            if (!c || c->contentID != child.key()) {
                Log::Warning("A content record was left out: ", c ? "its key is not its id" : why);
                continue;
            }
            list.push_back(std::move(*c));
        }
    };
    if (q)
        co_await getQuerySnapshotTask(*q, parse, ok);
    else
        co_await getDataSnapshotValueTask(Ref(CONTENT_LIST_KEY), parse, ok);
    if (got && onComplete)
        onComplete(list);
}

Routine CDSContentDatabase::GetRandomContentCoroutine(
    std::function<void(const CDSContent&)> onComplete) {
    int64_t count = -1;
    co_await getDataSnapshotValueTask(Ref(AVAILABLE_CONTENT_COUNT_KEY), [&](const DataSnapshot& s) {
        if (auto v = s.AsLong())
            count = *v;
    });
    if (count <= 0)
        co_return;
    int max = count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
    int r = Random::AsideRange(0, max);
    int64_t index = 1;
    Log::Info("Content count: ", count, " Max: ", max, " R: ", r);
    DatabaseQuery idq{Ref(IDS_LIST_KEY), "$key", nlohmann::json(std::to_string(r)), {}, {}, 0};
    co_await getQuerySnapshotTask(idq, [&](const DataSnapshot& s) {
        for (const auto& c : s.children())
            if (auto v = c.AsLong())
                index = *v;
    });
    Log::Info("Content index: ", index);
    DatabaseQuery cq{Ref(CONTENT_LIST_KEY), "indexNumber", nlohmann::json(index), {}, {}, 0};
    std::vector<CDSContent> found;
    co_await getQuerySnapshotTask(cq, [&](const DataSnapshot& s) {
        for (const auto& c : s.children())
            if (auto content = CDSContent::FromJson(c.value());
                content && content->contentID == c.key())
                found.push_back(std::move(*content));
    });
    for (const auto& c : found) {
        Log::Info("Content name: ", c.contentName);
        if (onComplete)
            onComplete(c);
        break;
    }
}

Routine CDSContentDatabase::GetContentIndexNumber(std::string contentID,
                                                  std::function<void(int64_t)> resultAction,
                                                  bool* ok) {
    co_await getDataSnapshotValueTask(
        ListRef(contentID) + "/indexNumber",
        [&](const DataSnapshot& s) {
            auto v = s.AsLong();
            if (resultAction)
                resultAction(v && *v >= 0 ? *v : -1);
        },
        ok);
}

namespace {

// The other nodes a grouped update touches, named as the rules name them.
constexpr const char* kUsersRoot = "users";
constexpr const char* kRatingsRoot = "ratings";
constexpr const char* kMovesRoot = "moves";

// The position a key of "ids" names, or -1 when it names none.
int64_t PositionOf(const std::string& key) {
    if (key.empty() || key.size() > 10 || key.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(key);
}

}  // namespace

nlohmann::json CDSContentDatabase::PoolMove(const std::string& contentID,
                                            const std::string& position, const PoolState& pool) {
    nlohmann::json move = {{"contentID", contentID},
                           {"position", position},
                           {"end", std::to_string(pool.lastPosition + 1)}};
    if (pool.lastPosition >= 0)
        move["last"] = std::to_string(pool.lastPosition);
    return move;
}

Routine CDSContentDatabase::ReadPool(std::optional<int64_t> indexNumber, PoolState* pool,
                                     bool* ok) {
    *pool = PoolState{};
    bool read = false;
    co_await getDataSnapshotValueTask(
        Ref(TOTAL_CONTENT_COUNT_KEY),
        [&](const DataSnapshot& s) { pool->totalCount = s.AsLong().value_or(0); }, &read);
    if (!read) {
        *ok = false;
        co_return;
    }
    co_await getDataSnapshotValueTask(
        Ref(AVAILABLE_CONTENT_COUNT_KEY),
        [&](const DataSnapshot& s) { pool->availableCount = s.AsLong().value_or(0); }, &read);
    if (!read) {
        *ok = false;
        co_return;
    }
    DatabaseQuery last{Ref(IDS_LIST_KEY), "$key", {}, {}, {}, 1};
    co_await getQuerySnapshotTask(
        last,
        [&](const DataSnapshot& s) {
            for (const auto& c : s.children()) {
                pool->lastPosition = std::max(pool->lastPosition, PositionOf(c.key()));
                pool->lastEntry = c.AsLong().value_or(0);
            }
        },
        &read);
    if (!read) {
        *ok = false;
        co_return;
    }
    if (indexNumber) {
        DatabaseQuery where{Ref(IDS_LIST_KEY), "$value", nlohmann::json(*indexNumber), {}, {}, 0};
        co_await getQuerySnapshotTask(
            where,
            [&](const DataSnapshot& s) {
                for (const auto& c : s.children()) {
                    int64_t p = PositionOf(c.key());
                    if (p >= 0 && (pool->position < 0 || p < pool->position))
                        pool->position = p;
                }
            },
            &read);
        if (!read) {
            *ok = false;
            co_return;
        }
    }
    *ok = true;
}

Routine CDSContentDatabase::PublishNewContentCoroutine(std::string contentID,
                                                       std::string contentName,
                                                       std::vector<std::string> filePathes,
                                                       std::string previewPath,
                                                       std::function<void(int64_t)> resultAction,
                                                       bool* ok) {
    if (ok)
        *ok = false;
    std::string uid = userId();
    std::string me = std::string(kUsersRoot) + "/" + uid;
    Log::Info("PATHES: ", filePathes.size());
    for (int attempt = 0; attempt < kMaxUpdateTries; ++attempt) {
        std::optional<CDSUser> user;
        bool read = false;
        co_await getDataSnapshotValueTask(
            me, [&](const DataSnapshot& s) { user = CDSUser::FromJson(s.value()); }, &read);
        if (!read)
            co_return;
        if (!user) {
            Fail(CDSFailure{-1, "the account record is missing or unreadable"}, nullptr);
            co_return;
        }
        PoolState pool;
        co_await ReadPool(std::nullopt, &pool, &read);
        if (!read)
            co_return;
        int64_t today = user->todayContent, limit = user->dailyUploadLimit;
        int64_t index = pool.totalCount + 1;
        std::string position = std::to_string(pool.lastPosition + 1);
        CDSContent c;
        c.indexNumber = index;
        c.contentID = contentID;
        c.contentName = ClipForDatabase(contentName, kMaxNameChars);
        c.creatorID = uid;
        // The name the account has, which the record must carry.
        c.creatorName = user->username;
        c.filePathes = filePathes;
        c.previewPath = previewPath;
        nlohmann::json update = {
            {ListRef(contentID), nlohmann::json::parse(c.ToJsonText())},
            {Ref(TOTAL_CONTENT_COUNT_KEY), index},
            {Ref(IDS_LIST_KEY) + "/" + position, index},
            {Ref(AVAILABLE_CONTENT_COUNT_KEY), pool.availableCount + 1},
            {me + "/totalContent", user->totalContent + 1},
            {me + "/todayContent", today < limit ? today + 1 : 1},
            {me + "/lastUploadTime", ServerTimestamp()},
            {std::string(kMovesRoot) + "/" + uid, PoolMove(contentID, position, pool)},
            {std::string(kRatingsRoot) + "/" + contentID, nullptr}};
        bool written = false, refused = false;
        co_await updateRootTask(std::move(update), &written, &refused);
        if (written) {
            Log::Info("Added COUNT OF AVAILABLE LEVELS: ", pool.availableCount + 1);
            CDSPrefs::SetContentUploadedCount(user->totalContent + 1);
            if (ok)
                *ok = true;
            if (resultAction)
                resultAction(index);
            co_return;
        }
        if (!refused)
            co_return;
    }
    Fail(CDSFailure{-3, "the new level's record was refused"}, nullptr);
}

Routine CDSContentDatabase::UpdateContentTask(std::string contentID, std::string contentName,
                                              std::vector<std::string> filePathes,
                                              std::string previewPath, bool* ok) {
    nlohmann::json update{{"contentName", ClipForDatabase(contentName, kMaxNameChars)},
                          {"filePathes", filePathes},
                          {"previewPath", previewPath}};
    co_await updateChildrenValueTask(ListRef(contentID), std::move(update), ok);
}

Routine CDSContentDatabase::RemoveContentFromDatabase(CDSContent content, bool* ok) {
    if (ok)
        *ok = false;
    std::string uid = userId();
    for (int attempt = 0; attempt < kMaxUpdateTries; ++attempt) {
        DataSnapshot record;
        bool read = false;
        co_await getDataSnapshotValueTask(
            ListRef(content.contentID), [&](const DataSnapshot& s) { record = s; }, &read);
        if (!read)
            co_return;
        nlohmann::json update = {{ListRef(content.contentID), nullptr},
                                 {std::string(kRatingsRoot) + "/" + content.contentID, nullptr}};
        nlohmann::json move;
        PoolState pool;
        if (record.exists()) {
            co_await ReadPool(record.Child("indexNumber").AsLong().value_or(content.indexNumber),
                              &pool, &read);
            if (!read)
                co_return;
            Log::Info("COUNNNNT: ", pool.availableCount);
            if (pool.position < 0 || pool.lastPosition < 0) {
                Fail(CDSFailure{-1, "the level's number is not in the list of online levels"},
                     nullptr);
                co_return;
            }
            // The last entry of the pool takes the removed one's place.
            std::string at = std::to_string(pool.position);
            std::string last = std::to_string(pool.lastPosition);
            move = PoolMove(content.contentID, at, pool);
            if (at != last)
                update[Ref(IDS_LIST_KEY) + "/" + at] = pool.lastEntry;
            update[Ref(IDS_LIST_KEY) + "/" + last] = nullptr;
            update[Ref(AVAILABLE_CONTENT_COUNT_KEY)] = std::max<int64_t>(0, pool.availableCount - 1);
        } else {
            // The record is gone already: only scores left behind remain to go.
            update.erase(ListRef(content.contentID));
        }
        if (!move.is_null())
            update[std::string(kMovesRoot) + "/" + uid] = move;
        bool written = false, refused = false;
        co_await updateRootTask(std::move(update), &written, &refused);
        if (written) {
            Log::Info("COUNT OF AVAILABLE LEVELS: ", pool.availableCount - 1);
            if (ok)
                *ok = true;
            co_return;
        }
        if (!refused)
            co_return;
    }
    Fail(CDSFailure{-3, "the removal was refused"}, nullptr);
}

Routine CDSContentDatabase::UpdateCreatorNameForAllContent(std::string newName) {
    std::vector<CDSContent> own;
    co_await GetContentListFromDatabaseCoroutine(
        SearchOptions::OwnContent, 0, "", -1, -1,
        [&](const std::vector<CDSContent>& l) { own = l; });
    std::string name = ClipForDatabase(newName, kMaxNameChars);
    for (const auto& c : own)
        co_await setValueTask(ListRef(c.contentID) + "/creatorName", name);
}

Routine CDSContentDatabase::RateContentCoroutine(std::string contentID, int64_t newScore,
                                                 std::function<void(int64_t)> oldScoreAction,
                                                 bool* ok) {
    if (ok)
        *ok = false;
    std::string uid = userId();
    std::string scoreRef = std::string(kRatingsRoot) + "/" + contentID + "/" + uid + "/rating";
    for (int attempt = 0; attempt < kMaxUpdateTries; ++attempt) {
        bool read = false;
        int64_t oldScore = 0;
        co_await getDataSnapshotValueTask(
            scoreRef, [&](const DataSnapshot& s) { oldScore = s.AsLong().value_or(0); }, &read);
        if (!read)
            co_return;
        if (oldScoreAction && attempt == 0)
            oldScoreAction(oldScore);
        std::optional<CDSContent> record;
        co_await getDataSnapshotValueTask(
            ListRef(contentID), [&](const DataSnapshot& s) { record = CDSContent::FromJson(s.value()); },
            &read);
        if (!read)
            co_return;
        if (!record) {
            Fail(CDSFailure{-1, "the level is not online"}, nullptr);
            co_return;
        }
        const std::string& creator = record->creatorID;
        if (creator == uid) {
            Fail(CDSFailure{-3, "a level is rated by other players, not its creator"}, nullptr);
            co_return;
        }
        std::string creatorRef = std::string(kUsersRoot) + "/" + creator;
        bool creatorExists = false;
        int64_t creatorRank = 0;
        co_await getDataSnapshotValueTask(
            creatorRef + "/username", [&](const DataSnapshot& s) { creatorExists = s.exists(); },
            &read);
        if (!read)
            co_return;
        if (creatorExists) {
            co_await getDataSnapshotValueTask(
                creatorRef + "/rank",
                [&](const DataSnapshot& s) { creatorRank = s.AsLong().value_or(0); }, &read);
            if (!read)
                co_return;
        }
        int64_t points = CDSHelper::ratingToRank(newScore) - CDSHelper::ratingToRank(oldScore);
        nlohmann::json update = {
            {scoreRef, newScore},
            {ListRef(contentID) + "/ratingCount",
             record->ratingCount + (oldScore == 0 ? 1 : 0)},
            {ListRef(contentID) + "/rating", record->rating + newScore - oldScore},
            {ListRef(contentID) + "/rank", record->rank + points},
            {std::string(kMovesRoot) + "/" + uid, {{"contentID", contentID}}}};
        if (creatorExists)
            update[creatorRef + "/rank"] = std::max<int64_t>(0, creatorRank + points);
        bool written = false, refused = false;
        co_await updateRootTask(std::move(update), &written, &refused);
        if (written) {
            if (ok)
                *ok = true;
            co_return;
        }
        if (!refused)
            co_return;
    }
    Fail(CDSFailure{-3, "the rating was refused"}, nullptr);
}

}  // namespace vh::online
