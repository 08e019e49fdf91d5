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
    int r = Random::Range(0, max);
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

Routine CDSContentDatabase::IncreaseContentCountCoroutine(
    std::function<void(int64_t)> resultAction) {
    int64_t index = 0, online = -1;
    co_await runTransactionTask(
        Ref(TOTAL_CONTENT_COUNT_KEY),
        [](const nlohmann::json& current) -> nlohmann::json {
            return DataSnapshot("", current).AsLong().value_or(0) + 1;
        },
        [&](const DataSnapshot& s) { index = s.AsLong().value_or(0); });
    // Without a number there is nothing to list: an entry 0 would name no level.
    if (index > 0) {
        co_await AddContentIndexToAvailableList(index, [&](int64_t n) { online = n; });
        if (online >= 0)
            co_await UpdateAvailableContentCount(online);
    }
    if (resultAction)
        resultAction(index);
}

Routine CDSContentDatabase::AddContentIndexToAvailableList(
    int64_t indexNumber, std::function<void(int64_t)> countAction) {
    co_await runTransactionTask(
        Ref(IDS_LIST_KEY),
        [indexNumber](const nlohmann::json& current) -> nlohmann::json {
            std::vector<int64_t> ids = IdsFromValue(current);
            if (std::find(ids.begin(), ids.end(), indexNumber) == ids.end())
                ids.push_back(indexNumber);
            return ids;
        },
        [&](const DataSnapshot& s) {
            int64_t n = static_cast<int64_t>(IdsFromValue(s.value()).size());
            Log::Info("Added COUNT OF AVAILABLE LEVELS: ", n);
            if (countAction)
                countAction(n);
        });
}

Routine CDSContentDatabase::UpdateAvailableContentCount(int64_t count) {
    co_await setValueTransactionTask(Ref(AVAILABLE_CONTENT_COUNT_KEY),
                                     TransactionType::ReplaceValue, count);
}

Routine CDSContentDatabase::AddContentTask(int64_t indexNumber, std::string contentID,
                                           std::string contentName,
                                           std::vector<std::string> filePathes,
                                           std::string previewPath, bool* ok) {
    CDSContent c;
    c.indexNumber = indexNumber;
    c.contentID = contentID;
    c.contentName = ClipForDatabase(contentName, kMaxNameChars);
    c.creatorID = userId();
    c.creatorName = ClipForDatabase(CDSPrefs::GetNickname(), kMaxNameChars);
    c.filePathes = std::move(filePathes);
    c.previewPath = std::move(previewPath);
    Log::Info("PATHES: ", c.filePathes.size());
    co_await setRawJSONValueTask(ListRef(contentID), c.ToJsonText(), ok);
}

Routine CDSContentDatabase::UpdateContentTask(std::string contentID, std::string contentName,
                                              std::vector<std::string> filePathes,
                                              std::string previewPath, bool* ok) {
    nlohmann::json update{{"contentName", ClipForDatabase(contentName, kMaxNameChars)},
                          {"filePathes", filePathes},
                          {"previewPath", previewPath}};
    co_await updateChildrenValueTask(ListRef(contentID), std::move(update), ok);
}

Routine CDSContentDatabase::RemoveContentFromDatabase(CDSContent content) {
    co_await deleteValueTask(ListRef(content.contentID));
    int64_t online = 0;
    co_await RemoveContentIndexFromAvailableList(content.indexNumber,
                                                 [&](int64_t n) { online = n; });
    co_await UpdateAvailableContentCount(online);
}

Routine CDSContentDatabase::RemoveContentIndexFromAvailableList(
    int64_t contentIndexNumber, std::function<void(int64_t)> availableLevelsAction) {
    co_await runTransactionTask(
        Ref(IDS_LIST_KEY),
        [contentIndexNumber](const nlohmann::json& current) -> nlohmann::json {
            std::vector<int64_t> ids = IdsFromValue(current);
            Log::Info("COUNNNNT: ", ids.size());
            auto it = std::find(ids.begin(), ids.end(), contentIndexNumber);
            if (it != ids.end())
                ids.erase(it);
            if (ids.empty())
                return nullptr;
            return ids;
        },
        [&](const DataSnapshot& s) {
            std::vector<int64_t> ids = IdsFromValue(s.value());
            Log::Info("COUNT OF AVAILABLE LEVELS: ", ids.size());
            for (size_t i = 0; i < ids.size(); ++i)
                Log::Info(i, " ", ids[i]);
            if (availableLevelsAction)
                availableLevelsAction(static_cast<int64_t>(ids.size()));
        });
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

Routine CDSContentDatabase::UpdateContentStats(std::string contentID, int64_t oldScore,
                                               int64_t newScore) {
    auto add = [](int64_t delta) {
        return [delta](const nlohmann::json& current) -> nlohmann::json {
            return DataSnapshot("", current).AsLong().value_or(0) + delta;
        };
    };
    std::string ref = ListRef(contentID);
    co_await runTransactionTask(ref + "/ratingCount", add(oldScore == 0 ? 1 : 0), nullptr);
    co_await runTransactionTask(ref + "/rating", add(newScore - oldScore), nullptr);
    co_await runTransactionTask(
        ref + "/rank", add(CDSHelper::ratingToRank(newScore) - CDSHelper::ratingToRank(oldScore)),
        nullptr);
}

}  // namespace vh::online
