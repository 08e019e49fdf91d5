// The HTTP front on the wire: several requests on one kept-alive connection, and hostile or
// broken requests answered with an error while the server keeps serving everyone else.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "backend/backend_test_support.h"
#include "backend/server/http_server.h"

namespace vh::backend::testing {
namespace {

// A raw TCP connection to the server.
class Wire {
public:
    explicit Wire(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Wire() { close(fd_); }
    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // Everything until the peer closes or `until` has appeared `count` times.
    std::string Receive(const std::string& until = "", int count = 1) {
        std::string got;
        char buf[4096];
        for (;;) {
            if (!until.empty()) {
                int seen = 0;
                for (size_t p = got.find(until); p != std::string::npos; p = got.find(until, p + 1)) ++seen;
                if (seen >= count) return got;
            }
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class HttpWireTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend(kOpenRules);
        ASSERT_EQ(client().Put("/k.json", "\"v\"").status, 200);
    }
};

TEST_F(HttpWireTest, ServesManyRequestsOnOneConnection) {
    Wire w(backend_->port());
    ASSERT_TRUE(w.connected());
    std::string get = "GET /k.json HTTP/1.1\r\nHost: x\r\n\r\n";
    w.Send(get + get + "PUT /n.json HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n7" + get);
    std::string replies = w.Receive("HTTP/1.1 200", 4);
    size_t count = 0;
    for (size_t p = replies.find("HTTP/1.1 200"); p != std::string::npos; p = replies.find("HTTP/1.1 200", p + 1)) ++count;
    EXPECT_EQ(count, 4u) << replies;
    EXPECT_EQ(client().Get("/n.json").body, "7");
}

TEST_F(HttpWireTest, BrokenRequestsGetAnErrorAndHurtNoOne) {
    struct Case {
        std::string bytes;
        std::string status;
    } cases[] = {
        {"NONSENSE\r\n\r\n", "400"},
        {"GET /k.json HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", "400"},
        {"GET /k.json HTTP/1.1\r\n" + std::string(70000, 'X') + ": y\r\n\r\n", "400"},
        {"PUT /k.json HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", "413"},
        {"GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n", "404"},
        {"BREW /k.json HTTP/1.1\r\nHost: x\r\n\r\n", "405"},
    };
    for (const auto& c : cases) {
        Wire w(backend_->port());
        ASSERT_TRUE(w.connected());
        w.Send(c.bytes);
        std::string reply = w.Receive("\r\n\r\n");
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.bytes.substr(0, 60);
    }
    // A client that opens a connection and sends half a request does not block others.
    Wire stalled(backend_->port());
    stalled.Send("PUT /k.json HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc");
    EXPECT_EQ(client().Get("/k.json").body, "\"v\"");
}

TEST(HttpTargetTest, DecodesPathAndQuery) {
    struct Case {
        const char* target;
        const char* path;
        std::multimap<std::string, std::string> query;
    } cases[] = {
        {"/a/b.json", "/a/b.json", {}},
        {"/a%20b.json?x=1&y=%22q%22", "/a b.json", {{"x", "1"}, {"y", "\"q\""}}},
        {"/v0/b/bk/o/Levels%2Fu%2Ff?alt=media&token=t", "/v0/b/bk/o/Levels/u/f", {{"alt", "media"}, {"token", "t"}}},
        {"/p?a&b=&=c&&d=1=2", "/p", {{"a", ""}, {"b", ""}, {"", "c"}, {"d", "1=2"}}},
        {"/bad%zz%2", "/bad%zz%2", {}},
        // Query strings are form encoded: '+' is a space there, but not in the path.
        {"/plus+sign?q=a+b&r=a%2Bb&c+d=1", "/plus+sign", {{"q", "a b"}, {"r", "a+b"}, {"c d", "1"}}},
    };
    for (const auto& c : cases) {
        HttpRequest r;
        ParseTarget(c.target, &r);
        EXPECT_EQ(r.path, c.path) << c.target;
        EXPECT_EQ(r.query, c.query) << c.target;
    }
}

}  // namespace
}  // namespace vh::backend::testing
