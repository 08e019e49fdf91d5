#include "backend/auth/mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "backend/auth/auth_crypto.h"

namespace vh::backend::auth {
namespace {

std::string BareAddress(const std::string& mailbox) {
    std::size_t open = mailbox.rfind('<');
    std::size_t close = mailbox.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        return mailbox.substr(open + 1, close - open - 1);
    }
    return mailbox;
}

std::string DomainOf(const std::string& address) {
    std::size_t at = address.rfind('@');
    return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

std::string Crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += "\r\n";
        else
            out.push_back(c);
    }
    return out;
}

// Header values are ours or validated addresses, but a stray line break would let text become
// a header of its own.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text)
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    return out;
}

class OutboxMailer : public Mailer {
  public:
    explicit OutboxMailer(std::filesystem::path folder) : folder_(std::move(folder)) {}

    bool Send(const MailMessage& message, std::int64_t nowMs, std::string* error) override {
        std::error_code ec;
        // The mails carry sign-in links: the folder is the owner's alone.
        if (std::filesystem::create_directories(folder_, ec))
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
        std::time_t seconds = std::time_t(nowMs / 1000);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
        // Names sort in the order the mails were written.
        char order[48];
        std::snprintf(order, sizeof order, "%s.%03dZ-%06llu", stamp, int(nowMs % 1000),
                      static_cast<unsigned long long>(sequence_++ % 1000000));
        std::string name = std::string(order) + "-" + Sha256Hex(RandomBytes(16)).substr(0, 8);
        std::filesystem::path file = folder_ / (name + ".eml");
        std::filesystem::path temp = folder_ / ("." + name + ".tmp");
        std::string text = FormatMail(message, nowMs);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (error)
                *error = "cannot write to " + folder_.string() + ": " + std::strerror(errno);
            return false;
        }
        bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
            if (error)
                *error = "cannot write to " + folder_.string() + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            return false;
        }
        return true;
    }

  private:
    std::filesystem::path folder_;
    std::atomic<unsigned long long> sequence_{0};
};

struct Upload {
    const std::string* text;
    std::size_t offset = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    Upload* upload = static_cast<Upload*>(user);
    std::size_t n = std::min(size * count, upload->text->size() - upload->offset);
    std::memcpy(buffer, upload->text->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

class SmtpMailer : public Mailer {
  public:
    explicit SmtpMailer(SmtpRelay relay) : relay_(std::move(relay)) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }

    bool Send(const MailMessage& message, std::int64_t nowMs, std::string* error) override {
        std::string text = FormatMail(message, nowMs);
        Upload upload{&text};
        CURL* curl = curl_easy_init();
        if (!curl) {
            if (error)
                *error = "cannot start a mail transfer";
            return false;
        }
        std::string from = "<" + BareAddress(message.from) + ">";
        std::string to = "<" + message.to + ">";
        curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
        curl_easy_setopt(curl, CURLOPT_URL, relay_.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, relay_.timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_USE_SSL,
                         relay_.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
        if (!relay_.username.empty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, relay_.username.c_str());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, relay_.password.c_str());
        }
        CURLcode rc = curl_easy_perform(curl);
        curl_slist_free_all(recipients);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK) {
            if (error)
                *error = std::string("mail relay refused the mail: ") + curl_easy_strerror(rc);
            return false;
        }
        return true;
    }

  private:
    SmtpRelay relay_;
};

}  // namespace

std::string FormatMail(const MailMessage& message, std::int64_t nowMs) {
    std::time_t seconds = std::time_t(nowMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // RFC 5322 date; the names are fixed English whatever the locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    std::string messageId = "<" + Sha256Hex(RandomBytes(16)).substr(0, 32) + "@" +
                            DomainOf(BareAddress(message.from)) + ">";
    std::string text;
    text += "Date: " + std::string(date) + "\r\n";
    text += "From: " + OneLine(message.from) + "\r\n";
    text += "To: " + OneLine(message.to) + "\r\n";
    text += "Subject: " + OneLine(message.subject) + "\r\n";
    text += "Message-ID: " + messageId + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=utf-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "\r\n";
    text += Crlf(message.textBody);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        text += "\r\n";
    return text;
}

std::unique_ptr<Mailer> MakeOutboxMailer(std::filesystem::path folder) {
    return std::make_unique<OutboxMailer>(std::move(folder));
}

std::unique_ptr<Mailer> MakeSmtpMailer(SmtpRelay relay) {
    return std::make_unique<SmtpMailer>(std::move(relay));
}

}  // namespace vh::backend::auth
