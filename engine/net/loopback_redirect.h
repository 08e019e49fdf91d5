#pragma once
// LoopbackRedirectListener: the one-shot HTTP listener on 127.0.0.1 that receives the browser's
// redirect at the end of an OAuth sign-in of a native app (RFC 8252, 7.3). It listens on a port
// the system picks, on the loopback address only, and waits on a thread of its own for exactly
// one request that is
//   - a GET of the expected path,
//   - addressed to this listener (Host 127.0.0.1:PORT or localhost:PORT, so a page of another
//     site cannot reach it through a name that resolves to loopback),
//   - not sent by a script of another origin (no foreign Origin header), and
//   - carrying the expected `state` (compared in constant time).
// Every other request is answered with a short refusal page and ignored: the listener keeps
// waiting. The one good request is answered with a page telling the player to go back to the
// game, and its query parameters (code or error) become the result. Nothing of a request's
// query is logged.
//
// Start on the main thread, poll Result() each frame; Stop (or destruction) ends the thread.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vh::net {

class LoopbackRedirectListener {
  public:
    LoopbackRedirectListener() = default;
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Listens on 127.0.0.1 at a free port for `path` (starting with "/") with `state`. False with
    // a reason when no socket can be had.
    bool Start(const std::string& path, const std::string& state, std::string* error);
    void Stop();

    // "http://127.0.0.1:PORT/path": the redirect_uri of the request.
    std::string redirectUri() const;
    int port() const { return port_; }
    // The good request's query parameters, once it has come.
    std::optional<std::map<std::string, std::string>> Result();
    // Requests answered and ignored so far (wrong state, path, host or origin).
    int ignored() const { return ignored_.load(); }

    // The page texts the browser shows.
    std::string doneTitle = "Signed in";
    std::string doneText = "You can close this window and go back to Varnhold.";

  private:
    void Run();

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::string path_;
    std::string state_;
    std::thread thread_;
    std::mutex mutex_;
    std::optional<std::map<std::string, std::string>> result_;
    std::atomic<int> ignored_{0};
};

// Decodes an application/x-www-form-urlencoded query ("+" is a space); malformed escapes are
// kept as they are. The first of repeated names wins.
std::map<std::string, std::string> ParseQuery(const std::string& query);

// Starts `command` (a program and its arguments, split at spaces; no shell is involved, so
// nothing in `argument` can become a command) with `argument` appended as its last argument,
// without waiting for it. False with a reason when it cannot be started.
bool LaunchProgram(const std::string& command, const std::string& argument, std::string* error);

}  // namespace vh::net
