#pragma once
// HttpClient: HTTP and HTTPS requests run by libcurl on one worker thread of the client's own,
// many at once. Their completions and progress reports are queued and run on the thread that
// calls Pump() (the main thread: the frame loop pumps once per frame, tests and command-line
// tools pump while they wait), so callbacks never race game state.
//
// TLS certificates and host names are always verified; there is no switch to turn that off.
// Every request has a connect time limit and an idle limit (no byte moved for that long), so a
// dead or stalled server ends in a failure, never a hang. A download may stream straight into
// a file: the bytes go to a temporary file beside it, renamed over the target only when the
// whole body of a 2xx answer arrived, so a failed download leaves no part of a file behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vh::net {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    // When set, the body is read from this file instead of `body` (streamed, not held whole).
    std::filesystem::path uploadFile;
    // When set, a 2xx answer's body goes to this file and HttpResponse::body stays empty.
    std::filesystem::path downloadFile;
    int connectTimeoutMs = 10000;
    // The transfer fails when no byte moves for this long.
    int idleTimeoutMs = 20000;
    // Answers larger than this fail (bodies held in memory only; 0: no limit).
    int64_t maxBodyBytes = 64ll << 20;
};

struct HttpResponse {
    // The HTTP status; 0 when no answer arrived (see error).
    int status = 0;
    // Lower-case header names; the last value of a repeated header.
    std::map<std::string, std::string> headers;
    std::string body;
    // Empty when an answer arrived; otherwise why not ("timed out", "cancelled", ...).
    std::string error;
    bool cancelled = false;
    // No answer because the server could not be reached or the connection broke: refused,
    // reset, cut off half way, timed out, host unknown. False for an answer of the server, a
    // cancel, and a failure on this machine (a file that cannot be read or written, an answer
    // over maxBodyBytes).
    bool unreachable = false;

    bool transportOk() const { return error.empty(); }
    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Bytes moved so far and the total when known (0 otherwise), for the upload or the download.
struct HttpProgress {
    int64_t uploaded = 0;
    int64_t uploadTotal = 0;
    int64_t downloaded = 0;
    int64_t downloadTotal = 0;
};

using HttpRequestId = uint64_t;

class HttpClient {
  public:
    using Completion = std::function<void(HttpResponse)>;
    using ProgressCallback = std::function<void(const HttpProgress&)>;

    HttpClient();
    // Cancels whatever still runs and joins the worker; queued completions are dropped.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request. `done` runs once, from Pump(), with the answer or the failure;
    // `progress` (optional) runs from Pump() as bytes move, the latest report only.
    HttpRequestId Send(HttpRequest request, Completion done, ProgressCallback progress = nullptr);
    // Ends a running request: its completion still comes, with cancelled = true. Unknown or
    // finished ids are ignored. Any thread.
    void Cancel(HttpRequestId id);
    void CancelAll();

    // Runs the queued completions and progress reports; returns how many ran. Main thread.
    int Pump();
    // Blocks until something is queued for Pump() or `timeoutMs` passed; true when something is.
    bool WaitForWork(int timeoutMs);
    // Requests started and not yet completed through Pump().
    int pending() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "%"-encodes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~").
std::string UrlEncode(std::string_view text);

}  // namespace vh::net
