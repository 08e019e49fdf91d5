#pragma once
// Mailer delivers the service's mails: verification and password-reset links. Two kinds:
// an outbox folder that receives one RFC 5322 .eml file per mail (the default, for machines with
// no mail set up: open the file, follow the link), and an SMTP relay reached through libcurl.
// Mails hold single-use secrets, so outbox files are readable by the owner only and neither kind
// logs a mail's body.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vh::backend::auth {

// An SMTP relay. `url` is "smtp://host:port" (STARTTLS demanded unless `requireTls` is false)
// or "smtps://host:port" (TLS from the start). Username and password are optional.
struct SmtpRelay {
    std::string url;
    std::string username;
    std::string password;
    bool requireTls = true;
    long timeoutSeconds = 20;
};

struct MailMessage {
    std::string from;  // "Name <address>" or a bare address
    std::string to;    // a bare address, already validated
    std::string subject;
    std::string textBody;  // lines separated by "\n"
};

// The message as RFC 5322 text with CRLF line ends: Date, From, To, Subject, Message-ID,
// MIME-Version, Content-Type (UTF-8 plain text) and the body. `nowMs` gives the Date.
std::string FormatMail(const MailMessage& message, std::int64_t nowMs);

class Mailer {
  public:
    virtual ~Mailer() = default;
    // True once the mail is handed over (written to disk, accepted by the relay).
    virtual bool Send(const MailMessage& message, std::int64_t nowMs, std::string* error) = 0;
};

// Writes each mail to `folder` (created on demand) as a new file, atomically.
std::unique_ptr<Mailer> MakeOutboxMailer(std::filesystem::path folder);
std::unique_ptr<Mailer> MakeSmtpMailer(SmtpRelay relay);

}  // namespace vh::backend::auth
