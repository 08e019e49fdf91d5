// CDSMain: what the level browser needs beside the flows: previews and reports.
#include <algorithm>

#include "engine/core/log.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "online/cds_storage.h"
#include "online/cds_users_database.h"

namespace vh::online {

void CDSMain::LoadPreview(std::string previewPath,
                          std::function<void(std::vector<uint8_t>)> onLoaded) {
    StartRoutine(LoadPreviewFlow(std::move(previewPath), std::move(onLoaded)));
}

Routine CDSMain::LoadPreviewFlow(std::string previewPath,
                                 std::function<void(std::vector<uint8_t>)> onLoaded) {
    CDSService* s = svc();
    if (!s || !modules.storage || previewPath.empty())
        co_return;
    std::string url;
    bool answered = false;
    co_await modules.storage->GetPreviewDownloadURL(previewPath, [&](const std::string& u) {
        url = u;
        answered = true;
    });
    if (!answered || url.empty())
        co_return;
    net::HttpRequest r;
    r.url = url;
    r.maxBodyBytes = kMaxPreviewBytes;
    r.connectTimeoutMs = s->connectTimeoutMs;
    r.idleTimeoutMs = s->idleTimeoutMs;
    net::HttpResponse reply = co_await s->Send(std::move(r));
    if (!reply.ok()) {
        Log::Warning("REQ ERR: ",
                     reply.error.empty() ? "HTTP " + std::to_string(reply.status) : reply.error);
        co_return;
    }
    // Only a JPEG is a preview: its start-of-image marker.
    const std::string& b = reply.body;
    if (b.size() < 3 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xD8 ||
        static_cast<uint8_t>(b[2]) != 0xFF) {
        Log::Warning("REQ ERR: the preview of ", previewPath, " is not a JPEG");
        co_return;
    }
    if (onLoaded)
        onLoaded(std::vector<uint8_t>(b.begin(), b.end()));
}

void CDSMain::ReportContent(CDSContent content, std::string reason,
                            std::function<void(ReportResult)> onDone) {
    StartRoutine(ReportContentFlow(std::move(content), std::move(reason), std::move(onDone)));
}

Routine CDSMain::ReportContentFlow(CDSContent content, std::string reason,
                                   std::function<void(ReportResult)> onDone) {
    lastFailure.clear();
    auto finish = [&](ReportResult result, const char* why) {
        lastFailure = why;
        if (onDone)
            onDone(result);
    };
    const auto* end = std::end(kReportReasons);
    if (std::find_if(std::begin(kReportReasons), end, [&](const char* r) { return reason == r; }) ==
        end) {
        finish(ReportResult::Failed, "That is not a reason a level can be reported for.");
        co_return;
    }
    std::string uid = userId();
    if (uid.empty() || !modules.usersDatabase) {
        finish(ReportResult::NotSignedIn, "Sign in to report a level.");
        co_return;
    }
    if (content.contentID.empty() ||
        content.contentID.find_first_of("./$#[]") != std::string::npos) {
        finish(ReportResult::Failed, "The report could not be sent.");
        co_return;
    }
    std::string path = "reports/" + content.contentID + "/" + uid;
    bool exists = false, checked = false;
    co_await modules.usersDatabase->checkValueExistsTask(path, [&](bool e) {
        exists = e;
        checked = true;
    });
    if (!checked) {
        finish(ReportResult::Failed, "The report could not be sent.");
        co_return;
    }
    if (exists) {
        finish(ReportResult::AlreadyReported, "You have reported this level already.");
        co_return;
    }
    // Reports count only from accounts whose address is confirmed.
    if (modules.auth && !modules.auth->IsEmailVerified()) {
        finish(ReportResult::NotVerified, "Confirm your e-mail address to report levels.");
        co_return;
    }
    // The report and the level's report count, in one update: a count read before another
    // player's report is refused, and read again.
    bool ok = false;
    for (int attempt = 0; attempt < CDSDatabase::kMaxUpdateTries && !ok; ++attempt) {
        int64_t count = 0;
        bool read = false;
        co_await modules.usersDatabase->getDataSnapshotValueTask(
            std::string(kReportCountRoot) + "/" + content.contentID,
            [&](const DataSnapshot& s) { count = s.AsLong().value_or(0); }, &read);
        if (!read)
            break;
        nlohmann::json report = nlohmann::json::object();
        report["reason"] = reason;
        report["time"] = CDSDatabase::ServerTimestamp();
        nlohmann::json update = nlohmann::json::object();
        update[path] = std::move(report);
        update[std::string(kReportCountRoot) + "/" + content.contentID] = count + 1;
        bool refused = false;
        co_await modules.usersDatabase->updateRootTask(std::move(update), &ok, &refused);
        if (!ok && !refused)
            break;
    }
    if (!ok) {
        finish(ReportResult::Failed, "The report could not be sent.");
        co_return;
    }
    Log::Info(std::string("Reported ") + content.contentID + ": " + reason);
    finish(ReportResult::Stored, "");
}

Routine CDSMain::GetHiddenContentFlow(std::function<void(std::vector<std::string>)> onComplete) {
    std::vector<std::string> hidden;
    if (modules.usersDatabase) {
        co_await modules.usersDatabase->getDataSnapshotValueTask(
            kReportCountRoot, [&](const DataSnapshot& snap) {
                for (const auto& c : snap.children())
                    if (c.AsLong().value_or(0) >= kHideReportCount)
                        hidden.push_back(c.key());
            });
    }
    if (onComplete)
        onComplete(std::move(hidden));
}

Routine CDSMain::GetUploadAllowanceFlow(
    std::function<void(int64_t left, int64_t waitSeconds)> onComplete) {
    if (!modules.usersDatabase || userId().empty())
        co_return;
    std::optional<CDSUser> user;
    co_await modules.usersDatabase->getUserDataTask([&](const CDSUser& u) { user = u; });
    if (!user)
        co_return;
    int64_t now = -1;
    CDSServerTime* clock = modules.usersDatabase->serverTime ? modules.usersDatabase->serverTime
                                                             : CDSServerTime::Instance;
    if (clock)
        co_await clock->GetCurrentTime([&](int64_t t) { now = t; });
    if (now < 0)
        co_return;
    int64_t nowS = CDSHelper::msToSeconds(now);
    int64_t lastS = CDSHelper::msToSeconds(user->lastUploadTime);
    // As the upload flow counts: the day's count starts again only once the limit is reached
    // and a day has passed since the last upload.
    int64_t today = std::max<int64_t>(0, user->todayContent);
    int64_t limit = std::max<int64_t>(0, user->dailyUploadLimit);
    int64_t left = limit - today, wait = 0;
    if (left <= 0) {
        bool dayPassed = nowS - lastS >= CDSHelper::SECONDS_IN_DAY;
        left = dayPassed ? limit : 0;
        wait = dayPassed ? 0 : CDSHelper::SecondsUntilDayPassed(user->lastUploadTime, now);
    }
    if (onComplete)
        onComplete(left, wait);
}

}  // namespace vh::online
