// Mail through an SMTP relay: a minimal relay on loopback takes the mail libcurl sends.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "auth_fixture.h"
#include "backend/auth/mailer.h"
#include "backend/backend.h"
#include "backend/backend_test_support.h"

namespace vh::backend::test {
namespace {

// Accepts one SMTP session and keeps what it was sent. `refuseRecipient` answers RCPT with 550.
class TinySmtpRelay {
  public:
    explicit TinySmtpRelay(bool refuseRecipient = false) : refuse_(refuseRecipient) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinySmtpRelay() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    // Waits for the session to end; after that `commands` and `data` may be read.
    void Finish() {
        if (thread_.joinable())
            thread_.join();
    }
    std::string commands;
    std::string data;

  private:
    void Serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        Send(fd, "220 tiny ESMTP\r\n");
        std::string buffer;
        bool inData = false;
        char chunk[4096];
        while (true) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, std::size_t(n));
            while (true) {
                if (inData) {
                    std::size_t end = buffer.find("\r\n.\r\n");
                    if (end == std::string::npos)
                        break;
                    data = buffer.substr(0, end + 2);
                    buffer.erase(0, end + 5);
                    inData = false;
                    Send(fd, "250 queued\r\n");
                    continue;
                }
                std::size_t eol = buffer.find("\r\n");
                if (eol == std::string::npos)
                    break;
                std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 2);
                commands += line + "\n";
                std::string verb = line.substr(0, 4);
                if (verb == "EHLO" || verb == "HELO")
                    Send(fd, "250 tiny\r\n");
                else if (verb == "MAIL")
                    Send(fd, "250 ok\r\n");
                else if (verb == "RCPT")
                    Send(fd, refuse_ ? "550 no such user\r\n" : "250 ok\r\n");
                else if (verb == "DATA") {
                    Send(fd, "354 go ahead\r\n");
                    inData = true;
                } else if (verb == "QUIT") {
                    Send(fd, "221 bye\r\n");
                    ::close(fd);
                    return;
                } else
                    Send(fd, "250 ok\r\n");
            }
        }
        ::close(fd);
    }
    static void Send(int fd, const std::string& text) {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }

    bool refuse_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class SmtpMail : public AuthFixture {
  protected:
    void UseRelay(const std::string& url) {
        AuthConfig config = Config();
        config.smtp = auth::SmtpRelay{url, "", "", false, 5};
        service_.reset();
        std::string error;
        service_ = MakeAuthService(config, &error);
        ASSERT_TRUE(service_) << error;
    }
};

TEST_F(SmtpMail, ResetMailGoesThroughTheRelayWithAWorkingLink) {
    SignUp("relay@example.com");
    TinySmtpRelay relay;
    UseRelay(relay.url());
    Answer sent =
        Call("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "relay@example.com"}});
    ASSERT_EQ(sent.status, 200) << sent.text;
    EXPECT_TRUE(Outbox().empty());
    relay.Finish();

    EXPECT_NE(relay.commands.find("MAIL FROM:<noreply@varnhold.invalid>"), std::string::npos)
        << relay.commands;
    EXPECT_NE(relay.commands.find("RCPT TO:<relay@example.com>"), std::string::npos);
    EXPECT_NE(relay.data.find("To: relay@example.com\r\n"), std::string::npos) << relay.data;
    std::size_t at = relay.data.find("http://127.0.0.1:9000/__/auth/action?mode=resetPassword");
    ASSERT_NE(at, std::string::npos);
    std::string link = relay.data.substr(at, relay.data.find("\r\n", at) - at);
    std::size_t code = link.find("oobCode=") + 8;
    std::string oobCode = link.substr(code, link.find('&', code) - code);

    Start();
    Answer reset = Call("resetPassword", {{"oobCode", oobCode}, {"newPassword", "via-relay"}});
    EXPECT_EQ(reset.status, 200) << reset.text;
    EXPECT_EQ(
        Call("signInWithPassword", {{"email", "relay@example.com"}, {"password", "via-relay"}})
            .status,
        200);
}

TEST_F(SmtpMail, ARefusingOrMissingRelayIsReportedNotSwallowed) {
    json account = SignUp("refused@example.com");
    {
        TinySmtpRelay relay(/*refuseRecipient=*/true);
        UseRelay(relay.url());
        Answer a =
            Call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", account["idToken"]}});
        EXPECT_EQ(a.status, 500) << a.text;
        service_.reset();
    }
    // Nothing listens on the port any more.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    int port = ntohs(address.sin_port);
    ::close(probe);
    UseRelay("smtp://127.0.0.1:" + std::to_string(port));
    Answer a =
        Call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", account["idToken"]}});
    EXPECT_EQ(a.status, 500) << a.text;
    bool logged = false;
    for (const std::string& line : LogLines())
        logged |= line.find("not sent") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(BackendMail, TheRelayGivenToTheBackendCarriesItsMails) {
    auto dir = MakeTempDir("varnhold_auth_backend_relay_");
    TinySmtpRelay relay;
    BackendConfig config;
    config.dataDir = dir / "data";
    config.port = 0;
    config.smtp = auth::SmtpRelay{relay.url(), "", "", false, 5};
    config.mailFrom = "Tanks <tanks@example.org>";
    {
        Backend backend(config);
        std::string error;
        ASSERT_TRUE(backend.Start(&error)) << error;
        vh::backend::testing::Client client(backend.baseUrl());
        const std::string base = "/identitytoolkit.googleapis.com/v1/accounts:";
        ASSERT_EQ(
            client.Post(base + "signUp?key=k", R"({"email":"b@example.com","password":"secret-1"})")
                .status,
            200);
        auto sent = client.Post(base + "sendOobCode?key=k",
                                R"({"requestType":"PASSWORD_RESET","email":"b@example.com"})");
        EXPECT_EQ(sent.status, 200) << sent.body;
        relay.Finish();
    }
    EXPECT_NE(relay.commands.find("MAIL FROM:<tanks@example.org>"), std::string::npos)
        << relay.commands;
    EXPECT_NE(relay.data.find("From: Tanks <tanks@example.org>\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "outbox"));
    std::filesystem::remove_all(dir);
}

TEST(MailFormat, HeadersCannotBeInjected) {
    auth::MailMessage message{"App <a@example.com>", "b@example.com",
                              "Hi\r\nBcc: victim@example.com", "line one\nline two"};
    std::string text = auth::FormatMail(message, 0);
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos) << text;
    EXPECT_NE(text.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
    EXPECT_NE(text.find("Message-ID: <"), std::string::npos);
    EXPECT_NE(text.find("@example.com>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\r\nline one\r\nline two\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vh::backend::test
