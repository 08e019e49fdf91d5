#pragma once
// CDSMain: the online service's façade for the screens. It runs the multi-step flows (upload,
// download, removal, rating, the player's statistics, lists) over the modules and reports
// through its event channels. One per scene; reached through Instance.
//
// Every flow that fails raises its failure event (upload, download, rating) and leaves a line
// for the player in lastFailure saying what was and was not stored; nothing already written is
// rolled back. A level is announced as uploaded only once its record is written.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"
#include "online/cds_content_database.h"
#include "online/cds_events.h"
#include "online/cds_records.h"
#include "online/cds_service.h"

namespace vh::online {

class CDSAuth;
class CDSUsersDatabase;
class CDSContentRatingDatabase;
class CDSStorage;

class CDSMain : public Component, public CDSServiceUser, public SingleInstance<CDSMain> {
  public:
    using SearchOptions = online::SearchOptions;

    struct Modules {
        CDSAuth* auth = nullptr;
        CDSUsersDatabase* usersDatabase = nullptr;
        CDSContentDatabase* contentDatabase = nullptr;
        CDSContentRatingDatabase* contentRatingDatabase = nullptr;
        CDSStorage* storage = nullptr;
    };
    Modules modules;

    std::shared_ptr<CDSStringEvent> onContentUploadStarted = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSStringEvent> onContentUploadFinished = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSStringEvent> onContentUploadFailed = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSFloatEvent> onContentUploadProgressChanged =
        std::make_shared<CDSFloatEvent>();
    std::shared_ptr<CDSStringEvent> onContentDownloadStarted = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSStringEvent> onContentDownloadFinished = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSStringEvent> onContentDownloadFailed = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSFloatEvent> onContentDownloadProgressChanged =
        std::make_shared<CDSFloatEvent>();
    std::shared_ptr<CDSStringEvent> onContentRemoveStarted = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSStringEvent> onContentRemoveFinished = std::make_shared<CDSStringEvent>();
    std::shared_ptr<CDSEvent> onGetContentInfoStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onGetContentInfoFinished = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onRateContentStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onRateContentFinished = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onRateContentFailed = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> userStatsUpdated = std::make_shared<CDSEvent>();
    // The daily limit refused an upload: the seconds until the next is allowed.
    std::shared_ptr<CDSIntEvent> onUploadLimitReached = std::make_shared<CDSIntEvent>();
    // An upload the file store refused for room: 0 the server's disk is full, 1 the player's
    // online levels take all the room one player may use. Raised after onContentUploadFailed.
    std::shared_ptr<CDSIntEvent> onUploadNoRoom = std::make_shared<CDSIntEvent>();

    // What the last failed flow did and did not store, for the player; "" after a success.
    std::string lastFailure;
    // The last failed flow failed for want of an answer from the service (the network or the
    // server is down, or the server died half way), not because the service refused.
    bool lastFailureUnreachable = false;
    // The content id the last upload used.
    std::string lastUploadContentID;

    void UploadContent(std::string localContentPath, std::string contentName,
                       std::string previewFilename);
    void DownloadContent(CDSContent content, std::string savePath,
                         std::function<void()> onDownloadFinished);
    void RemoveContent(CDSContent content);
    void GetContentList(SearchOptions searchOptions, int amount, std::string searchQuery,
                        int fromID, int toID,
                        std::function<void(const std::vector<CDSContent>&)> onComplete);
    void GetRandomContent(std::function<void(const CDSContent&)> onComplete);
    void RateContent(CDSContent content, int64_t rating, std::function<void()> onRateFinished);
    void RefreshUserStats();
    // Ends the upload or download under way; its flow then reports the failure.
    void CancelTransfer();
    bool isLoggedIn() const { return loggedIn_; }
    void SetLoggedIn(bool loggedIn) { loggedIn_ = loggedIn; }

    // The flows, for callers that wait on them.
    Routine UploadContentFlow(std::string localContentPath, std::string contentName,
                              std::string previewFilename);
    Routine DownloadContentFlow(CDSContent content, std::string savePath,
                                std::function<void()> onDownloadFinished);
    Routine RemoveContentFlow(CDSContent content);
    Routine GetContentListFlow(SearchOptions searchOptions, int amount, std::string searchQuery,
                               std::function<void(const std::vector<CDSContent>&)> onComplete);
    Routine GetRandomContentFlow(std::function<void(const CDSContent&)> onComplete);
    Routine RateContentFlow(CDSContent content, int64_t rating,
                            std::function<void()> onRateFinished);
    Routine RefreshUserStatsFlow();

    // A level's preview picture, fetched from the file store: the bytes of a JPEG of at most
    // kMaxPreviewBytes, or nothing (logged "REQ ERR:" and the reason) when it cannot be had.
    // No failure event: a cell without its preview only keeps its placeholder.
    static constexpr int64_t kMaxPreviewBytes = 2 << 20;
    void LoadPreview(std::string previewPath, std::function<void(std::vector<uint8_t>)> onLoaded);
    Routine LoadPreviewFlow(std::string previewPath,
                            std::function<void(std::vector<uint8_t>)> onLoaded);

    // Reports a level for a reason of kReportReasons. One report per player and level: a second
    // one is refused (the database rules hold that too). `onDone` tells how it ended;
    // lastFailure says why when it did not store a report.
    enum class ReportResult { Stored, AlreadyReported, NotSignedIn, NotVerified, Failed };
    static constexpr const char* kReportReasons[] = {"offensive", "broken", "spam", "copied",
                                                     "other"};
    // Levels reported by this many players are left out of the browser's lists.
    static constexpr int kHideReportCount = 5;
    // Each reported level's number of reports: readable by every player, where the reports
    // themselves are the operator's and their authors' alone.
    static constexpr const char* kReportCountRoot = "reportCount";
    void ReportContent(CDSContent content, std::string reason,
                       std::function<void(ReportResult)> onDone);
    Routine ReportContentFlow(CDSContent content, std::string reason,
                              std::function<void(ReportResult)> onDone);
    // The content ids reported by at least kHideReportCount players; empty when unreadable.
    Routine GetHiddenContentFlow(std::function<void(std::vector<std::string>)> onComplete);

    // What the daily limit leaves the signed-in player, read from their record and the server's
    // clock without changing either: uploads left today, and when none are left the seconds
    // until the next one is possible (else 0). Nothing is delivered when the record cannot be
    // read.
    Routine GetUploadAllowanceFlow(
        std::function<void(int64_t left, int64_t waitSeconds)> onComplete);

    // Whether a level name can become part of a database key (no ".", "$", "#", "[", "]",
    // "/", control characters) and fits the records (200 bytes of UTF-8).
    static bool IsPublishableName(const std::string& name);
    // Whether every byte of `name` may stand in a database key and a record's name (the
    // character rule of IsPublishableName, without its length).
    static bool HoldsOnlyNameCharacters(std::string_view name);

  private:
    void UploadFailed(const std::string& contentName, std::string what);
    // Notes whether the failure that is about to be reported had no answer behind it.
    void NoteFailure();
    // After a failed upload of files: onUploadNoRoom when the store refused them for room.
    void ToldNoRoom();
    bool loggedIn_ = false;
};

}  // namespace vh::online
