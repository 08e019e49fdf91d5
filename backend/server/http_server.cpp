#include "backend/server/http_server.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <sys/resource.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "backend/server_log.h"

namespace vh::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `plusIsSpace` for query strings, which are form encoded; in a path '+' is itself.
std::string PercentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (plusIsSpace && s[i] == '+') {
            out += ' ';
            continue;
        }
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

HttpResponse PlainError(int status, const std::string& text) {
    HttpResponse r = HttpResponse::Json(status, "{\n  \"error\" : \"" + text + "\"\n}\n");
    return r;
}

}  // namespace

void ParseTarget(const std::string& target, HttpRequest* request) {
    size_t q = target.find('?');
    request->path = PercentDecode(std::string_view(target).substr(0, q), false);
    request->query.clear();
    if (q == std::string::npos) return;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string name = PercentDecode(pair.substr(0, eq), true);
            std::string value = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true);
            request->query.emplace(std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

std::string ClientAddressKey(const std::string& address) {
    beast::error_code ec;
    auto parsed = asio::ip::make_address(address, ec);
    if (ec) return address;
    if (parsed.is_v4()) return parsed.to_string();
    auto v6 = parsed.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    if (v6.is_loopback()) return "::1";
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

bool RaiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max) return false;
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return true;
    // An unlimited hard limit: Linux takes no more than fs.nr_open, by default 2^20.
    raised.rlim_cur = std::max<rlim_t>(files.rlim_cur, 1u << 20);
    return files.rlim_max == RLIM_INFINITY && setrlimit(RLIMIT_NOFILE, &raised) == 0;
}

struct HttpServer::Impl {
    HttpServerOptions options;
    std::vector<Service*> services;
    // What each client address holds: its connections and its bodies' bytes. Declared before
    // `io` so that it outlives the sessions which the io_context still holds when it is
    // destroyed.
    struct Peer {
        int connections = 0;
        size_t bodyBytes = 0;
    };
    std::mutex peersMutex;
    std::unordered_map<std::string, Peer> peers;
    int connections = 0;   // all open connections; with peersMutex
    size_t bodyBytes = 0;  // bytes reserved by all the bodies being received or handled; the same
    // The limits in force, resolved when serving starts.
    int connectionCap = 0;
    int connectionsPerAddress = 0;
    size_t bodyBytesPerAddress = 0;
    asio::io_context io;
    // The worker pool: its own io_context and threads, so that a thread the system refuses
    // to start can be handled (asio::thread_pool would wait forever on the ones it started).
    asio::io_context workers;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workersBusy;
    std::vector<std::thread> workerThreads;
    tcp::acceptor acceptor{io};
    // Holds accepting back while the system is short of descriptors or memory.
    asio::steady_timer acceptPause{io};
    std::chrono::milliseconds acceptBackoff{0};
    std::vector<std::thread> threads;
    uint16_t boundPort = 0;
    bool running = false;

    Service* Find(const HttpRequest& request) {
        for (Service* s : services) {
            if (s->Claims(request)) return s;
        }
        return nullptr;
    }

    // An error the server gives itself, in the format of the service the request was for.
    HttpResponse Refuse(Service* service, const HttpRequest& request, int status, const std::string& reason) {
        if (service) {
            if (auto own = service->Refusal(request, status, reason)) return std::move(*own);
        }
        return PlainError(status, reason);
    }

    // `service` is nullptr when no service claims the path.
    HttpResponse Call(Service* service, const HttpRequest& request) {
        if (!service) return PlainError(404, "Not Found");
        try {
            return service->Handle(request);
        } catch (const std::exception& e) {
            ServerLog("Request ", request.method, " ", request.path, " failed: ", e.what());
            return Refuse(service, request, 500, "Internal error");
        }
    }

    // Body bytes for a connection of `peer`: false when the server's allowance or the address's
    // share has not that much left.
    bool Reserve(const std::string& peer, size_t bytes) {
        std::lock_guard<std::mutex> lock(peersMutex);
        Peer& p = peers[peer];
        if (bytes > options.maxBodyMemoryBytes - bodyBytes || bytes > bodyBytesPerAddress - p.bodyBytes) return false;
        bodyBytes += bytes;
        p.bodyBytes += bytes;
        return true;
    }
    void Release(const std::string& peer, size_t bytes) {
        if (bytes == 0) return;
        std::lock_guard<std::mutex> lock(peersMutex);
        bodyBytes -= bytes;
        auto found = peers.find(peer);
        found->second.bodyBytes -= bytes;
        if (found->second.bodyBytes == 0 && found->second.connections == 0) peers.erase(found);
    }
    // A connection that has room under the limits is counted; otherwise what it is over.
    std::optional<std::string> TakeConnection(const std::string& peer) {
        std::lock_guard<std::mutex> lock(peersMutex);
        if (connections >= connectionCap) {
            return "the server has " + std::to_string(connections) + " connections open, its limit";
        }
        Peer& p = peers[peer];
        if (connectionsPerAddress > 0 && p.connections >= connectionsPerAddress) {
            return std::to_string(p.connections) + " connections from that address are open, the limit for one";
        }
        ++p.connections;
        ++connections;
        return std::nullopt;
    }
    void Disconnected(const std::string& peer) {
        std::lock_guard<std::mutex> lock(peersMutex);
        --connections;
        auto found = peers.find(peer);
        if (--found->second.connections == 0 && found->second.bodyBytes == 0) peers.erase(found);
    }

    // The same for a service that may answer later; `reply` is called exactly once.
    void CallAsync(Service* service, const HttpRequest& request, std::function<void(HttpResponse)> reply) {
        if (!service) return reply(PlainError(404, "Not Found"));
        auto answered = std::make_shared<std::atomic<bool>>(false);
        try {
            service->HandleAsync(request, [answered, reply](HttpResponse response) {
                answered->store(true);
                reply(std::move(response));
            });
        } catch (const std::exception& e) {
            ServerLog("Request ", request.method, " ", request.path, " failed: ", e.what());
            if (!answered->load()) reply(PlainError(500, "Internal error"));
        }
    }

    // Resolves the limits against the open-file limit and the thread counts.
    void SetLimits(int workerCount) {
        rlimit files{};
        uint64_t open = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                            ? static_cast<uint64_t>(files.rlim_cur)
                            : uint64_t{1} << 20;
        // Descriptors the server needs besides its connections: the database and its journal,
        // the log, a mail or an outside request per worker, the io machinery.
        uint64_t reserve = 64 + 2 * static_cast<uint64_t>(workerCount);
        uint64_t fit = open > 2 * reserve ? open - reserve : open / 2;
        fit = std::clamp<uint64_t>(fit, 1, INT32_MAX);
        connectionCap = static_cast<int>(fit);
        if (options.maxConnections > 0) {
            connectionCap = static_cast<int>(std::min<uint64_t>(fit, static_cast<uint64_t>(options.maxConnections)));
            if (static_cast<uint64_t>(options.maxConnections) > fit) {
                ServerLog("At most ", fit, " connections at once, not ", options.maxConnections,
                          ": the process may open ", open, " files");
            }
        }
        connectionsPerAddress = std::max(0, options.maxConnectionsPerAddress);
        bodyBytesPerAddress = options.maxBodyMemoryPerAddressBytes;
        if (bodyBytesPerAddress == 0) {
            bodyBytesPerAddress = std::max(options.maxBodyMemoryBytes / 4, std::min(options.maxBodyBytes, options.maxBodyMemoryBytes));
        }
        bodyBytesPerAddress = std::min(bodyBytesPerAddress, options.maxBodyMemoryBytes);
    }

    void Accept();
    void Admit(tcp::socket socket);
};

namespace {

const char* kTooLarge = "Payload Too Large";
const char* kBusy = "Service Unavailable: too many uploads at once, try again shortly";

// What a connection over a limit gets, when it can be written without waiting.
const std::string kTooManyConnections = [] {
    std::string body = "{\n  \"error\" : \"Service Unavailable: too many connections, try again shortly\"\n}\n";
    return "HTTP/1.1 503 Service Unavailable\r\nServer: varnhold-server\r\n"
           "Content-Type: application/json; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n"
           "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}();

// One connection. The header of each request is read first, so that a body the server would
// refuse (too large, or more than the memory set aside for bodies) is refused before it is
// sent, and a client waiting on "Expect: 100-continue" is told to go on only when its body will
// be read. The body is then read into memory taken from the server's allowance as it arrives.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl* server, std::string peer, std::string remote)
        : stream_(std::move(socket)), server_(server), peer_(std::move(peer)), remote_(std::move(remote)) {}
    ~Session() {
        server_->Release(peer_, reserved_);
        server_->Disconnected(peer_);
    }

    void Run() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    }

private:
    using Parser = http::request_parser<http::buffer_body>;

    void Read() {
        // The previous request on this connection is answered: its body is gone.
        server_->Release(peer_, reserved_);
        reserved_ = 0;
        body_ = std::string();
        received_ = 0;
        request_.reset();
        service_ = nullptr;
        if (buffer_.capacity() > kBodyReadBytes / 2 && buffer_.size() < kBodyReadBytes / 2) buffer_.shrink_to_fit();
        parser_.emplace();
        parser_->body_limit(server_->options.maxBodyBytes);
        parser_->header_limit(64 * 1024);
        // A new connection has its header time from its start; a kept-alive one may wait idle
        // for its next request, which then has its header time from its first byte: a watch
        // beside the read looks each header time whether a header has begun, and closes the
        // connection when one began and is still not whole. (One read with a watch costs far
        // less than a read of the first byte before the read of the header.)
        if (fresh_ || buffer_.size() > 0) {
            fresh_ = false;
            ReadHeader();
            return;
        }
        stream_.expires_after(std::chrono::seconds(server_->options.idleSeconds));
        WatchHeader();
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    // A watch that fired meanwhile, its call already queued,
                                    // finds its read over.
                                    ++self->watchedRead_;
                                    self->headerWatch_.cancel();
                                    self->OnHeader(ec);
                                });
    }

    void WatchHeader() {
        headerWatch_.expires_after(std::chrono::seconds(server_->options.headerSeconds));
        headerWatch_.async_wait([self = shared_from_this(), read = watchedRead_](beast::error_code ec) {
            if (ec || read != self->watchedRead_ || !self->parser_) return;  // the header came
            if (self->parser_->got_some() || self->buffer_.size() > 0) {
                ServerLogLimited("slow header", "Connection from ", self->remote_,
                                 " closed: no whole request header within ",
                                 self->server_->options.headerSeconds, " s");
                self->stream_.close();
                return;
            }
            self->WatchHeader();  // still idle: the idle time bounds it
        });
    }

    void ReadHeader() {
        stream_.expires_after(std::chrono::seconds(server_->options.headerSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    static bool Closing(beast::error_code ec) {
        return ec == http::error::end_of_stream || ec == beast::error::timeout ||
               ec == asio::error::operation_aborted || ec == asio::error::connection_reset;
    }

    void OnHeader(beast::error_code ec) {
        if (ec == beast::error::timeout && (parser_->got_some() || buffer_.size() > 0)) {
            ServerLogLimited("slow header", "Connection from ", remote_, " closed: no whole request header within ",
                             server_->options.headerSeconds, " s");
        }
        if (Closing(ec)) {
            Close();
            return;
        }
        // A body over the limit is reported once the whole header is parsed, so the request
        // is known and the answer can be in its service's format.
        if (ec && ec != http::error::body_limit) {
            Refuse(400, "Bad Request");
            return;
        }
        const auto& message = parser_->get();
        request_ = std::make_shared<HttpRequest>();
        request_->method = std::string(message.method_string());
        request_->target = std::string(message.target());
        ParseTarget(request_->target, request_.get());
        for (const auto& field : message) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            request_->headers[name] = std::string(field.value());
        }
        request_->remoteAddress = remote_;
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        service_ = server_->Find(*request_);
        if (ec) {
            Refuse(413, kTooLarge);
            return;
        }
        if (parser_->is_done()) {
            Dispatch();
            return;
        }
        // Only a first piece of the body is set aside now, however large the length it
        // declares: the rest is taken as it arrives.
        if (!Grow()) {
            Refuse(503, kBusy);
            return;
        }
        // Beast reads no more at a time than the buffer holds; a body read in the few hundred
        // bytes left after the header costs a thread switch per piece.
        size_t reads = std::min(kBodyReadBytes, MostBody());
        if (buffer_.capacity() - buffer_.size() < reads) buffer_.reserve(buffer_.size() + reads);
        if (version_ >= 11 && beast::iequals(message[http::field::expect], "100-continue")) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
            stream_.expires_after(std::chrono::seconds(server_->options.headerSeconds));
            http::async_write(stream_, *go, [self = shared_from_this(), go](beast::error_code e, size_t) {
                if (e) {
                    self->Close();
                    return;
                }
                self->StartBody();
            });
            return;
        }
        StartBody();
    }

    // What the body may come to: its declared length, or the largest body.
    size_t MostBody() const {
        auto length = parser_->content_length();
        return length ? static_cast<size_t>(*length) : server_->options.maxBodyBytes;
    }

    // Room for more of the body: twice what it has, at least a first piece, no more than it
    // may come to. False when the server cannot give that much.
    bool Grow() {
        size_t room = std::min(MostBody(), std::max(kFirstPieceBytes, 2 * body_.size()));
        if (room <= body_.size() || !server_->Reserve(peer_, room - body_.size())) return false;
        reserved_ += room - body_.size();
        // A new string of exactly that size: growing one in place may allocate more than asked.
        std::string grown;
        grown.reserve(room);
        grown.append(body_, 0, received_);
        grown.resize(room);
        body_.swap(grown);
        return true;
    }

    // Starts a window of the minimum transfer rate.
    void StartWindow() {
        size_t need = server_->options.minBodyBytesPerWindow;
        if (auto length = parser_->content_length()) need = std::min<size_t>(need, static_cast<size_t>(*length) - received_);
        windowStart_ = received_;
        windowNeed_ = need;
        stream_.expires_after(std::chrono::seconds(server_->options.bodyWindowSeconds));
    }

    void StartBody() {
        parser_->eager(true);
        StartWindow();
        ReadBody();
    }

    void ReadBody() {
        // A chunked body as large as the largest one is read on with no room: what comes is
        // its end, or more than may come (413).
        if (received_ == body_.size() && body_.size() < MostBody() && !Grow()) {
            Refuse(503, kBusy);
            return;
        }
        auto& room = parser_->get().body();
        room.data = body_.data() + received_;
        room.size = body_.size() - received_;
        room.more = true;
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        received_ = body_.size() - parser_->get().body().size;
        if (ec == http::error::need_buffer && received_ == MostBody()) ec = http::error::body_limit;
        if (ec == http::error::need_buffer) ec = {};
        if (ec == http::error::body_limit) {
            Refuse(413, kTooLarge);
            return;
        }
        if (ec == beast::error::timeout) {
            ServerLogLimited("slow body", "Connection from ", remote_, " closed: its request body came slower than ",
                             server_->options.minBodyBytesPerWindow, " bytes in ", server_->options.bodyWindowSeconds,
                             " s");
        }
        if (ec) {
            Close();
            return;
        }
        if (parser_->is_done()) {
            body_.resize(received_);
            Dispatch();
            return;
        }
        // The window's bytes are in: the next window starts now. Until then the deadline stays.
        if (received_ - windowStart_ >= windowNeed_) StartWindow();
        ReadBody();
    }

    void Dispatch() {
        auto request = std::move(request_);
        request->body = std::move(body_);
        body_ = std::string();
        received_ = 0;
        parser_.reset();
        stream_.expires_never();
        Service* service = service_;
        bool keepAlive = keepAlive_;
        unsigned version = version_;
        // The body's share is given back as soon as the handler is done with it, before the
        // answer goes out, so a client that has its answer finds the share free.
        size_t held = std::exchange(reserved_, 0);
        if (service && !service->MayBlock(*request)) {
            HttpResponse response = server_->Call(service, *request);
            request.reset();
            server_->Release(peer_, held);
            Send(std::move(response), keepAlive, version);
            return;
        }
        asio::post(server_->workers, [self = shared_from_this(), service, request = std::move(request), keepAlive,
                                      version, held]() mutable {
            // The service may answer later (a write answers once its commit is on disk).
            self->server_->CallAsync(service, *request, [self, keepAlive, version, held](HttpResponse response) {
                self->server_->Release(self->peer_, held);
                asio::post(self->stream_.get_executor(), [self, response = std::move(response), keepAlive, version]() mutable {
                    self->Send(std::move(response), keepAlive, version);
                });
            });
        });
    }

    // What was read of the body is dropped, and its share given back.
    void DropBody() {
        server_->Release(peer_, reserved_);
        reserved_ = 0;
        body_ = std::string();
        received_ = 0;
        parser_.reset();
    }

    // Answers a request whose body is left unread, then drops the connection.
    void Refuse(int status, const std::string& reason) {
        HttpResponse r = request_ ? server_->Refuse(service_, *request_, status, reason) : PlainError(status, reason);
        if (status == 503) r.headers.emplace_back("Retry-After", "1");
        // Dropped now, before the client can have the answer.
        DropBody();
        linger_ = true;
        Send(std::move(r), false, version_);
    }

    void Send(HttpResponse r, bool keepAlive, unsigned version) {
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(r.status), version);
        res->set(http::field::server, "varnhold-server");
        if (r.status != 204) res->set(http::field::content_type, r.contentType);
        res->set(http::field::access_control_allow_origin, "*");
        for (const auto& [name, value] : r.headers) res->set(name, value);
        res->body() = std::move(r.body);
        res->keep_alive(keepAlive);
        res->prepare_payload();
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !res->keep_alive()) {
                self->Close();
                return;
            }
            self->Read();
        });
    }

    void Close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (!linger_ || ec) {
            stream_.close();
            return;
        }
        // The client may still be sending the body we refused. Closing with unread bytes would
        // reset the connection and could destroy our answer before the client reads it, so the
        // rest is read and dropped for a short while first.
        linger_ = false;
        DropBody();
        request_.reset();
        drain_ = std::make_unique<char[]>(kDrainBytes);
        stream_.expires_after(std::chrono::seconds(2));
        Drain();
    }

    void Drain() {
        stream_.async_read_some(asio::buffer(drain_.get(), kDrainBytes),
                                [self = shared_from_this()](beast::error_code ec, size_t) {
                                    if (ec) {
                                        self->stream_.close();
                                        return;
                                    }
                                    self->Drain();
                                });
    }

    static constexpr size_t kDrainBytes = 4096;
    static constexpr size_t kFirstPieceBytes = 64 * 1024;
    static constexpr size_t kBodyReadBytes = 64 * 1024;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    HttpServer::Impl* server_;
    const std::string peer_;    // the client address as the limits count it
    const std::string remote_;  // the peer's address
    std::shared_ptr<HttpRequest> request_;  // the request being read, from its header on
    Service* service_ = nullptr;
    bool keepAlive_ = false;
    bool fresh_ = true;  // no request read yet
    asio::steady_timer headerWatch_{stream_.get_executor()};  // see Read
    uint64_t watchedRead_ = 0;  // counts the header reads the watch has seen end
    unsigned version_ = 11;
    // The body being read: `body_` is as large as the share taken for it, the first
    // `received_` bytes have arrived.
    std::string body_;
    size_t received_ = 0;
    size_t reserved_ = 0;  // body bytes this connection holds of the server's allowance
    size_t windowStart_ = 0;  // received_ when the rate's window began
    size_t windowNeed_ = 0;   // what must arrive within it
    bool linger_ = false;
    std::unique_ptr<char[]> drain_;
};

bool ShortOfResources(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == beast::error_code(ENFILE, beast::system_category());
}

}  // namespace

void HttpServer::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            // A client that gave up while it waited in the queue: the next one may be there.
            if (ec == asio::error::connection_aborted) {
                Accept();
                return;
            }
            // Out of descriptors or memory (or an error nobody expects): trying again at once
            // would fail at once. Waiting lets closing connections give some back, while new
            // ones wait in the listening queue.
            acceptBackoff = std::min<std::chrono::milliseconds>(
                std::chrono::seconds(1), acceptBackoff.count() ? 2 * acceptBackoff : std::chrono::milliseconds(50));
            ServerLogLimited("accept", "Accept failed: ", ec.message(), (ShortOfResources(ec) ? "" : " (unexpected)"),
                             "; accepting again in ", acceptBackoff.count(), " ms");
            acceptPause.expires_after(acceptBackoff);
            acceptPause.async_wait([this](beast::error_code waited) {
                if (!waited && acceptor.is_open()) Accept();
            });
            return;
        }
        acceptBackoff = std::chrono::milliseconds(0);
        Admit(std::move(socket));
        Accept();
    });
}

void HttpServer::Impl::Admit(tcp::socket socket) {
    beast::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    std::string address = remote.address().to_string();
    std::string peer = ClientAddressKey(address);
    if (auto over = TakeConnection(peer)) {
        // Closed at once: a short answer if the socket takes it now, and what the client sent
        // so far is dropped so that closing does not reset the connection before it is read.
        socket.non_blocking(true, ec);
        socket.send(asio::buffer(kTooManyConnections), 0, ec);
        char dropped[4096];
        socket.receive(asio::buffer(dropped), 0, ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        socket.close(ec);
        ServerLogLimited("refused connection", "Connection from ", address, " refused: ", *over);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<Session>(std::move(socket), this, std::move(peer), std::move(address))->Run();
}

HttpServer::HttpServer(HttpServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Listen(std::string* error) {
    Impl& s = *impl_;
    beast::error_code ec;
    // An address, or a name such as "localhost": each address it stands for is tried in turn.
    std::vector<tcp::endpoint> endpoints;
    auto address = asio::ip::make_address(s.options.host, ec);
    if (!ec) {
        endpoints.emplace_back(address, s.options.port);
    } else {
        tcp::resolver resolver(s.io);
        auto found = resolver.resolve(s.options.host, std::to_string(s.options.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (ec || found.empty()) {
            *error = "invalid host address " + s.options.host + (ec ? ": " + ec.message() : "");
            return false;
        }
        for (const auto& entry : found) endpoints.push_back(entry.endpoint());
    }
    for (const auto& endpoint : endpoints) {
        ec.clear();
        s.acceptor.open(endpoint.protocol(), ec);
        if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) s.acceptor.bind(endpoint, ec);
        if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            s.boundPort = s.acceptor.local_endpoint().port();
            return true;
        }
        beast::error_code ignored;
        s.acceptor.close(ignored);
    }
    *error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + ": " + ec.message();
    return false;
}

bool HttpServer::Serve(std::vector<Service*> services, std::string* error) {
    Impl& s = *impl_;
    s.services = std::move(services);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    int workers = s.options.workerThreads > 0 ? s.options.workerThreads
                                              : static_cast<int>(std::max(16u, 4 * cores));
    int network = s.options.networkThreads > 0 ? s.options.networkThreads
                                                : static_cast<int>(std::max(2u, cores / 2));
    s.SetLimits(workers);
    s.workersBusy.emplace(s.workers.get_executor());
    try {
        for (int i = 0; i < workers; ++i) s.workerThreads.emplace_back([&s] { s.workers.run(); });
        s.Accept();
        for (int i = 0; i < network; ++i) s.threads.emplace_back([&s] { s.io.run(); });
    } catch (const std::system_error& e) {
        // More threads than the system gives a process: stop the ones that started.
        *error = "cannot start " + std::to_string(workers) + " worker and " + std::to_string(network) +
                 " network threads: " + e.what();
        s.running = true;
        Stop();
        return false;
    }
    s.running = true;
    return true;
}

void HttpServer::Stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    s.running = false;
    asio::post(s.io, [&s] {
        beast::error_code ec;
        s.acceptor.close(ec);
    });
    // The network side stops first so no new work arrives; requests already with the workers
    // finish (a write being committed completes) before the pool is joined.
    s.io.stop();
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    s.workersBusy.reset();
    for (auto& t : s.workerThreads) t.join();
    s.workerThreads.clear();
}

uint16_t HttpServer::port() const { return impl_->boundPort; }
const std::string& HttpServer::host() const { return impl_->options.host; }
int HttpServer::maxConnections() const { return impl_->connectionCap; }
int HttpServer::maxConnectionsPerAddress() const { return impl_->connectionsPerAddress; }

}  // namespace vh::backend
