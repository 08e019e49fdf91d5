#pragma once
// A loopback HTTP server that answers badly on purpose: each connection gets the raw bytes of a
// reply chosen by the request's path (an HTML page, a truncated body, a connection dropped
// half way, or a stall that never finishes). For the tests of how the client survives a
// broken or hostile server; the real backend covers the well-behaved answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vh::test {

class ScriptedHttpServer {
  public:
    struct Reply {
        std::string bytes;   // sent as they are
        bool stall = false;  // after the bytes, keep the connection open without a word
    };

    ScriptedHttpServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedHttpServer() {
        stop_ = true;
        thread_.join();
        for (auto& t : handlers_)
            t.join();
        ::close(fd_);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The reply for requests whose path (before "?") is `path`, or whose method and path are
    // `path` ("PUT /x.json", looked up first); others get a 404.
    void Set(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex_);
        replies_[path] = std::move(reply);
    }
    int requests() const { return requests_; }

    // A whole answer with the given status, type and body.
    static std::string Answer(int status, const std::string& type, const std::string& body) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            handlers_.emplace_back([this, c] { Handle(c); });
        }
    }
    void Handle(int c) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
        requests_++;
        std::string path, method;
        size_t sp = request.find(' ');
        if (sp != std::string::npos) {
            method = request.substr(0, sp);
            size_t end = request.find_first_of(" ?", sp + 1);
            path = request.substr(sp + 1, end - sp - 1);
        }
        Reply reply{Answer(404, "text/plain", "no such path"), false};
        {
            std::lock_guard lock(mutex_);
            auto it = replies_.find(method + " " + path);
            if (it == replies_.end())
                it = replies_.find(path);
            if (it != replies_.end())
                reply = it->second;
        }
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            ssize_t n =
                ::send(c, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        if (reply.stall) {
            while (!stop_) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0)
                    break;
            }
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
    std::vector<std::thread> handlers_;
    std::mutex mutex_;
    std::map<std::string, Reply> replies_;
};

}  // namespace vh::test
