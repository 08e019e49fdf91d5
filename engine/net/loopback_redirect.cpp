#include "engine/net/loopback_redirect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

extern char** environ;

namespace vh::net {
namespace {

constexpr std::size_t kMaxRequestBytes = 16 * 1024;
constexpr std::size_t kMaxConnections = 16;
constexpr int kConnectionSeconds = 10;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Answer(int status, const std::string& title, const std::string& text) {
    std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title><style>body{font-family:sans-serif;background:#20242a;color:#eee;"
                       "text-align:center;margin-top:4em}</style></head><body><h1>" +
                       title + "</h1><p>" + text + "</p></body></html>\n";
    std::ostringstream out;
    out << "HTTP/1.1 " << status << (status == 200 ? " OK" : status == 404 ? " Not Found" : " Bad Request")
        << "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " << body.size()
        << "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
           "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\n"
           "Connection: close\r\n\r\n"
        << body;
    return out.str();
}

void SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

struct Connection {
    int fd;
    std::string data;
    std::chrono::steady_clock::time_point since;
};

}  // namespace

std::map<std::string, std::string> ParseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? amp : amp - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string name = Decode(pair.substr(0, eq));
            std::string value = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
            out.emplace(std::move(name), std::move(value));
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return out;
}

LoopbackRedirectListener::~LoopbackRedirectListener() {
    Stop();
}

bool LoopbackRedirectListener::Start(const std::string& path, const std::string& state,
                                     std::string* error) {
    Stop();
    path_ = path;
    state_ = state;
    result_.reset();
    ignored_ = 0;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t size = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0 ||
        ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("cannot listen on loopback: ") + std::strerror(errno);
        Stop();
        return false;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LoopbackRedirectListener::Stop() {
    if (wakeFds_[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::string LoopbackRedirectListener::redirectUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

std::optional<std::map<std::string, std::string>> LoopbackRedirectListener::Result() {
    std::lock_guard lock(mutex_);
    return result_;
}

void LoopbackRedirectListener::Run() {
    std::vector<Connection> connections;
    auto ignore = [&](Connection& c, int status, const char* text) {
        ++ignored_;
        SendAll(c.fd, Answer(status, "Not for this sign-in", text));
    };
    bool done = false;
    while (!done) {
        std::vector<pollfd> fds = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Connection& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && connections.size() < kMaxConnections)
                connections.push_back({fd, {}, std::chrono::steady_clock::now()});
            else if (fd >= 0)
                ::close(fd);
        }
        auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Connection& c = connections[i - 2];
            bool close = now - c.since > std::chrono::seconds(kConnectionSeconds);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    close = true;
                else
                    c.data.append(buffer, std::size_t(n));
            }
            std::size_t end = c.data.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.data.size() > kMaxRequestBytes)
                    close = true;
            } else if (!done) {
                close = true;
                std::istringstream head(c.data.substr(0, end));
                std::string line, method, target, version;
                std::getline(head, line);
                std::istringstream(line) >> method >> target >> version;
                std::map<std::string, std::string> headers;
                while (std::getline(head, line)) {
                    std::size_t colon = line.find(':');
                    if (colon != std::string::npos)
                        headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
                }
                std::size_t q = target.find('?');
                std::string path = target.substr(0, q);
                std::string host = Lower(headers["host"]);
                std::string self = ":" + std::to_string(port_);
                bool ourHost = host == "127.0.0.1" + self || host == "localhost" + self;
                auto origin = headers.find("origin");
                bool foreignOrigin = origin != headers.end() && origin->second != "null" &&
                                     Lower(origin->second) != "http://" + host;
                if (method != "GET" || path != path_) {
                    ++ignored_;
                    SendAll(c.fd, Answer(404, "Not found", "Nothing here."));
                } else if (!ourHost || foreignOrigin) {
                    ignore(c, 400, "This request did not come from the sign-in page.");
                } else {
                    auto params = ParseQuery(q == std::string::npos ? "" : target.substr(q + 1));
                    auto state = params.find("state");
                    if (state == params.end() || !SameSecret(state->second, state_)) {
                        ignore(c, 400, "This sign-in was not started by this game, or has ended.");
                    } else {
                        bool failed = params.count("error") || !params.count("code");
                        // The result is there before the browser hears back.
                        {
                            std::lock_guard lock(mutex_);
                            result_ = std::move(params);
                        }
                        done = true;
                        SendAll(c.fd, Answer(200, failed ? "Sign-in cancelled" : doneTitle,
                                             failed ? "You can close this window." : doneText));
                    }
                }
            }
            if (close) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (Connection& c : connections)
        ::close(c.fd);
}

bool LaunchProgram(const std::string& command, const std::string& argument, std::string* error) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty()) {
        if (error)
            *error = "no program to start";
        return false;
    }
    words.push_back(argument);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error)
            *error = "cannot start " + words[0] + ": " + std::strerror(rc);
        return false;
    }
    // The program (xdg-open, a browser) lives on its own; its exit is collected so that it
    // leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace vh::net
