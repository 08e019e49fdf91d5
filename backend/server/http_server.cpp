#include "backend/server/http_server.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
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

struct HttpServer::Impl {
    HttpServerOptions options;
    std::vector<Service*> services;
    // Bytes reserved by the bodies being received or handled. Declared before `io` so that it
    // outlives the sessions which the io_context still holds when it is destroyed.
    std::atomic<size_t> bodyBytes{0};
    asio::io_context io;
    // The worker pool: its own io_context and threads, so that a thread the system refuses
    // to start can be handled (asio::thread_pool would wait forever on the ones it started).
    asio::io_context workers;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workersBusy;
    std::vector<std::thread> workerThreads;
    tcp::acceptor acceptor{io};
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

    bool Reserve(size_t bytes) {
        size_t held = bodyBytes.load();
        do {
            if (bytes > options.maxBodyMemoryBytes - held) return false;
        } while (!bodyBytes.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void Release(size_t bytes) { bodyBytes -= bytes; }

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

    void Accept();
};

namespace {

const char* kTooLarge = "Payload Too Large";
const char* kBusy = "Service Unavailable: too many uploads at once, try again shortly";

// One connection. The header of each request is read first, so that a body the server would
// refuse (too large, or more than the memory set aside for bodies) is refused before it is
// sent, and a client waiting on "Expect: 100-continue" is told to go on only when its body will
// be read.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl* server)
        : stream_(std::move(socket)), server_(server) {}
    ~Session() { server_->Release(reserved_); }

    void Run() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    }

private:
    void Read() {
        // The previous request on this connection is answered: its body is gone.
        server_->Release(reserved_);
        reserved_ = 0;
        request_.reset();
        service_ = nullptr;
        if (buffer_.capacity() > kBodyReadBytes / 2 && buffer_.size() < kBodyReadBytes / 2) buffer_.shrink_to_fit();
        parser_.emplace();
        parser_->body_limit(server_->options.maxBodyBytes);
        parser_->header_limit(64 * 1024);
        stream_.expires_after(std::chrono::seconds(server_->options.idleSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
    }

    static bool Closing(beast::error_code ec) {
        return ec == http::error::end_of_stream || ec == beast::error::timeout ||
               ec == asio::error::operation_aborted || ec == asio::error::connection_reset;
    }

    void OnHeader(beast::error_code ec) {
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
        beast::error_code endpointError;
        auto remote = stream_.socket().remote_endpoint(endpointError);
        if (!endpointError) request_->remoteAddress = remote.address().to_string();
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
        // A declared length is set aside whole before a byte of the body is read; a chunked
        // body takes its share as it arrives.
        if (auto length = parser_->content_length()) {
            if (!server_->Reserve(static_cast<size_t>(*length))) {
                Refuse(503, kBusy);
                return;
            }
            reserved_ = static_cast<size_t>(*length);
            // Beast reads no more at a time than the buffer holds; a large body read in
            // the few hundred bytes left after the header costs a thread switch per piece.
            if (reserved_ >= kLargeBody && buffer_.capacity() < kBodyReadBytes) buffer_.reserve(kBodyReadBytes);
        }
        if (version_ >= 11 && beast::iequals(message[http::field::expect], "100-continue")) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
            http::async_write(stream_, *go, [self = shared_from_this(), go](beast::error_code e, size_t) {
                if (e) {
                    self->Close();
                    return;
                }
                self->ReadBody();
            });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        stream_.expires_after(std::chrono::seconds(server_->options.idleSeconds));
        auto done = [self = shared_from_this()](beast::error_code ec, size_t) { self->OnBody(ec); };
        // A declared length has its share already: read it whole. A chunked body is read a
        // piece at a time so that its share can grow with it.
        if (parser_->content_length()) {
            http::async_read(stream_, buffer_, *parser_, std::move(done));
        } else {
            http::async_read_some(stream_, buffer_, *parser_, std::move(done));
        }
    }

    void OnBody(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            Refuse(413, kTooLarge);
            return;
        }
        if (ec) {
            Close();
            return;
        }
        size_t held = parser_->get().body().size();
        if (held > reserved_) {
            if (!server_->Reserve(held - reserved_)) {
                Refuse(503, kBusy);
                return;
            }
            reserved_ = held;
        }
        if (parser_->is_done()) {
            Dispatch();
        } else {
            ReadBody();
        }
    }

    void Dispatch() {
        auto request = std::move(request_);
        request->body = std::move(parser_->get().body());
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
            server_->Release(held);
            Send(std::move(response), keepAlive, version);
            return;
        }
        asio::post(server_->workers, [self = shared_from_this(), service, request = std::move(request), keepAlive,
                                      version, held]() mutable {
            // The service may answer later (a write answers once its commit is on disk).
            self->server_->CallAsync(service, *request, [self, keepAlive, version, held](HttpResponse response) {
                self->server_->Release(held);
                asio::post(self->stream_.get_executor(), [self, response = std::move(response), keepAlive, version]() mutable {
                    self->Send(std::move(response), keepAlive, version);
                });
            });
        });
    }

    // Answers a request whose body is left unread, then drops the connection.
    void Refuse(int status, const std::string& reason) {
        HttpResponse r = request_ ? server_->Refuse(service_, *request_, status, reason) : PlainError(status, reason);
        if (status == 503) r.headers.emplace_back("Retry-After", "1");
        // What was read of the body is dropped now, before the client can have the answer.
        server_->Release(reserved_);
        reserved_ = 0;
        parser_.reset();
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
        server_->Release(reserved_);
        reserved_ = 0;
        parser_.reset();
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
    static constexpr size_t kLargeBody = 256 * 1024;
    static constexpr size_t kBodyReadBytes = 64 * 1024;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpServer::Impl* server_;
    std::shared_ptr<HttpRequest> request_;  // the request being read, from its header on
    Service* service_ = nullptr;
    bool keepAlive_ = false;
    unsigned version_ = 11;
    size_t reserved_ = 0;  // body bytes this connection holds of the server's allowance
    bool linger_ = false;
    std::unique_ptr<char[]> drain_;
};

}  // namespace

void HttpServer::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            ServerLog("Accept failed: ", ec.message());
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), this)->Run();
        }
        Accept();
    });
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

}  // namespace vh::backend
