#include "engine/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vh::net {

namespace {

std::once_flag gCurlInit;

void EnsureCurl() {
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// libcurl's codes for a server that could not be reached or a connection that broke.
bool IsNetworkFailure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct HttpClient::Impl {
    // One request while the worker runs it. Touched by the worker only.
    struct Transfer {
        HttpRequestId id = 0;
        HttpRequest request;
        HttpResponse response;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        FILE* upload = nullptr;
        FILE* download = nullptr;
        std::filesystem::path downloadTemp;
        bool downloadFailed = false;
        bool tooLarge = false;
        Impl* impl = nullptr;
        bool hasProgress = false;
        HttpProgress lastProgress;
        std::optional<HttpProgress> finalProgress;
        Completion done;
    };
    struct NewRequest {
        HttpRequestId id;
        HttpRequest request;
        Completion done;
        ProgressCallback progress;
    };

    std::mutex mutex;
    std::condition_variable workCv;
    std::vector<NewRequest> incoming;
    std::unordered_set<HttpRequestId> cancels;
    bool cancelAll = false;
    bool stopping = false;
    std::vector<std::function<void()>> queue;  // completions, in order
    // The latest progress report per request, with its callback; delivered by Pump.
    std::unordered_map<HttpRequestId, std::pair<HttpProgress, ProgressCallback>> progressReports;
    std::unordered_map<HttpRequestId, ProgressCallback> progressCallbacks;
    std::atomic<HttpRequestId> nextId{1};
    std::atomic<int> pendingCount{0};

    CURLM* multi = nullptr;
    std::thread worker;
    std::unordered_map<HttpRequestId, std::unique_ptr<Transfer>> running;  // worker only

    void Run();
    void StartTransfer(NewRequest&& r);
    void Finish(Transfer& t, CURLcode code);
    void Complete(Transfer& t);

    static size_t OnWrite(char* data, size_t size, size_t n, void* user);
    static size_t OnHeader(char* data, size_t size, size_t n, void* user);
    static size_t OnRead(char* data, size_t size, size_t n, void* user);
    static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
};

size_t HttpClient::Impl::OnWrite(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t bytes = size * n;
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (t->download && status >= 200 && status < 300) {
        if (std::fwrite(data, 1, bytes, t->download) != bytes) {
            t->downloadFailed = true;
            return 0;
        }
        return bytes;
    }
    if (t->request.maxBodyBytes > 0 &&
        static_cast<int64_t>(t->response.body.size() + bytes) > t->request.maxBodyBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.append(data, bytes);
    return bytes;
}

size_t HttpClient::Impl::OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after a 100 Continue, say): the headers start again.
        t->response.headers.clear();
        return size * n;
    }
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        while (!value.empty() &&
               (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        t->response.headers[Lower(line.substr(0, colon))] = value;
    }
    return size * n;
}

size_t HttpClient::Impl::OnRead(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t got = std::fread(data, 1, size * n, t->upload);
    if (got == 0 && std::ferror(t->upload))
        return CURL_READFUNC_ABORT;
    return got;
}

int HttpClient::Impl::OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow,
                                 curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(user);
    HttpProgress p{ulNow, ulTotal, dlNow, dlTotal};
    if (t->hasProgress && p.uploaded == t->lastProgress.uploaded &&
        p.downloaded == t->lastProgress.downloaded &&
        p.uploadTotal == t->lastProgress.uploadTotal &&
        p.downloadTotal == t->lastProgress.downloadTotal)
        return 0;
    t->hasProgress = true;
    t->lastProgress = p;
    Impl* impl = t->impl;
    {
        std::lock_guard lock(impl->mutex);
        auto cb = impl->progressCallbacks.find(t->id);
        if (cb == impl->progressCallbacks.end())
            return 0;
        impl->progressReports[t->id] = {p, cb->second};
    }
    impl->workCv.notify_all();
    return 0;
}

void HttpClient::Impl::StartTransfer(NewRequest&& r) {
    auto t = std::make_unique<Transfer>();
    t->id = r.id;
    t->request = std::move(r.request);
    t->done = std::move(r.done);
    t->impl = this;
    const HttpRequest& q = t->request;
    if (!q.uploadFile.empty()) {
        t->upload = std::fopen(q.uploadFile.c_str(), "rb");
        if (!t->upload) {
            t->response.error = "cannot open " + q.uploadFile.string();
            Complete(*t);
            return;
        }
    }
    if (!q.downloadFile.empty()) {
        t->downloadTemp = q.downloadFile;
        t->downloadTemp += ".part";
        t->download = std::fopen(t->downloadTemp.c_str(), "wb");
        if (!t->download) {
            if (t->upload)
                std::fclose(t->upload);
            t->response.error = "cannot create " + t->downloadTemp.string();
            Complete(*t);
            return;
        }
    }
    CURL* e = curl_easy_init();
    t->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, q.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(q.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>((q.idleTimeoutMs + 999) / 1000));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (q.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (q.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (t->upload) {
        std::error_code ec;
        auto size = std::filesystem::file_size(q.uploadFile, ec);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, t.get());
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ec ? 0 : size));
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, q.method.c_str());
    } else {
        if (!q.body.empty() || q.method != "DELETE") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(q.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, q.body.data());
        }
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, q.method.c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    for (const auto& h : q.headers)
        t->headerList = curl_slist_append(t->headerList, h.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
    curl_multi_add_handle(multi, e);
    running[t->id] = std::move(t);
}

void HttpClient::Impl::Finish(Transfer& t, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK) {
        t.response.status = static_cast<int>(status);
        // libcurl need not report the last bytes before it finishes: the final count goes
        // with the completion.
        curl_off_t down = 0, up = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &up);
        t.finalProgress = HttpProgress{up, std::max<int64_t>(up, t.lastProgress.uploadTotal), down,
                                       std::max<int64_t>(down, t.lastProgress.downloadTotal)};
    } else if (t.tooLarge) {
        t.response.error = "the answer is too large";
    } else if (t.downloadFailed) {
        t.response.error = "cannot write " + t.downloadTemp.string();
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        t.response.error = status == 0 ? "timed out" : "the transfer stalled";
        t.response.unreachable = true;
    } else {
        t.response.error = curl_easy_strerror(code);
        t.response.unreachable = IsNetworkFailure(code);
    }
    curl_multi_remove_handle(multi, t.easy);
    Complete(t);
}

// Closes the files, puts a finished download in place (or removes its part) and queues the
// completion. Worker only.
void HttpClient::Impl::Complete(Transfer& t) {
    if (t.easy)
        curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    if (t.headerList)
        curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    if (t.upload)
        std::fclose(t.upload);
    t.upload = nullptr;
    if (t.download) {
        bool closed = std::fclose(t.download) == 0;
        t.download = nullptr;
        std::error_code ec;
        if (t.response.ok() && closed) {
            std::filesystem::rename(t.downloadTemp, t.request.downloadFile, ec);
            if (ec)
                t.response.error = "cannot write " + t.request.downloadFile.string();
        } else if (t.response.ok()) {
            t.response.error = "cannot write " + t.downloadTemp.string();
        }
        if (!t.response.ok() || ec)
            std::filesystem::remove(t.downloadTemp, ec);
    }
    {
        std::lock_guard lock(mutex);
        ProgressCallback progress;
        auto it = progressCallbacks.find(t.id);
        if (it != progressCallbacks.end() && t.finalProgress)
            progress = std::move(it->second);
        progressCallbacks.erase(t.id);
        progressReports.erase(t.id);
        queue.push_back([done = std::move(t.done), response = std::move(t.response),
                         progress = std::move(progress), last = t.finalProgress]() mutable {
            if (progress && last)
                progress(*last);
            if (done)
                done(std::move(response));
        });
    }
    workCv.notify_all();
}

void HttpClient::Impl::Run() {
    for (;;) {
        std::vector<NewRequest> fresh;
        std::unordered_set<HttpRequestId> cancelled;
        bool all = false, stop = false;
        {
            std::lock_guard lock(mutex);
            fresh.swap(incoming);
            cancelled.swap(cancels);
            all = cancelAll;
            cancelAll = false;
            stop = stopping;
        }
        for (auto& r : fresh) {
            if (all || stop || cancelled.count(r.id)) {
                Transfer t;
                t.id = r.id;
                t.done = std::move(r.done);
                t.impl = this;
                t.response.error = "cancelled";
                t.response.cancelled = true;
                Complete(t);
                continue;
            }
            StartTransfer(std::move(r));
        }
        for (auto it = running.begin(); it != running.end();) {
            if (all || stop || cancelled.count(it->first)) {
                Transfer& t = *it->second;
                curl_multi_remove_handle(multi, t.easy);
                t.response = HttpResponse{};
                t.response.error = "cancelled";
                t.response.cancelled = true;
                Complete(t);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (stop)
            return;
        int still = 0;
        curl_multi_perform(multi, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            CURLcode code = msg->data.result;
            HttpRequestId id = t->id;
            Finish(*t, code);
            running.erase(id);
        }
        curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    EnsureCurl();
    impl_->multi = curl_multi_init();
    impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    impl_->worker.join();
    curl_multi_cleanup(impl_->multi);
}

HttpRequestId HttpClient::Send(HttpRequest request, Completion done, ProgressCallback progress) {
    HttpRequestId id = impl_->nextId++;
    impl_->pendingCount++;
    {
        std::lock_guard lock(impl_->mutex);
        if (progress)
            impl_->progressCallbacks[id] = std::move(progress);
        impl_->incoming.push_back({id, std::move(request), std::move(done), nullptr});
    }
    curl_multi_wakeup(impl_->multi);
    return id;
}

void HttpClient::Cancel(HttpRequestId id) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->cancels.insert(id);
    }
    curl_multi_wakeup(impl_->multi);
}

void HttpClient::CancelAll() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->cancelAll = true;
    }
    curl_multi_wakeup(impl_->multi);
}

int HttpClient::Pump() {
    std::vector<std::function<void()>> work;
    std::vector<std::pair<HttpProgress, ProgressCallback>> reports;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [id, report] : impl_->progressReports)
            reports.push_back(std::move(report));
        impl_->progressReports.clear();
        work.swap(impl_->queue);
    }
    for (auto& [p, cb] : reports)
        cb(p);
    for (auto& w : work) {
        impl_->pendingCount--;
        w();
    }
    return static_cast<int>(work.size() + reports.size());
}

bool HttpClient::WaitForWork(int timeoutMs) {
    std::unique_lock lock(impl_->mutex);
    return impl_->workCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !impl_->queue.empty() || !impl_->progressReports.empty();
    });
}

int HttpClient::pending() const {
    return impl_->pendingCount.load();
}

std::string UrlEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace vh::net
