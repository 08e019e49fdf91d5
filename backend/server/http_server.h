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
    // All request bodies being received or handled at once may hold this many bytes. A body
    // takes its share as its bytes arrive (a first piece when its header is read, then more as
    // it grows, at most twice what has arrived); a request whose body cannot get more gets 503.
    size_t maxBodyMemoryBytes = 64u << 20;
    // What the bodies from one client address may hold of that. 0: a quarter of
    // maxBodyMemoryBytes, but at least maxBodyBytes (so one address can always send one body).
    size_t maxBodyMemoryPerAddressBytes = 0;
    // Connections served at once; a connection beyond it is closed at once, after a short 503
    // when that can be written without waiting. 0: the open-file limit less a reserve for the
    // server's own files (the database, the log, mails); a larger number is lowered to that.
    int maxConnections = 0;
    // Connections from one client address at once (ClientAddressKey); beyond it the same.
    // 0: no such limit.
    int maxConnectionsPerAddress = 64;
    int idleSeconds = 120;      // an idle keep-alive connection is closed after this
    // A request's header must arrive whole within this, counted from its first byte (from the
    // connection's start for its first request).
    int headerSeconds = 10;
    // While a body is received, at least this many bytes of it (or what is left of it) must
    // arrive within each window; a slower request is closed.
    size_t minBodyBytesPerWindow = 16 * 1024;
    int bodyWindowSeconds = 5;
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
    // The connection limits in force once serving (maxConnections resolved against the
    // open-file limit).
    int maxConnections() const;
    int maxConnectionsPerAddress() const;

    struct Impl;  // public so the connection code in the .cpp can reach it

private:
    std::unique_ptr<Impl> impl_;
};

// Splits an encoded request target into the decoded path and query (exposed for tests). The
// query is form encoded, so '+' there reads as a space.
void ParseTarget(const std::string& target, HttpRequest* request);

// The client a connection counts for in the per-address limits: an IPv4 address as it is (also
// in its IPv6-mapped form), an IPv6 address by its /64 network ("2001:db8:1:2::/64"), since one
// subscriber gets a whole /64. Text that is no address comes back as it is.
std::string ClientAddressKey(const std::string& address);

// Raises the soft limit on open files to the hard limit where the system allows it (each
// connection takes one); false when it stays where it was. For a program that serves others.
bool RaiseOpenFileLimit();

}  // namespace vh::backend
