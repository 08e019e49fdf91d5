#include "online/cds_users_database.h"

#include "engine/core/log.h"
#include "online/cds_prefs.h"
#include "online/cds_service.h"

namespace vh::online {

std::string CurrentUserId() {
    CDSService* s = CDSService::Instance;
    return s && s->currentUser() ? s->currentUser()->uid : std::string();
}

namespace {

bool AllOk(std::initializer_list<bool> oks) {
    for (bool b : oks)
        if (!b)
            return false;
    return true;
}

}  // namespace

Routine CDSServerTime::GetCurrentTime(std::function<void(int64_t)> resultAction) {
    std::string ref = Ref(userId() + "/time");
    co_await setValueTask(ref, ServerTimestamp());
    int64_t time = -1;
    co_await getDataSnapshotValueTask(
        ref, [&](const DataSnapshot& s) { time = s.AsLong().value_or(-1); });
    if (resultAction)
        resultAction(time);
}

Routine CDSUsersDatabase::ReadLong(std::string ref, std::function<void(int64_t)> resultAction) {
    co_await getDataSnapshotValueTask(ref, [&](const DataSnapshot& s) {
        if (auto v = s.AsLong(); v && resultAction)
            resultAction(*v);
    });
}

Routine CDSUsersDatabase::AddUser(std::string userID, std::string username, std::string email) {
    onAddUserRequestStarted->Raise();
    bool exists = false, checked = false;
    co_await CheckUserExists(
        userID, [&](bool e) { exists = e; }, &checked);
    if (checked) {
        if (exists) {
            Log::Info("EXISTS");
            co_await UpdateUser(userID, username, email);
        } else {
            Log::Info("NOT EXISTS");
            co_await AddNewUser(userID, username, email);
        }
    }
    onAddUserRequestFinished->Raise();
}

Routine CDSUsersDatabase::CheckUserExists(std::string userID,
                                          std::function<void(bool)> resultAction, bool* ok) {
    co_await checkValueExistsTask(Ref(userID), std::move(resultAction), ok);
}

Routine CDSUsersDatabase::AddNewUser(std::string userID, std::string name, std::string email,
                                     bool* ok) {
    CDSUser user;
    user.username = ClipForDatabase(name, kMaxNameChars);
    user.email = ClipForDatabase(email, kMaxEmailChars);
    co_await setRawJSONValueTask(Ref(userID), user.ToJson().dump(), ok);
}

Routine CDSUsersDatabase::UpdateUser(std::string userID, std::string username, std::string email,
                                     bool* ok) {
    nlohmann::json update{{"email", ClipForDatabase(email, kMaxEmailChars)},
                          {"username", ClipForDatabase(username, kMaxNameChars)}};
    co_await updateChildrenValueTask(Ref(userID), std::move(update), ok);
}

Routine CDSUsersDatabase::UpdateUsername(std::string username, bool* ok) {
    co_await setValueTask(Ref(userId() + "/username"), ClipForDatabase(username, kMaxNameChars),
                          ok);
}

Routine CDSUsersDatabase::GetUserRank(std::string userID,
                                      std::function<void(int64_t)> resultAction) {
    co_await ReadLong(Ref(userID + "/rank"), std::move(resultAction));
}

Routine CDSUsersDatabase::GetUserContentCount(std::string userID,
                                              std::function<void(int64_t)> resultAction) {
    co_await ReadLong(Ref(userID + "/totalContent"), std::move(resultAction));
}

Routine CDSUsersDatabase::UpdateUserContentCount(int64_t contentCount, bool* ok) {
    co_await setValueTask(Ref(userId() + "/totalContent"), contentCount, ok);
}

Routine CDSUsersDatabase::GetTodayUploadsCount(std::function<void(int64_t)> resultAction) {
    co_await ReadLong(Ref(userId() + "/todayContent"), std::move(resultAction));
}

Routine CDSUsersDatabase::SetTodayUploadsCount(int64_t newValue, bool* ok) {
    co_await setValueTask(Ref(userId() + "/todayContent"), newValue, ok);
}

Routine CDSUsersDatabase::SetLastUploadTimeTask(bool* ok) {
    co_await setValueTask(Ref(userId() + "/lastUploadTime"), ServerTimestamp(), ok);
}

Routine CDSUsersDatabase::SetDailyLimit(int64_t newValue, bool* ok) {
    co_await setValueTask(Ref(userId() + "/dailyUploadLimit"), newValue, ok);
}

Routine CDSUsersDatabase::getUserDataTask(std::function<void(const CDSUser&)> resultAction) {
    co_await getDataSnapshotValueTask(Ref(userId()), [&](const DataSnapshot& s) {
        if (!s.exists())
            return;
        std::string why;
        auto user = CDSUser::FromJson(s.value(), &why);
        if (!user) {
            Log::Warning("The account record is unreadable: ", why);
            return;
        }
        if (resultAction)
            resultAction(*user);
    });
}

Routine CDSUsersDatabase::CheckTimeToNextUploadCoroutine(
    std::function<void(int64_t)> resultAction) {
    std::optional<CDSUser> user;
    co_await getUserDataTask([&](const CDSUser& u) { user = u; });
    if (!user)
        co_return;
    if (user->todayContent < user->dailyUploadLimit) {
        if (resultAction)
            resultAction(-1);
        co_return;
    }
    int64_t now = -1;
    CDSServerTime* clock = serverTime ? serverTime : CDSServerTime::Instance;
    if (clock)
        co_await clock->GetCurrentTime([&](int64_t t) { now = t; });
    int64_t nowS = CDSHelper::msToSeconds(now);
    int64_t lastS = CDSHelper::msToSeconds(user->lastUploadTime);
    if (nowS - lastS < CDSHelper::SECONDS_IN_DAY) {
        // The wait counted in milliseconds: whole seconds would make a wait begun this second
        // a whole day, which the clock format shows as 00h:00m.
        int64_t wait = now < 0 ? lastS + CDSHelper::SECONDS_IN_DAY - nowS
                               : CDSHelper::SecondsUntilDayPassed(user->lastUploadTime, now);
        if (resultAction)
            resultAction(std::max<int64_t>(wait, 0));
        co_return;
    }
    co_await SetTodayUploadsCount(0);
    if (resultAction)
        resultAction(-1);
}

}  // namespace vh::online
