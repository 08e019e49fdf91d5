// The HTTP front on the wire: several requests on one kept-alive connection, hostile or
// broken requests answered with an error while the server keeps serving everyone else, and
// request bodies: "Expect: 100-continue", the size limit and the memory set aside for bodies,
// each refusal in the error format of the service the request was for.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Wire() { close(fd_); }
    bool connected() const { return connected_; }
    void SetTimeout(int seconds) {
        timeval tv{seconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    void Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    // What one read brings; empty when the peer closed or nothing came in time.
    std::string ReceiveSome() {
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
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

// The reply's status line and its body (the part after the header).
struct WireReply {
    std::string status;
    std::string head;
    json body;
};

WireReply ParseReply(const std::string& text) {
    WireReply r;
    r.status = text.substr(0, std::min<size_t>(12, text.size()));
    size_t end = text.find("\r\n\r\n");
    r.head = text.substr(0, end);
    if (end != std::string::npos) r.body = json::parse(text.substr(end + 4), nullptr, false);
    return r;
}

// A complete reply: its header and as many body bytes as its Content-Length says.
std::string ReceiveReply(Wire& w) {
    std::string got = w.Receive("\r\n\r\n");
    size_t end = got.find("\r\n\r\n");
    size_t at = got.find("Content-Length: ");
    if (end == std::string::npos || at == std::string::npos || at > end) return got;
    size_t length = std::stoul(got.substr(at + 16));
    while (got.size() < end + 4 + length) {
        std::string more = w.ReceiveSome();
        if (more.empty()) break;
        got += more;
    }
    return got;
}

std::string Header(const std::string& method, const std::string& target, size_t length,
                   const std::string& extra = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
           "\r\n" + extra + "\r\n";
}

const char* kSignUp = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k";
const char* kUpload = "/v0/b/varnhold-local.appspot.com/o?name=Levels%2Fu%2Ff";

// Each service's own error body: the database's {"error" : TEXT}, Identity Toolkit's and the
// file store's {"error": {"code": N, "message": TEXT}}.
void ExpectServiceError(const std::string& target, const WireReply& reply, int status) {
    ASSERT_TRUE(reply.body.is_object()) << target << ": " << reply.head;
    if (target == kSignUp) {
        EXPECT_EQ(reply.body["error"]["code"], status) << target;
        EXPECT_TRUE(reply.body["error"]["message"].is_string()) << target;
        EXPECT_TRUE(reply.body["error"]["errors"].is_array()) << target;
    } else if (target == kUpload) {
        EXPECT_EQ(reply.body["error"]["code"], status) << target;
        EXPECT_TRUE(reply.body["error"]["message"].is_string()) << target;
        EXPECT_FALSE(reply.body["error"].contains("errors")) << target;
    } else {
        EXPECT_TRUE(reply.body["error"].is_string()) << target << ": " << reply.body.dump();
    }
}

TEST_F(HttpWireTest, AnswersExpectContinueBeforeTheBody) {
    Wire w(backend_->port());
    ASSERT_TRUE(w.connected());
    w.SetTimeout(3);
    w.Send(Header("PUT", "/e.json", 7, "Expect: 100-continue\r\n"));
    EXPECT_EQ(w.Receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    w.Send("\"go on\"");
    EXPECT_EQ(ParseReply(ReceiveReply(w)).status, "HTTP/1.1 200");
    EXPECT_EQ(client().Get("/e.json").body, "\"go on\"");

    // A body that would be refused is not asked for: the final answer comes at once, in the
    // format of the service the request was for.
    for (std::string target : {"/e.json", kSignUp, kUpload}) {
        Wire big(backend_->port());
        big.SetTimeout(3);
        big.Send(Header("POST", target, 99u << 20, "Expect: 100-continue\r\n"));
        WireReply reply = ParseReply(ReceiveReply(big));
        EXPECT_EQ(reply.status, "HTTP/1.1 413") << target;
        ExpectServiceError(target, reply, 413);
    }
}

TEST_F(HttpWireTest, LibcurlUploadsGetTheirContinue) {
    // libcurl sends "Expect: 100-continue" for bodies over 1 MiB and waits a second for the
    // answer before it sends the body anyway; the 100 line shows it did not have to wait.
    std::string body = "\"" + std::string(2u << 20, 'a') + "\"";
    std::vector<std::string> lines;
    CURL* curl = curl_easy_init();
    std::string url = backend_->baseUrl() + "/big.json";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(data, size * n);
        return size * n;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &lines);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(0, 12), "HTTP/1.1 100");
    EXPECT_EQ(client().Get("/big.json").body.size(), body.size());
}

TEST_F(HttpWireTest, OversizedBodiesAreRefusedInEachServicesFormat) {
    for (std::string target : {"/k.json", kSignUp, kUpload}) {
        Wire w(backend_->port());
        w.Send(Header("POST", target, 13u << 20));
        WireReply reply = ParseReply(ReceiveReply(w));
        EXPECT_EQ(reply.status, "HTTP/1.1 413") << target;
        ExpectServiceError(target, reply, 413);
    }
}

// A server that may hold only 256 KiB of request bodies at a time, 240 KiB in one. A body takes
// memory as its bytes arrive, a first piece of at most 64 KiB once its header is read: a body no
// larger is set aside whole before the server asks for it.
class BodyMemoryTest : public HttpWireTest {
protected:
    static constexpr size_t kCap = 256 * 1024;
    void Configure(BackendConfig& config) override {
        config.maxBodyMemoryBytes = kCap;
        config.maxBodyBytes = 240 * 1024;
    }

    // A connection that has sent the header of a `length`-byte body and been asked for it, so
    // the server holds its share.
    std::unique_ptr<Wire> Holding(const std::string& target, size_t length) {
        auto w = std::make_unique<Wire>(backend_->port());
        w->SetTimeout(5);
        w->Send(Header("PUT", target, length, "Expect: 100-continue\r\n"));
        EXPECT_EQ(w->Receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
        return w;
    }
};

TEST_F(BodyMemoryTest, BodiesBeyondTheAllowanceGet503UntilItIsFree) {
    // Four bodies of 60 KiB hold 240 KiB of the 256.
    std::string value = "\"" + std::string(60 * 1024 - 2, 'h') + "\"";
    std::vector<std::unique_ptr<Wire>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(Holding("/held" + std::to_string(i) + ".json", value.size()));
        holders.back()->Send(value.substr(0, 1000));
    }
    Wire* holder = holders.front().get();

    std::string body(100 * 1024, 'b');
    for (std::string target : {"/b.json", kSignUp, kUpload}) {
        for (bool expect : {true, false}) {
            Wire w(backend_->port());
            w.SetTimeout(5);
            w.Send(Header("PUT", target, body.size(), expect ? "Expect: 100-continue\r\n" : ""));
            // Without Expect the body comes anyway; the answer must still reach the client.
            if (!expect) w.Send(body);
            WireReply reply = ParseReply(ReceiveReply(w));
            EXPECT_EQ(reply.status, "HTTP/1.1 503") << target << (expect ? " with Expect" : "");
            EXPECT_NE(reply.head.find("Retry-After: "), std::string::npos) << reply.head;
            ExpectServiceError(target, reply, 503);
        }
    }
    // A body growing in chunks is stopped once it needs more than is left.
    {
        Wire w(backend_->port());
        w.SetTimeout(5);
        w.Send("PUT /c.json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::string chunk(16 * 1024, 'c');
        for (int i = 0; i < 8; ++i) w.Send("4000\r\n" + chunk + "\r\n");
        EXPECT_EQ(ParseReply(ReceiveReply(w)).status, "HTTP/1.1 503");
    }
    // Requests without a body and small ones still pass.
    EXPECT_EQ(client().Get("/k.json").status, 200);
    EXPECT_EQ(client().Put("/small.json", "\"" + std::string(1000, 's') + "\"").status, 200);

    for (auto& h : holders) {
        h->Send(value.substr(1000));
        EXPECT_EQ(ParseReply(ReceiveReply(*h)).status, "HTTP/1.1 200");
    }
    // Their share is free again once answered, on their connections and on others.
    EXPECT_EQ(client().Put("/b.json", "\"" + body + "\"").status, 200);
    holder->Send(Header("PUT", "/held.json", 2) + "{}");
    EXPECT_EQ(ParseReply(ReceiveReply(*holder)).status, "HTTP/1.1 200");
    EXPECT_EQ(client().Put("/b.json", "\"" + body + "\"").status, 200);
}

TEST_F(BodyMemoryTest, ChunkedBodyIsStoppedAtTheSizeLimit) {
    Wire w(backend_->port());
    w.SetTimeout(5);
    w.Send("PUT /k.json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string chunk(16 * 1024, 'x');
    for (int i = 0; i < 16; ++i) w.Send("4000\r\n" + chunk + "\r\n");
    WireReply reply = ParseReply(ReceiveReply(w));
    EXPECT_EQ(reply.status, "HTTP/1.1 413");
    ExpectServiceError("/k.json", reply, 413);
    EXPECT_EQ(client().Get("/k.json").body, "\"v\"");
}

TEST_F(BodyMemoryTest, ClosedConnectionsGiveTheirShareBack) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Wire>> holders;
        for (int i = 0; i < 4; ++i) {
            holders.push_back(Holding("/gone.json", 60 * 1024));
            holders.back()->Send("\"abc");
        }
        EXPECT_EQ(client().Put("/after.json", "\"" + std::string(100 * 1024, 'a') + "\"").status, 503);
        holders.clear();
        // The server notices the close on its own time; a little patience.
        long status = 0;
        for (int tries = 0; tries < 50 && status != 200; ++tries) {
            status = client().Put("/after.json", "\"" + std::string(100 * 1024, 'a') + "\"").status;
            if (status != 200) usleep(20000);
        }
        EXPECT_EQ(status, 200) << "round " << round;
    }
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
