#include "online/cds_storage.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "level/content_id_helper.h"
#include "level/io_helper.h"
#include "online/cds_service.h"
#include "online/cds_users_database.h"

namespace vh::online {

namespace fs = std::filesystem;

namespace {

// A remote path's last segment, when it can be a local file name.
std::optional<std::string> LocalName(const std::string& remotePath) {
    std::string name = remotePath.substr(remotePath.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == 0x7f)
            return std::nullopt;
    return name;
}

std::string Stem(const fs::path& p) {
    return p.stem().string();
}

// Removes a download's staging folder however its flow ends, also when it is stopped.
struct StagingFolder {
    fs::path path;
    ~StagingFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

CDSFailure CDSStorage::StorageFailure(const std::string& what, const net::HttpResponse& reply) {
    int status = reply.status;
    const std::string& body = reply.body;
    if (reply.cancelled)
        return {kCancelled, what + ": cancelled"};
    if (!reply.transportOk())
        return {reply.unreachable ? kRetryLimit : kUnknown, what + ": " + reply.error};
    if (status == 404)
        return {kNotFound, what + ": not found"};
    if (status == 401)
        return {kNotAuthenticated, what + ": not signed in"};
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    std::string message;
    if (answer.is_object() && answer.contains("error") && answer["error"].is_object() &&
        answer["error"].value("message", nlohmann::json()).is_string())
        message = answer["error"]["message"].get<std::string>();
    if (status == 507)
        return {kServerFull, what + ": the server's disk is full" +
                                 (message.empty() ? "" : " (" + message + ")")};
    if (status == 403 && message.find("storage total") != std::string::npos)
        return {kQuotaExceeded, what + ": " + message};
    if (status == 403)
        return {kNotAuthorized, what + ": not allowed"};
    return {kUnknown, what + ": the file store answered " + std::to_string(status)};
}

Routine CDSStorage::Authorized(std::vector<std::string>* headers,
                               std::optional<CDSFailure>* failure) {
    if (!svc()) {
        *failure = CDSFailure{kNotAuthenticated, "the online service is not running"};
        co_return;
    }
    std::string token;
    co_await svc()->GetIdToken(&token, failure);
    if (*failure) {
        // A session that could not be renewed for want of an answer is still a good one.
        (*failure)->code =
            (*failure)->code == CDSHelper::kAuthNetworkError ? kRetryLimit : kNotAuthenticated;
        co_return;
    }
    headers->push_back("Authorization: Firebase " + token);
}

void CDSStorage::ReportProgress(float base, int64_t done, int64_t total,
                                const std::function<void(float)>& callback) {
    if (total <= 0)
        return;
    float fraction = static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
    transferProgress = base + fraction / static_cast<float>(transferFilesCount);
    Log::Debug("File progress: ", fraction, " Total progress: ", transferProgress,
               " Total files: ", transferFilesCount);
    if (callback)
        callback(transferProgress);
}

Task<net::HttpResponse> CDSStorage::SendTransfer(net::HttpRequest request, bool upload,
                                                 float base,
                                                 std::function<void(float)> onProgressChanged,
                                                 net::HttpRequestId* id) {
    Task<net::HttpResponse> sent = svc()->Send(
        std::move(request),
        [this, base, upload, onProgressChanged](const net::HttpProgress& p) {
            if (upload)
                ReportProgress(base, p.uploaded, p.uploadTotal, onProgressChanged);
            else
                ReportProgress(base, p.downloaded, p.downloadTotal, onProgressChanged);
        },
        id);
    active_.push_back(*id);
    return sent;
}

Routine CDSStorage::UploadFilesCoroutine(
    std::string localContentPath, std::string contentID, std::string previewFilename,
    std::function<void(float)> onProgressChanged,
    std::function<void(const std::vector<std::string>&)> resultAction, bool* ok) {
    std::string uid = userId();
    std::vector<fs::path> files;
    std::string remote;
    std::error_code ec;
    if (CDSHelper::isDirectoryPath(localContentPath)) {
        for (const auto& e : fs::directory_iterator(localContentPath, ec))
            if (e.is_regular_file(ec))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        remote = std::string(CONTENT_STORAGE_FOLDER) + "/" + uid + "/" + contentID;
    } else {
        files.push_back(localContentPath);
        remote = std::string(CONTENT_STORAGE_FOLDER) + "/" + uid;
    }
    lastFailureCode = 0;
    transferProgress = 0;
    transferFilesCount = std::max<int>(1, static_cast<int>(files.size()));
    std::vector<std::string> paths;
    std::string preview;
    bool all = true;
    for (const auto& f : files) {
        std::string stem = Stem(f);
        if (stem == ContentIDHelper::ContentIDFileName || stem == IOHelper::levelCompleteFilename)
            continue;
        std::string path = remote + "/" + f.filename().string();
        if (stem == previewFilename)
            preview = path;
        else
            paths.push_back(path);
        Log::Info("UPLOAD TO: ", remote, " FROM: ", f.string());
        bool one = false;
        co_await UploadFileTask(remote, f.string(), onProgressChanged, &one);
        all = all && one;
    }
    paths.push_back(preview);
    if (ok)
        *ok = all;
    if (resultAction)
        resultAction(paths);
}

Routine CDSStorage::UploadFileTask(std::string remoteContentPath, std::string localFilePath,
                                   std::function<void(float)> onProgressChanged, bool* ok) {
    if (ok)
        *ok = false;
    std::string path = remoteContentPath + "/" + fs::path(localFilePath).filename().string();
    std::vector<std::string> headers;
    std::optional<CDSFailure> failure;
    co_await Authorized(&headers, &failure);
    if (!failure) {
        headers.push_back("Content-Type: application/octet-stream");
        net::HttpRequest r;
        r.method = "POST";
        r.url = svc()->FilesUrl("") + "?uploadType=media&name=" + net::UrlEncode(path);
        r.headers = std::move(headers);
        r.uploadFile = localFilePath;
        float base = transferProgress;
        net::HttpRequestId id = 0;
        net::HttpResponse reply =
            co_await SendTransfer(std::move(r), true, base, onProgressChanged, &id);
        std::erase(active_, id);
        nlohmann::json meta = nlohmann::json::parse(reply.body, nullptr, false);
        if (!reply.ok())
            failure = StorageFailure("upload of " + path, reply);
        else if (!meta.is_object() || !meta.contains("name"))
            failure = CDSFailure{kUnknown,
                                 "upload of " + path + ": the file store's answer is not usable"};
        else
            ReportProgress(base, 1, 1, onProgressChanged);
    }
    if (failure) {
        Log::Warning(failure->message);
        lastFailureCode = failure->code;
        onStorageRequestFailed->Raise(failure->code);
        co_return;
    }
    Log::Info("Finished uploading to", path);
    if (ok)
        *ok = true;
}

Routine CDSStorage::DownloadFilesCoroutine(std::vector<std::string> filePathes,
                                           std::string localDirPath,
                                           std::function<void(float)> onDownloadProgressChanged,
                                           std::function<void()> onDownloadFinished, bool* ok) {
    if (ok)
        *ok = false;
    transferProgress = 0;
    transferFilesCount = std::max<int>(1, static_cast<int>(filePathes.size()));
    fs::path target = localDirPath;
    while (target.has_filename() == false && target.has_parent_path() &&
           target != target.root_path())
        target = target.parent_path();
    fs::path staging = target;
    staging += ".download";
    StagingFolder guard{staging};
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    Log::Info("DOWNLOAD FILES");
    bool all = !ec;
    if (ec)
        Log::Warning("Cannot create ", staging.string());
    for (const auto& path : filePathes) {
        if (!all)
            break;
        auto name = LocalName(path);
        if (!name) {
            Log::Warning("A file path of the level is not usable: ", path.substr(0, 200));
            all = false;
            break;
        }
        if (*name == std::string(IOHelper::previewFilename) + IOHelper::previewFileExtension)
            continue;
        Log::Info("DOWNLOAD FROM: ", path, " TO: ", localDirPath, "/", *name);
        bool one = false;
        co_await DownloadFileTask(path, (staging / *name).string(), onDownloadProgressChanged,
                                  &one);
        all = all && one;
    }
    if (all) {
        // Into place: the whole folder when the target is new or empty, else file by file.
        bool fresh = !fs::exists(target, ec) || fs::is_empty(target, ec);
        if (fresh) {
            fs::remove_all(target, ec);
            fs::create_directories(target.parent_path(), ec);
            fs::rename(staging, target, ec);
            all = !ec;
        } else {
            for (const auto& e : fs::directory_iterator(staging, ec)) {
                fs::rename(e.path(), target / e.path().filename(), ec);
                if (ec)
                    all = false;
            }
        }
        if (!all)
            Log::Warning("Cannot move the downloaded level into ", target.string());
    }
    fs::remove_all(staging, ec);
    if (!all)
        co_return;
    if (ok)
        *ok = true;
    if (onDownloadProgressChanged)
        onDownloadProgressChanged(1.0f);
    if (onDownloadFinished)
        onDownloadFinished();
}

Routine CDSStorage::DownloadFileTask(std::string remoteFilePath, std::string savePath,
                                     std::function<void(float)> onProgressChanged, bool* ok) {
    if (ok)
        *ok = false;
    std::vector<std::string> headers;
    std::optional<CDSFailure> failure;
    co_await Authorized(&headers, &failure);
    if (!failure) {
        net::HttpRequest r;
        r.method = "GET";
        r.url = svc()->FilesUrl(remoteFilePath) + "?alt=media";
        r.headers = std::move(headers);
        r.downloadFile = savePath;
        float base = transferProgress;
        net::HttpRequestId id = 0;
        net::HttpResponse reply =
            co_await SendTransfer(std::move(r), false, base, onProgressChanged, &id);
        std::erase(active_, id);
        if (!reply.ok())
            failure = StorageFailure("download of " + remoteFilePath, reply);
        else
            ReportProgress(base, 1, 1, onProgressChanged);
    }
    if (failure) {
        Log::Warning(failure->message);
        lastFailureCode = failure->code;
        onStorageRequestFailed->Raise(failure->code);
        co_return;
    }
    Log::Info("AWESOME");
    if (ok)
        *ok = true;
}

void CDSStorage::CancelTransfers() {
    if (CDSService* s = svc())
        for (uint64_t id : active_)
            s->http().Cancel(id);
}

Routine CDSStorage::RemoveContentTask(std::string creatorID, std::string contentID, bool* ok) {
    if (ok)
        *ok = false;
    std::string folder =
        std::string(CONTENT_STORAGE_FOLDER) + "/" + creatorID + "/" + contentID + "/";
    std::vector<std::string> headers;
    std::optional<CDSFailure> failure;
    co_await Authorized(&headers, &failure);
    std::vector<std::string> names;
    if (!failure) {
        net::HttpRequest r;
        r.method = "GET";
        r.url = svc()->FilesUrl("") + "?prefix=" + net::UrlEncode(folder);
        r.headers = headers;
        net::HttpResponse reply = co_await svc()->Send(std::move(r));
        nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, false);
        if (!reply.ok())
            failure = StorageFailure("listing of " + folder, reply);
        else if (!j.is_object())
            failure = CDSFailure{kUnknown, "listing of " + folder + ": not usable"};
        else if (j.contains("items") && j["items"].is_array())
            for (const auto& item : j["items"])
                if (item.is_object() && item.contains("name") && item["name"].is_string() &&
                    item["name"].get<std::string>().rfind(folder, 0) == 0)
                    names.push_back(item["name"].get<std::string>());
    }
    for (const auto& name : names) {
        if (failure)
            break;
        net::HttpRequest r;
        r.method = "DELETE";
        r.url = svc()->FilesUrl(name);
        r.headers = headers;
        net::HttpResponse reply = co_await svc()->Send(std::move(r));
        if (!reply.ok() && reply.status != 404)
            failure = StorageFailure("removal of " + name, reply);
    }
    if (failure) {
        Log::Warning(failure->message);
        onStorageRequestFailed->Raise(failure->code);
        co_return;
    }
    if (ok)
        *ok = true;
}

Routine CDSStorage::GetPreviewDownloadURL(
    std::string remoteFilePath, std::function<void(const std::string&)> onRequestCompleted) {
    std::vector<std::string> headers;
    std::optional<CDSFailure> failure;
    co_await Authorized(&headers, &failure);
    std::string url;
    if (!failure) {
        net::HttpRequest r;
        r.method = "GET";
        r.url = svc()->FilesUrl(remoteFilePath);
        r.headers = headers;
        net::HttpResponse reply = co_await svc()->Send(std::move(r));
        nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, false);
        std::string tokens;
        if (reply.ok() && j.is_object() && j.contains("downloadTokens") &&
            j["downloadTokens"].is_string())
            tokens = j["downloadTokens"].get<std::string>();
        if (tokens.empty() && reply.ok())
            reply.status = 404;
        if (tokens.empty())
            failure = StorageFailure("address of " + remoteFilePath, reply);
        else
            url = svc()->FilesUrl(remoteFilePath) +
                  "?alt=media&token=" + net::UrlEncode(tokens.substr(0, tokens.find(',')));
    }
    if (failure) {
        Log::Warning(failure->message);
        onStorageRequestFailed->Raise(failure->code);
        co_return;
    }
    if (onRequestCompleted)
        onRequestCompleted(url);
}

}  // namespace vh::online
