#include "online/cds_main.h"

#include "engine/core/log.h"
#include "level/content_id_helper.h"
#include "online/cds_content_rating_database.h"
#include "online/cds_prefs.h"
#include "online/cds_storage.h"
#include "online/cds_users_database.h"

namespace vh::online {

bool CDSMain::IsPublishableName(const std::string& name) {
    return !name.empty() && ClipForDatabase(name, kMaxNameChars) == name &&
           HoldsOnlyNameCharacters(name);
}

bool CDSMain::HoldsOnlyNameCharacters(std::string_view name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' ||
            c == '/')
            return false;
    return true;
}

void CDSMain::NoteFailure() {
    int storageCode = modules.storage ? modules.storage->lastFailureCode : 0;
    lastFailureUnreachable =
        CDSHelper::isNetworkFailure(storageCode) || (svc() && svc()->unreachable());
}

void CDSMain::UploadFailed(const std::string& contentName, std::string what) {
    Log::Warning("Upload of ", contentName, " failed: ", what);
    NoteFailure();
    if (lastFailureUnreachable)
        what += " The online service could not be reached.";
    lastFailure = std::move(what);
    onContentUploadFailed->Raise(contentName);
}

void CDSMain::ToldNoRoom() {
    int code = modules.storage ? modules.storage->lastFailureCode : 0;
    if (code == CDSStorage::kServerFull)
        onUploadNoRoom->Raise(0);
    else if (code == CDSStorage::kQuotaExceeded)
        onUploadNoRoom->Raise(1);
}

void CDSMain::UploadContent(std::string localContentPath, std::string contentName,
                            std::string previewFilename) {
    StartRoutine(UploadContentFlow(std::move(localContentPath), std::move(contentName),
                                   std::move(previewFilename)));
}

Routine CDSMain::UploadContentFlow(std::string localContentPath, std::string contentName,
                                   std::string previewFilename) {
    lastFailure.clear();
    lastFailureUnreachable = false;
    if (modules.storage)
        modules.storage->lastFailureCode = 0;
    std::string uid = userId();
    std::string contentID;
    if (ContentIDHelper::isContentIDExists(localContentPath))
        contentID = ContentIDHelper::getContentID(localContentPath).value_or("");
    // A folder published by another account becomes this account's own level.
    if (!contentID.empty() && contentID.rfind(uid + "_", 0) != 0)
        contentID.clear();
    if (contentID.empty()) {
        contentID = ContentIDHelper::generateContentID(uid, contentName);
        if (IsPublishableName(contentName) && !uid.empty())
            ContentIDHelper::SetContentID(localContentPath, contentID);
    }
    lastUploadContentID = contentID;
    onContentUploadStarted->Raise(contentName);
    if (uid.empty()) {
        UploadFailed(contentName, "Nothing was stored: nobody is signed in.");
        co_return;
    }
    std::string idName = contentID.substr(uid.size() + 1);
    if (!IsPublishableName(contentName) || !IsPublishableName(idName)) {
        UploadFailed(contentName, "Nothing was stored: the level's name cannot be published.");
        co_return;
    }
    CDSContentDatabase* content = modules.contentDatabase;
    CDSStorage* storage = modules.storage;
    CDSUsersDatabase* users = modules.usersDatabase;
    int64_t index = -1;
    bool looked = false;
    co_await content->GetContentIndexNumber(
        contentID, [&](int64_t i) { index = i; }, &looked);
    if (!looked) {
        UploadFailed(contentName, "Nothing was stored: the level's record could not be looked up.");
        co_return;
    }
    auto progress = [this](float p) { onContentUploadProgressChanged->Raise(p); };
    std::vector<std::string> paths;
    bool filesOk = false;
    if (index >= 0) {
        co_await storage->UploadFilesCoroutine(
            localContentPath, contentID, previewFilename, progress,
            [&](const std::vector<std::string>& p) { paths = p; }, &filesOk);
        if (!filesOk) {
            UploadFailed(
                contentName,
                "Some of the level's files were not stored; the published level is unchanged.");
            ToldNoRoom();
            co_return;
        }
        std::string preview = paths.back();
        paths.pop_back();
        bool written = false;
        co_await content->UpdateContentTask(contentID, contentName, paths, preview, &written);
        if (!written) {
            UploadFailed(contentName,
                         "The files were stored, but the level's record was not updated.");
            co_return;
        }
        onContentUploadFinished->Raise(contentName);
        co_return;
    }
    bool checked = false;
    int64_t wait = -1;
    co_await users->CheckTimeToNextUploadCoroutine([&](int64_t w) {
        checked = true;
        wait = w;
    });
    if (!checked) {
        UploadFailed(contentName, "Nothing was stored: the account record could not be read.");
        co_return;
    }
    if (wait >= 0) {
        lastFailure = "The daily upload limit is reached; the next upload is possible in " +
                      CDSHelper::secondsToTimeFormat(wait) + ".";
        onContentUploadFailed->Raise(contentName);
        onUploadLimitReached->Raise(static_cast<int>(std::min<int64_t>(wait, INT32_MAX)));
        co_return;
    }
    co_await storage->UploadFilesCoroutine(
        localContentPath, contentID, previewFilename, progress,
        [&](const std::vector<std::string>& p) { paths = p; }, &filesOk);
    if (!filesOk) {
        UploadFailed(contentName,
                     "Not all of the level's files were stored: the level is not online.");
        ToldNoRoom();
        co_return;
    }
    std::string preview = paths.back();
    paths.pop_back();
    int64_t newIndex = 0;
    bool written = false;
    co_await content->PublishNewContentCoroutine(
        contentID, contentName, paths, preview, [&](int64_t i) { newIndex = i; }, &written);
    if (!written) {
        UploadFailed(contentName,
                     "The files were stored, but the level's record was not written: the level "
                     "is not online.");
        co_return;
    }
    onContentUploadFinished->Raise(contentName);
}

void CDSMain::DownloadContent(CDSContent content, std::string savePath,
                              std::function<void()> onDownloadFinished) {
    StartRoutine(DownloadContentFlow(std::move(content), std::move(savePath),
                                     std::move(onDownloadFinished)));
}

Routine CDSMain::DownloadContentFlow(CDSContent content, std::string savePath,
                                     std::function<void()> onDownloadFinished) {
    lastFailure.clear();
    lastFailureUnreachable = false;
    if (modules.storage)
        modules.storage->lastFailureCode = 0;
    onContentDownloadStarted->Raise(content.contentName);
    bool ok = false;
    co_await modules.storage->DownloadFilesCoroutine(
        content.filePathes, savePath,
        [this](float p) { onContentDownloadProgressChanged->Raise(p); }, onDownloadFinished, &ok);
    if (!ok) {
        lastFailure = "The level could not be downloaded; nothing of it was kept.";
        NoteFailure();
        onContentDownloadFailed->Raise(content.contentName);
        co_return;
    }
    onContentDownloadFinished->Raise(content.contentName);
}

void CDSMain::RemoveContent(CDSContent content) {
    StartRoutine(RemoveContentFlow(std::move(content)));
}

Routine CDSMain::RemoveContentFlow(CDSContent content) {
    onContentRemoveStarted->Raise(content.contentName);
    // The scores go with the record, in the same update.
    co_await modules.contentDatabase->RemoveContentFromDatabase(content);
    co_await modules.storage->RemoveContentTask(content.creatorID, content.contentID);
    onContentRemoveFinished->Raise(content.contentName);
}

void CDSMain::GetContentList(SearchOptions searchOptions, int amount, std::string searchQuery, int,
                             int, std::function<void(const std::vector<CDSContent>&)> onComplete) {
    StartRoutine(
        GetContentListFlow(searchOptions, amount, std::move(searchQuery), std::move(onComplete)));
}

Routine CDSMain::GetContentListFlow(
    SearchOptions searchOptions, int amount, std::string searchQuery,
    std::function<void(const std::vector<CDSContent>&)> onComplete) {
    onGetContentInfoStarted->Raise();
    co_await modules.contentDatabase->GetContentListFromDatabaseCoroutine(
        searchOptions, amount, searchQuery, -1, -1, [&](const std::vector<CDSContent>& list) {
            onGetContentInfoFinished->Raise();
            if (onComplete)
                onComplete(list);
        });
}

void CDSMain::GetRandomContent(std::function<void(const CDSContent&)> onComplete) {
    StartRoutine(GetRandomContentFlow(std::move(onComplete)));
}

Routine CDSMain::GetRandomContentFlow(std::function<void(const CDSContent&)> onComplete) {
    onGetContentInfoStarted->Raise();
    co_await modules.contentDatabase->GetRandomContentCoroutine([&](const CDSContent& c) {
        onGetContentInfoFinished->Raise();
        if (onComplete)
            onComplete(c);
    });
}

void CDSMain::RateContent(CDSContent content, int64_t rating,
                          std::function<void()> onRateFinished) {
    StartRoutine(RateContentFlow(std::move(content), rating, std::move(onRateFinished)));
}

Routine CDSMain::RateContentFlow(CDSContent content, int64_t rating,
                                 std::function<void()> onRateFinished) {
    lastFailure.clear();
    lastFailureUnreachable = false;
    onRateContentStarted->Raise();
    if (rating < 1 || rating > 5) {
        lastFailure = "A rating is one to five stars.";
        onRateContentFailed->Raise();
        co_return;
    }
    bool written = false;
    co_await modules.contentDatabase->RateContentCoroutine(
        content.contentID, rating, [](int64_t old) { Log::Info("OLD SCORE: ", old); }, &written);
    if (!written) {
        lastFailure = "The rating was not stored.";
        NoteFailure();
        onRateContentFailed->Raise();
        co_return;
    }
    onRateContentFinished->Raise();
    if (onRateFinished)
        onRateFinished();
}

void CDSMain::CancelTransfer() {
    if (modules.storage)
        modules.storage->CancelTransfers();
}

void CDSMain::RefreshUserStats() {
    StartRoutine(RefreshUserStatsFlow());
}

Routine CDSMain::RefreshUserStatsFlow() {
    std::string uid = userId();
    // What cannot be read (no answer from the service) keeps the value last read.
    int64_t rank = CDSPrefs::GetRank(), count = CDSPrefs::GetContentUploadedCount();
    co_await modules.usersDatabase->GetUserRank(uid, [&](int64_t r) { rank = r; });
    co_await modules.usersDatabase->GetUserContentCount(uid, [&](int64_t c) { count = c; });
    CDSPrefs::SetRank(rank);
    CDSPrefs::SetContentUploadedCount(count);
    userStatsUpdated->Raise();
}

}  // namespace vh::online
