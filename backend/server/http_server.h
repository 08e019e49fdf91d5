#pragma once
// The HTTP/1.1 front of the backend: Boost.Beast over Asio with keep-alive. A few network
// threads read and write; each request goes to the first service that claims its path. Requests
// that may block (a write parsing its body and waiting for the tree) run on a pool of worker
// threads so they never hold up the network threads; quick ones (reads from memory) run on the
// network thread. A service may answer later (a durable write, once its commit is on disk).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/service.h"

namespace vh::backend {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 9000;       // 0 picks a free port
    int networkThreads = 0;     // 0: half the cores, at least 2
    int workerThreads = 0;      // 0: 4 x the cores, at least 16
    size_t maxBodyBytes = 12u << 20;  // larger bodies get 413
    // All request bodies being received or handled at once may hold this many bytes; a request
    // whose body would go beyond it gets 503 before its body is read.
    size_t maxBodyMemoryBytes = 64u << 20;
    int idleSeconds = 120;      // an idle keep-alive connection is closed after this
};

class HttpServer {
public:
    explicit HttpServer(HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket (port() is known from here on); false with a reason when the
    // address cannot be used.
    bool Listen(std::string* error);
    // Starts serving. The services are asked in order; they must outlive the server. False with
    // a reason when the threads cannot be started; nothing is served then.
    bool Serve(std::vector<Service*> services, std::string* error);
    // Stops accepting, closes connections and joins the threads. Idempotent.
    void Stop();
    uint16_t port() const;
    const std::string& host() const;

    struct Impl;  // public so the connection code in the .cpp can reach it

private:
    std::unique_ptr<Impl> impl_;
};

// Splits an encoded request target into the decoded path and query (exposed for tests). The
// query is form encoded, so '+' there reads as a space.
void ParseTarget(const std::string& target, HttpRequest* request);

}  // namespace vh::backend
