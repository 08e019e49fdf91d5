#pragma once
// CDSStorage: level files between the device and the file store, under
// "Levels/<creatorID>/<contentID>/<file name>". Files go one at a time, each waited for; the
// progress callbacks get the running total of the whole transfer (0 to 1).
//
// A download goes first into a staging folder beside the target and is moved into place only
// when every file arrived, so a failed or cancelled download leaves nothing of the level in
// the target folder. Removing a level deletes each object under its folder (the store has no
// folders to delete).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "online/cds_events.h"
#include "online/cds_helper.h"
#include "online/cds_service.h"

namespace vh::online {

class CDSStorage : public Component, public CDSServiceUser {
  public:
    static constexpr const char* CONTENT_STORAGE_FOLDER = "Levels";
    // Error numbers of the file store: unknown, not found, the player's files over their total
    // (quota exceeded), not signed in, not allowed, timed out (retry limit), cancelled, and the
    // server's disk below its floor (507, a number of this game's own).
    static constexpr int kUnknown = -13000, kNotFound = -13010, kQuotaExceeded = -13013,
                         kNotAuthenticated = -13020, kNotAuthorized = -13021,
                         kRetryLimit = CDSHelper::kStorageNetworkError, kCancelled = -13040,
                         kServerFull = -13050;

    std::shared_ptr<CDSIntEvent> onStorageRequestFailed = std::make_shared<CDSIntEvent>();
    // The error number of the last failed transfer (0: none yet).
    int lastFailureCode = 0;
    float transferProgress = 0;
    int transferFilesCount = 1;

    // Sends the level folder's files (not "online_id" or "ready_to_upload"); `resultAction`
    // gets the storage paths with the preview's last ("" without one). `ok`: every file went.
    Routine UploadFilesCoroutine(std::string localContentPath, std::string contentID,
                                 std::string previewFilename,
                                 std::function<void(float)> onProgressChanged,
                                 std::function<void(const std::vector<std::string>&)> resultAction,
                                 bool* ok = nullptr);
    Routine UploadFileTask(std::string remoteContentPath, std::string localFilePath,
                           std::function<void(float)> onProgressChanged, bool* ok = nullptr);
    // Fetches the files (not the preview) into `localDirPath`; `onDownloadFinished` runs only
    // when every file arrived and is in place.
    Routine DownloadFilesCoroutine(std::vector<std::string> filePathes, std::string localDirPath,
                                   std::function<void(float)> onDownloadProgressChanged,
                                   std::function<void()> onDownloadFinished, bool* ok = nullptr);
    Routine DownloadFileTask(std::string remoteFilePath, std::string savePath,
                             std::function<void(float)> onProgressChanged, bool* ok = nullptr);
    Routine RemoveContentTask(std::string creatorID, std::string contentID, bool* ok = nullptr);
    Routine GetPreviewDownloadURL(std::string remoteFilePath,
                                  std::function<void(const std::string&)> onRequestCompleted);
    // Ends the transfers under way: each fails as cancelled, and its flow reports the failure
    // (a download keeps nothing, an upload writes no record).
    void CancelTransfers();

    // The file store's error number for an answer.
    // `body` is the answer's text, whose message tells a player's full total from a refusal.
    // A server that could not be reached gives kRetryLimit, as the SDK's retries running out do.
    static CDSFailure StorageFailure(const std::string& what, const net::HttpResponse& reply);

  private:
    std::vector<uint64_t> active_;
    Routine Authorized(std::vector<std::string>* headers, std::optional<CDSFailure>* failure);
    void ReportProgress(float base, int64_t done, int64_t total,
                        const std::function<void(float)>& callback);
    // Sends one file transfer, its progress counted on from `base`, as one that CancelTransfers
    // ends; the caller takes `*id` off active_ once it has the answer.
    Task<net::HttpResponse> SendTransfer(net::HttpRequest request, bool upload, float base,
                                         std::function<void(float)> onProgressChanged,
                                         net::HttpRequestId* id);
};

}  // namespace vh::online
