#include "backend/server/http_server.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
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

std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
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
    request->path = PercentDecode(std::string_view(target).substr(0, q));
    request->query.clear();
    if (q == std::string::npos) return;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string name = PercentDecode(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
            request->query.emplace(std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

struct HttpServer::Impl {
    HttpServerOptions options;
    std::vector<Service*> services;
    asio::io_context io;
    std::unique_ptr<asio::thread_pool> workers;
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

    // `service` is nullptr when no service claims the path.
    HttpResponse Call(Service* service, const HttpRequest& request) {
        if (!service) return PlainError(404, "Not Found");
        try {
            return service->Handle(request);
        } catch (const std::exception& e) {
            ServerLog("Request ", request.method, " ", request.path, " failed: ", e.what());
            return PlainError(500, "Internal error");
        }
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

    void Accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl* server)
        : stream_(std::move(socket)), server_(server) {}

    void Run() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    }

private:
    void Read() {
        parser_.emplace();
        parser_->body_limit(server_->options.maxBodyBytes);
        parser_->header_limit(64 * 1024);
        stream_.expires_after(std::chrono::seconds(server_->options.idleSeconds));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset) {
            Close();
            return;
        }
        if (ec) {
            // A malformed or oversized request: answer it, then drop the connection.
            int status = ec == http::error::body_limit ? 413 : 400;
            HttpResponse r = PlainError(status, status == 413 ? "Payload Too Large" : "Bad Request");
            Send(std::move(r), false, 11);
            return;
        }
        auto message = parser_->release();
        auto request = std::make_shared<HttpRequest>();
        request->method = std::string(message.method_string());
        request->target = std::string(message.target());
        ParseTarget(request->target, request.get());
        for (const auto& field : message) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            request->headers[name] = std::string(field.value());
        }
        request->body = std::move(message.body());
        beast::error_code endpointError;
        auto remote = stream_.socket().remote_endpoint(endpointError);
        if (!endpointError) request->remoteAddress = remote.address().to_string();
        bool keepAlive = message.keep_alive();
        unsigned version = message.version();
        stream_.expires_never();
        Service* service = server_->Find(*request);
        if (service && !service->MayBlock(*request)) {
            Send(server_->Call(service, *request), keepAlive, version);
            return;
        }
        asio::post(*server_->workers, [self = shared_from_this(), service, request, keepAlive, version] {
            self->server_->CallAsync(service, *request, [self, keepAlive, version](HttpResponse response) {
                asio::post(self->stream_.get_executor(),
                           [self, response = std::move(response), keepAlive, version]() mutable {
                               self->Send(std::move(response), keepAlive, version);
                           });
            });
        });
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
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpServer::Impl* server_;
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
    auto address = asio::ip::make_address(s.options.host, ec);
    if (ec) {
        *error = "invalid host address " + s.options.host;
        return false;
    }
    tcp::endpoint endpoint(address, s.options.port);
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) + ": " + ec.message();
        s.acceptor.close(ec);
        return false;
    }
    s.boundPort = s.acceptor.local_endpoint().port();
    return true;
}

void HttpServer::Serve(std::vector<Service*> services) {
    Impl& s = *impl_;
    s.services = std::move(services);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    int workers = s.options.workerThreads > 0 ? s.options.workerThreads
                                              : static_cast<int>(std::max(16u, 4 * cores));
    int network = s.options.networkThreads > 0 ? s.options.networkThreads
                                                : static_cast<int>(std::max(2u, cores / 2));
    s.workers = std::make_unique<asio::thread_pool>(static_cast<size_t>(workers));
    s.Accept();
    for (int i = 0; i < network; ++i) s.threads.emplace_back([&s] { s.io.run(); });
    s.running = true;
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
    s.workers->join();
}

uint16_t HttpServer::port() const { return impl_->boundPort; }
const std::string& HttpServer::host() const { return impl_->options.host; }

}  // namespace vh::backend
