// What one client, or a few, can take of the server: connections (all of them, and those of one
// address), time (a request's header and the rate of its body) and the memory for request
// bodies, which is taken as bytes arrive and never for a length that is only declared. Over any
// limit, a client gets a clear answer or a closed connection, and everyone else is served.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "backend/backend_test_support.h"
#include "backend/server/http_server.h"

namespace vh::backend::testing {
namespace {

// A raw TCP connection to the server from a loopback address of its own choosing, so that tests
// can act as several clients (every 127.x.y.z is this machine).
class RawConnection {
  public:
    RawConnection(uint16_t port, const char* from = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
                     connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        // Only a bound on waiting for what should come: every wait here ends long before.
        timeval tv{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~RawConnection() { close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // One whole reply (its header and Content-Length bytes of body); what came when the
    // connection ended first.
    std::string Reply() {
        std::string got;
        for (;;) {
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t at = got.find("Content-Length: ");
                if (at == std::string::npos || at > end)
                    return got;
                if (got.size() >= end + 4 + std::stoul(got.substr(at + 16)))
                    return got;
            }
            if (!ReceiveSome(&got))
                return got;
        }
    }
    // Reads until the server ends the connection (closed or reset): true, with what it sent
    // before in `got`. False when nothing ended it within the receive timeout.
    bool EndedByServer(std::string* got = nullptr) {
        std::string all;
        while (ReceiveSome(&all)) {
        }
        if (got)
            *got = all;
        return !timedOut_;
    }
    // True while the server has neither closed the connection nor sent anything.
    bool QuietAndOpen() {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }

  private:
    bool ReceiveSome(std::string* into) {
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            into->append(buf, static_cast<size_t>(n));
            return true;
        }
        timedOut_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        return false;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool timedOut_ = false;
};

std::string Status(const std::string& reply) {
    return reply.substr(0, std::min<size_t>(12, reply.size()));
}

std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

std::string Put(const std::string& path, const std::string& body) {
    return "PUT " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// A JSON string value of `size` bytes in all.
std::string Value(size_t size, char fill) {
    return "\"" + std::string(size - 2, fill) + "\"";
}

// One request on a connection of its own from `from`; the reply's status line.
std::string Exchange(uint16_t port, const std::string& request, const char* from = "127.0.0.1") {
    RawConnection c(port, from);
    if (!c.connected() || !c.Send(request))
        return "not sent";
    return Status(c.Reply());
}

// Whether this machine lets a socket use 127.0.0.2 as its own address (Linux does); found
// without a connection to the server, which would count.
bool SecondLoopbackAddress() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
    close(fd);
    return bound;
}

// Every connection of this fixture is a raw one, so the tests know how many are open.
class LimitsTest : public BackendFixture {
  protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend(kOpenRules);
        client_.reset();
    }
    uint16_t port() { return backend_->port(); }
};

// At most 6 connections, 4 of them from one address.
class ConnectionCapTest : public LimitsTest {
  protected:
    void Configure(BackendConfig& config) override {
        config.maxConnections = 6;
        config.maxConnectionsPerAddress = 4;
    }
    // A connection from `from` that has had one request answered, and so is counted.
    std::unique_ptr<RawConnection> Served(const char* from) {
        auto c = std::make_unique<RawConnection>(port(), from);
        EXPECT_TRUE(c->connected()) << from;
        c->Send(Get("/k.json"));
        EXPECT_EQ(Status(c->Reply()), "HTTP/1.1 200") << from;
        return c;
    }
    // A connection over a limit: the server sends a short 503 at once (it has nothing to read)
    // and closes it.
    void ExpectTurnedAway(const char* from) {
        RawConnection c(port(), from);
        ASSERT_TRUE(c.connected()) << from;
        std::string got;
        ASSERT_TRUE(c.EndedByServer(&got)) << from << " was left open";
        EXPECT_EQ(Status(got), "HTTP/1.1 503") << from << ": " << got;
        EXPECT_NE(got.find("Retry-After: 1\r\n"), std::string::npos) << got;
        EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
        std::string body = got.substr(got.find("\r\n\r\n") + 4);
        EXPECT_TRUE(json::parse(body, nullptr, false)["error"].is_string()) << body;
    }
    // A new connection from `from` is served once the server has seen others close.
    bool ServedAgain(const char* from) {
        for (int tries = 0; tries < 200; ++tries) {
            if (Exchange(port(), Get("/k.json"), from) == "HTTP/1.1 200")
                return true;
            usleep(10000);
        }
        return false;
    }
};

TEST_F(ConnectionCapTest, ClosesConnectionsOverTheLimitsAndServesOthers) {
    if (!SecondLoopbackAddress())
        GTEST_SKIP() << "no second loopback address on this machine";
    std::vector<std::unique_ptr<RawConnection>> first;
    for (int i = 0; i < 4; ++i)
        first.push_back(Served("127.0.0.1"));
    ExpectTurnedAway("127.0.0.1");
    // Another address still has room, up to the server's limit.
    auto second = Served("127.0.0.2");
    auto third = Served("127.0.0.2");
    ExpectTurnedAway("127.0.0.3");
    ExpectTurnedAway("127.0.0.1");
    // Those held stay served.
    for (auto& c : first) {
        c->Send(Get("/k.json"));
        EXPECT_EQ(Status(c->Reply()), "HTTP/1.1 200");
    }
    // Once some close, new ones get in: under the server's limit, then under the address's.
    third.reset();
    EXPECT_TRUE(ServedAgain("127.0.0.3"));
    first.pop_back();
    first.pop_back();
    EXPECT_TRUE(ServedAgain("127.0.0.1"));
}

// Short times: a second for a header, a window of a second for 16 KiB of body.
class SlowClientTest : public LimitsTest {
  protected:
    void Configure(BackendConfig& config) override {
        config.headerTimeoutSeconds = 1;
        config.bodyWindowSeconds = 1;
        config.minBodyBytesPerWindow = 16 * 1024;
    }
};

TEST_F(SlowClientTest, ClosesAConnectionWhoseHeaderDoesNotComeWhole) {
    struct Case {
        const char* what;
        std::string before;  // a whole request first, answered
        std::string partial;
    } cases[] = {
        {"nothing at all", "", ""},
        {"half a header", "", "GET /k.json HTTP/1.1\r\nHost: x\r\n"},
        {"half of a second request's header", Get("/k.json"), "GET /k.json HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        RawConnection w(port());
        ASSERT_TRUE(w.connected());
        if (!c.before.empty()) {
            w.Send(c.before);
            EXPECT_EQ(Status(w.Reply()), "HTTP/1.1 200") << c.what;
        }
        w.Send(c.partial);
        std::string got;
        EXPECT_TRUE(w.EndedByServer(&got)) << c.what << ": still open";
        EXPECT_EQ(got, "") << c.what;
    }
}

TEST_F(SlowClientTest, AnIdleKeptAliveConnectionHasItsOwnLongerTime) {
    RawConnection w(port());
    w.Send(Get("/k.json"));
    ASSERT_EQ(Status(w.Reply()), "HTTP/1.1 200");
    // Longer than the header's time: waiting for the next request is no slow header.
    sleep(2);
    EXPECT_TRUE(w.QuietAndOpen());
    w.Send(Get("/k.json"));
    EXPECT_EQ(Status(w.Reply()), "HTTP/1.1 200");
}

TEST_F(SlowClientTest, ClosesARequestWhoseBodyComesTooSlowlyWhileOthersAreServed) {
    struct Case {
        const char* what;
        size_t piece;  // bytes sent every 100 ms until the server ends it; 0: once, then nothing
    } cases[] = {{"a few bytes, then nothing", 0}, {"a trickle", 100}};
    for (const auto& c : cases) {
        RawConnection slow(port());
        ASSERT_TRUE(slow.connected());
        slow.Send("PUT /slow.json HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n\"abc");
        // Someone else's requests go on meanwhile.
        EXPECT_EQ(Exchange(port(), Put("/other.json", "1")), "HTTP/1.1 200") << c.what;
        bool ended = false;
        if (c.piece == 0) {
            ended = slow.EndedByServer();
        } else {
            // Stops at the first sign of the end (a failed send or a readable socket), or when
            // the body would be complete, which the server should never see.
            for (size_t sent = 4; sent + c.piece < 100000 && !ended; sent += c.piece) {
                if (!slow.Send(std::string(c.piece, 'a')) || !slow.QuietAndOpen())
                    ended = true;
                usleep(100000);
            }
            if (ended)
                ended = slow.EndedByServer();
        }
        EXPECT_TRUE(ended) << c.what;
        RawConnection check(port());
        check.Send(Get("/slow.json"));
        std::string reply = check.Reply();
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "null")
            << c.what << ": the slow body was stored";
    }
    // Bodies sent at once are untouched by the rate.
    EXPECT_EQ(Exchange(port(), Put("/big.json", Value(200 * 1024, 'b'))), "HTTP/1.1 200");
}

// The largest body is as large as all body memory: a length only declared must not take it.
class DeclaredBodyTest : public LimitsTest {
  protected:
    void Configure(BackendConfig& config) override {
        config.maxBodyBytes = 64u << 20;
        config.maxBodyMemoryBytes = 64u << 20;
    }
};

TEST_F(DeclaredBodyTest, ADeclaredLengthThatNeverComesHoldsNoMemory) {
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (bool expect : {true, false, false, true, false, false}) {
        holders.push_back(std::make_unique<RawConnection>(port()));
        std::string header =
            "PUT /held.json HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(64u << 20) +
            "\r\n" + (expect ? "Expect: 100-continue\r\n" : "") + "\r\n";
        holders.back()->Send(header);
        // Asked for its body: the server has read the header and holds what it holds for it.
        if (expect) {
            EXPECT_EQ(Status(holders.back()->Reply()), "HTTP/1.1 100");
        }
    }
    std::string value = Value(1u << 20, 'v');
    const std::string signUp = "{\"email\":\"new@example.com\",\"password\":\"secret-password-1\"}";
    struct Case {
        std::string request;
    } cases[] = {
        {Put("/write.json", value)},
        {"POST /identitytoolkit.googleapis.com/v1/accounts:signUp?key=k HTTP/1.1\r\nHost: x\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(signUp.size()) + "\r\n\r\n" + signUp},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Exchange(port(), c.request), "HTTP/1.1 200") << c.request.substr(0, 60);
    }
}

// 160 KiB for all bodies, 100 KiB of it for one address's, 60 KiB in one: no more than the first
// piece a body gets once its header is read, so each is set aside whole before the server asks
// for it with "100 Continue".
class BodyShareTest : public LimitsTest {
  protected:
    static constexpr size_t kLargest = 60 * 1024;
    void Configure(BackendConfig& config) override {
        config.maxBodyMemoryBytes = 160 * 1024;
        config.maxBodyBytes = kLargest;
        config.maxBodyMemoryPerAddressBytes = 100 * 1024;
    }
    // A connection from `from` that has sent the header of a PUT of the largest body with
    // "Expect: 100-continue"; the status line it got.
    std::string Asking(RawConnection& c) {
        c.Send("PUT /held.json HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kLargest) +
               "\r\nExpect: 100-continue\r\n\r\n");
        return Status(c.Reply());
    }
};

TEST_F(BodyShareTest, OneAddressCannotTakeTheMemoryOfOthers) {
    if (!SecondLoopbackAddress())
        GTEST_SKIP() << "no second loopback address on this machine";
    // One address's bodies that never come: the first has the memory, the others are refused.
    std::vector<std::unique_ptr<RawConnection>> theirs;
    for (int i = 0; i < 3; ++i) {
        theirs.push_back(std::make_unique<RawConnection>(port(), "127.0.0.2"));
        EXPECT_EQ(Asking(*theirs.back()), i == 0 ? "HTTP/1.1 100" : "HTTP/1.1 503") << i;
    }
    // Another address has the rest of the memory.
    RawConnection mine(port());
    ASSERT_EQ(Asking(mine), "HTTP/1.1 100");
    mine.Send(Value(kLargest, 'm'));
    EXPECT_EQ(Status(mine.Reply()), "HTTP/1.1 200");
    theirs.front()->Send(Value(kLargest, 't'));
    EXPECT_EQ(Status(theirs.front()->Reply()), "HTTP/1.1 200");
}

TEST(ClientAddressKeyTest, GroupsAnIpv6SubscriberByItsNetwork) {
    struct Case {
        const char* address;
        const char* key;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"::ffff:203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::1"},
        {"in-process", "in-process"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientAddressKey(c.address), c.key) << c.address;
}

}  // namespace
}  // namespace vh::backend::testing
