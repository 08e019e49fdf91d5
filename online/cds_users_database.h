#pragma once
// CDSUsersDatabase: one account record per player under the users root: created or refreshed
// at every sign-in, the creator rank that ratings move, and the upload counters the daily quota
// is checked against. CDSServerTime samples the server's clock by writing the database's
// timestamp placeholder and reading the value back, so the quota never trusts this machine's
// clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/single_instance.h"
#include "online/cds_database.h"
#include "online/cds_records.h"

namespace vh::online {

class CDSServerTime : public CDSDatabase, public SingleInstance<CDSServerTime> {
  public:
    // The server's time in milliseconds, or -1 when it could not be read.
    Routine GetCurrentTime(std::function<void(int64_t)> resultAction);
};

class CDSUsersDatabase : public CDSDatabase {
  public:
    std::shared_ptr<CDSEvent> onAddUserRequestStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onAddUserRequestFinished = std::make_shared<CDSEvent>();
    // The clock the quota is checked against; none: CDSServerTime::Instance.
    CDSServerTime* serverTime = nullptr;

    Routine AddUser(std::string userID, std::string username, std::string email);
    Routine CheckUserExists(std::string userID, std::function<void(bool)> resultAction,
                            bool* ok = nullptr);
    Routine AddNewUser(std::string userID, std::string name, std::string email, bool* ok = nullptr);
    Routine UpdateUser(std::string userID, std::string username, std::string email,
                       bool* ok = nullptr);
    Routine UpdateUsername(std::string username, bool* ok = nullptr);
    Routine GetUserRank(std::string userID, std::function<void(int64_t)> resultAction);
    Routine GetUserContentCount(std::string userID, std::function<void(int64_t)> resultAction);
    Routine UpdateUserContentCount(int64_t contentCount, bool* ok = nullptr);
    Routine GetTodayUploadsCount(std::function<void(int64_t)> resultAction);
    Routine SetTodayUploadsCount(int64_t newValue, bool* ok = nullptr);
    Routine SetLastUploadTimeTask(bool* ok = nullptr);
    Routine SetDailyLimit(int64_t newValue, bool* ok = nullptr);
    Routine getUserDataTask(std::function<void(const CDSUser&)> resultAction);
    // -1: may upload now; otherwise the seconds to wait. Delivers nothing when the record
    // cannot be read.
    Routine CheckTimeToNextUploadCoroutine(std::function<void(int64_t)> resultAction);

  private:
    Routine ReadLong(std::string ref, std::function<void(int64_t)> resultAction);
};

// The account id of the signed-in player, or "".
std::string CurrentUserId();

}  // namespace vh::online
