// varnhold-server: the embedded backend as a program of its own, for LAN parties and
// self-hosting. Serves until SIGINT or SIGTERM, then stops cleanly.

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "backend/admin_token.h"
#include "backend/auth/dev_identity_provider.h"
#include "backend/backend.h"
#include "backend/gallery/gallery_service.h"
#include "backend/server/http_server.h"
#include "backend/server_log.h"
#include "engine/io/asset_dir.h"
#include "varnhold_version.h"

namespace {

const char* kUsage =
    "usage: varnhold-server --data-dir DIR [--host 127.0.0.1] [--port 9000] [--project ID]\n"
    "                       [--api-key KEY] [--public-url URL] [--rules FILE] [--threads N]\n"
    "                       [--snapshot-every N] [--body-memory MIB] [--storage-per-player MIB]\n"
    "                       [--min-free-disk MIB] [--admin-token-file FILE] [--no-samples]\n"
    "                       [--smtp URL [--smtp-user NAME --smtp-password-file FILE]\n"
    "                        [--smtp-plain]] [--mail-from ADDRESS]\n"
    "                       [--trust-idp PROVIDER,ISSUER,CLIENT_ID,JWKS_URL ...] [--dev-idp on|off]\n"
    "                       [--sign-ups-per-minute N] [--body-memory-per-address MIB]\n"
    "                       [--max-connections N] [--max-connections-per-address N]\n"
    "                       [--header-timeout SECONDS] [--gallery on|off]\n"
    "       varnhold-server --help | --version\n"
    "\n"
    "Serves the accounts, realtime database and file store of Varnhold online levels over\n"
    "HTTP, with the paths of the Firebase local emulators:\n"
    "  /identitytoolkit.googleapis.com/v1/accounts:OP   accounts\n"
    "  /securetoken.googleapis.com/v1/token             token refresh\n"
    "  /PATH.json?ns=ID-default-rtdb                    realtime database\n"
    "  /v0/b/ID.appspot.com/o                           file store\n"
    "  /gallery/                                        web gallery of the shared levels\n"
    "Everything is kept in DIR, created when missing and readable by this user only; the\n"
    "diagnostic lines also go to DIR/server.log (past 10 MiB it becomes server.log.1 and a\n"
    "new one starts). Stops on SIGINT or SIGTERM.\n"
    "\n"
    "  --data-dir DIR    data directory (required)\n"
    "  --host ADDR       address or name to listen on (default 127.0.0.1; 0.0.0.0 for a LAN)\n"
    "  --port N          port (default 9000; 0 picks a free one)\n"
    "  --project ID      project id (default varnhold-local): 6 to 30 lower-case letters,\n"
    "                    digits and hyphens, starting with a letter, not ending with a hyphen\n"
    "  --api-key KEY     the API key clients must pass (default: any)\n"
    "  --public-url URL  http:// or https:// address players' browsers use to reach this\n"
    "                    server (mail links; default: http://HOST:PORT)\n"
    "  --rules FILE      database rules file (default: the built-in deploy/database.rules.json)\n"
    "  --threads N       request worker threads, 1 to 1024 (default: from the core count)\n"
    "  --snapshot-every N  database changes logged before the log is folded into a snapshot\n"
    "                    (at least 1; default 20000)\n"
    "  --body-memory MIB memory for request bodies being received at once, taken as their\n"
    "                    bytes arrive; requests beyond it are answered 503 (12 to 65536;\n"
    "                    default 64)\n"
    "  --body-memory-per-address MIB  what the bodies from one client address may hold of\n"
    "                    --body-memory (12 to 65536, at most --body-memory; default a quarter\n"
    "                    of it but at least 12, or all of it where this machine alone reaches\n"
    "                    the server, as for --dev-idp)\n"
    "  --max-connections N  connections served at once; more are closed at once, after a\n"
    "                    short 503 (1 to 1000000; default: the open-file limit, which the\n"
    "                    server raises to its hard limit, less a reserve for its own files)\n"
    "  --max-connections-per-address N  connections from one client address at once, an\n"
    "                    IPv6 address counted by its /64 network (0 to 1000000, 0: no limit,\n"
    "                    as behind a reverse proxy; default 64, or no limit where this machine\n"
    "                    alone reaches the server, as for --dev-idp)\n"
    "  --header-timeout SECONDS  time a client has to send a request's header, from its\n"
    "                    first byte or from connecting (1 to 120; default 10); a request body\n"
    "                    must then arrive at 16 KiB per 5 s at least. Slower clients are\n"
    "                    disconnected\n"
    "  --storage-per-player MIB  what one player's level files may take in the file store in\n"
    "                    all; an upload beyond it is refused (1 to 1048576; default 50)\n"
    "  --min-free-disk MIB  free space kept on the disk of DIR: below it uploads are refused\n"
    "                    (507) and database writes too (503), nothing stored is lost, and\n"
    "                    downloads, reads and deletes go on (0 to 1048576, 0: no floor;\n"
    "                    default 256)\n"
    "  --smtp URL        send mails through this relay: smtp://HOST:587 (STARTTLS required)\n"
    "                    or smtps://HOST:465; default: write them to DIR/outbox as .eml files\n"
    "  --smtp-user NAME  relay login name\n"
    "  --smtp-password-file FILE  relay password, the first line of FILE (kept off the\n"
    "                    command line, where other users could read it)\n"
    "  --smtp-plain      allow a smtp:// relay without TLS (a relay on the LAN)\n"
    "  --mail-from ADDRESS  sender of the mails, ADDRESS or \"NAME <ADDRESS>\"\n"
    "                    (default: Varnhold <noreply@varnhold.invalid>)\n"
    "  --admin-token-file FILE  the operator's token, the first line of FILE (at least 16\n"
    "                    characters; the file must be readable by its owner only): a request\n"
    "                    with \"Authorization: Bearer TOKEN\" passes the database rules and the\n"
    "                    file store's policy (varnhold-level admin reports | takedown ID)\n"
    "  --no-samples      a new data directory starts with no levels (default: the sample\n"
    "                    levels of the game's assets, published by the account \"Varnhold\")\n"
    "  --trust-idp PROVIDER,ISSUER,CLIENT_ID,JWKS_URL  take ID tokens of this provider\n"
    "                    (google.com or apple.com) at signInWithIdp: issued by ISSUER for\n"
    "                    CLIENT_ID, signed with a key published at JWKS_URL; repeatable\n"
    "  --dev-idp on|off  the development identity provider at /__/devidp. It checks nobody:\n"
    "                    anyone who reaches it can sign in as anyone (as any address they type,\n"
    "                    on the accounts it makes). Default: on only when this machine alone\n"
    "                    reaches the server (--host a loopback address and --public-url, if\n"
    "                    given, a loopback URL); on elsewhere only when asked, with a warning\n"
    "  --sign-ups-per-minute N  accounts one client address may make per minute\n"
    "                    (1 to 100000; default 5, or no limit where this machine alone reaches\n"
    "                    the server, as for --dev-idp)\n"
    "  --gallery on|off  the read-only web gallery at /gallery/ (default on): the best and\n"
    "                    the newest levels, a search by name, a page per level and per\n"
    "                    creator, .zip downloads and varnhold://level/ID links; plain HTML\n"
    "                    in English and Russian, no sign-in, no cookies. It shows only what\n"
    "                    any signed-in player may read, and hides the levels the game hides\n"
    "  --help            this text\n"
    "  --version         the version of this program\n";

// A whole decimal number from `low` to `high`, nothing else.
bool ParseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long* out) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

bool ParsePort(const char* text, uint16_t* port) {
    unsigned long long v = 0;
    if (!ParseNumber(text, 0, 65535, &v)) return false;
    *port = static_cast<uint16_t>(v);
    return true;
}

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsLower(c) || (c >= 'A' && c <= 'Z') || IsDigit(c); }

// As Firebase (Google Cloud) takes project ids.
bool ValidProjectId(const std::string& id) {
    if (id.size() < 6 || id.size() > 30 || !IsLower(id.front()) || id.back() == '-') return false;
    for (char c : id) {
        if (!IsLower(c) && !IsDigit(c) && c != '-') return false;
    }
    return true;
}

bool HasControlOrSpace(const std::string& s) {
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F) return true;
    }
    return false;
}

// "SCHEME://[USER@]HOST[:PORT][/...]" with one of `schemes` (compared ignoring case); the host
// is a name or address, the port a number. `allowQuery` false refuses a query or fragment.
bool ValidUrl(const std::string& url, std::initializer_list<const char*> schemes, bool allowQuery) {
    if (HasControlOrSpace(url)) return false;
    size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = url.substr(0, sep);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool known = false;
    for (const char* s : schemes) known = known || scheme == s;
    if (!known) return false;
    std::string rest = url.substr(sep + 3);
    if (!allowQuery && rest.find_first_of("?#") != std::string::npos) return false;
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority, port;
    bool hasPort = false;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos || close == 1) return false;
        std::string after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty() && after.front() != ':') return false;
        hasPort = !after.empty();
        if (hasPort) port = after.substr(1);
    } else {
        size_t colon = host.find(':');
        if (colon != std::string::npos) {
            hasPort = true;
            port = host.substr(colon + 1);
            host.erase(colon);
        }
        for (char c : host) {
            if (!IsAlnum(c) && c != '-' && c != '.' && c != '_') return false;
        }
    }
    uint16_t ignored = 0;
    return !host.empty() && (!hasPort || ParsePort(port.c_str(), &ignored));
}

// "local@domain" or "Name <local@domain>" on one line.
bool ValidMailbox(const std::string& mailbox) {
    for (unsigned char c : mailbox) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    std::string address = mailbox;
    size_t open = mailbox.find('<');
    if (open != std::string::npos) {
        if (mailbox.back() != '>' || mailbox.find('<', open + 1) != std::string::npos) return false;
        address = mailbox.substr(open + 1, mailbox.size() - open - 2);
    }
    size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size()) return false;
    for (size_t i = 0; i < at; ++i) {
        char c = address[i];
        if (c == ' ' || c == '<' || c == '>' || c == '@' || c == '"' || c == ',' || c == ';') return false;
    }
    std::string domain = address.substr(at + 1);
    if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos) return false;
    for (char c : domain) {
        if (!IsAlnum(c) && c != '-' && c != '.') return false;
    }
    return true;
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "varnhold-server: %s\n", message.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    // Everything this program makes in the data directory is the owner's alone.
    umask(077);
    // Request bodies of up to 12 MiB come and go on many threads: with the allocator's own
    // moving threshold each large body freed would raise it, later ones would be taken from the
    // threads' heaps and kept there, and the server would hold hundreds of MiB it does not use.
    // A fixed threshold gives every large body back to the system when it is done.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    vh::backend::BackendConfig config;
    // A server's disk is shared with its system and logs: more room than the game's own backend keeps.
    config.minFreeDiskBytes = uint64_t{256} << 20;
    bool noSamples = false;
    bool gallery = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "varnhold-server: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        unsigned long long number = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("varnhold-server %s\n", VARNHOLD_VERSION);
            return 0;
        } else if (arg == "--data-dir") {
            config.dataDir = value("--data-dir");
            if (config.dataDir.empty()) Fail("--data-dir needs a directory");
        } else if (arg == "--host") {
            config.host = value("--host");
            if (config.host.empty() || HasControlOrSpace(config.host)) Fail("--host needs an address or a host name");
        } else if (arg == "--port") {
            if (!ParsePort(value("--port").c_str(), &config.port)) Fail("--port needs a number from 0 to 65535");
        } else if (arg == "--project") {
            config.projectId = value("--project");
            if (!ValidProjectId(config.projectId)) {
                Fail("--project " + config.projectId +
                     ": a project id has 6 to 30 lower-case letters, digits and hyphens, starts with a "
                     "letter and does not end with a hyphen");
            }
        } else if (arg == "--api-key") {
            config.apiKey = value("--api-key");
        } else if (arg == "--public-url") {
            config.publicBaseUrl = value("--public-url");
            if (!ValidUrl(config.publicBaseUrl, {"http", "https"}, false)) {
                Fail("--public-url " + config.publicBaseUrl +
                     ": needs an http:// or https:// address with a host and no query, such as "
                     "http://192.168.1.20:9000");
            }
        } else if (arg == "--trust-idp") {
            std::string spec = value("--trust-idp");
            std::vector<std::string> parts;
            for (size_t start = 0;;) {
                size_t comma = spec.find(',', start);
                parts.push_back(spec.substr(start, comma == std::string::npos ? comma : comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            if (parts.size() != 4 || (parts[0] != "google.com" && parts[0] != "apple.com") ||
                parts[1].empty() || parts[2].empty() || HasControlOrSpace(parts[1] + parts[2]) ||
                !ValidUrl(parts[3], {"http", "https"}, true)) {
                Fail("--trust-idp needs PROVIDER,ISSUER,CLIENT_ID,JWKS_URL with PROVIDER google.com or "
                     "apple.com and an http(s) JWKS_URL");
            }
            vh::backend::auth::TrustedIdentityProvider trusted;
            trusted.providerId = parts[0];
            trusted.issuer = parts[1];
            trusted.audiences = {parts[2]};
            trusted.jwksUrl = parts[3];
            trusted.requireNonce = parts[0] == "apple.com";
            config.identityProviders.push_back(std::move(trusted));
        } else if (arg == "--gallery") {
            std::string on = value("--gallery");
            if (on != "on" && on != "off") Fail("--gallery needs on or off");
            gallery = on == "on";
        } else if (arg == "--dev-idp") {
            std::string on = value("--dev-idp");
            if (on != "on" && on != "off") Fail("--dev-idp needs on or off");
            config.devIdentityProvider = on == "on";
        } else if (arg == "--sign-ups-per-minute") {
            if (!ParseNumber(value("--sign-ups-per-minute").c_str(), 1, 100000, &number)) {
                Fail("--sign-ups-per-minute needs a number from 1 to 100000");
            }
            config.signUpsPerMinute = static_cast<int>(number);
        } else if (arg == "--rules") {
            config.databaseRulesFile = value("--rules");
        } else if (arg == "--snapshot-every") {
            if (!ParseNumber(value("--snapshot-every").c_str(), 1, UINT64_MAX, &number)) {
                Fail("--snapshot-every needs a whole number of at least 1");
            }
            config.compactAfter = number;
        } else if (arg == "--body-memory") {
            if (!ParseNumber(value("--body-memory").c_str(), 12, 65536, &number)) {
                Fail("--body-memory needs a number of MiB from 12 (the largest request) to 65536");
            }
            config.maxBodyMemoryBytes = static_cast<size_t>(number) << 20;
        } else if (arg == "--body-memory-per-address") {
            if (!ParseNumber(value("--body-memory-per-address").c_str(), 12, 65536, &number)) {
                Fail("--body-memory-per-address needs a number of MiB from 12 (the largest request) to 65536");
            }
            config.maxBodyMemoryPerAddressBytes = static_cast<size_t>(number) << 20;
        } else if (arg == "--max-connections") {
            if (!ParseNumber(value("--max-connections").c_str(), 1, 1000000, &number)) {
                Fail("--max-connections needs a number from 1 to 1000000");
            }
            config.maxConnections = static_cast<int>(number);
        } else if (arg == "--max-connections-per-address") {
            if (!ParseNumber(value("--max-connections-per-address").c_str(), 0, 1000000, &number)) {
                Fail("--max-connections-per-address needs a number from 0 (no limit) to 1000000");
            }
            config.maxConnectionsPerAddress = static_cast<int>(number);
        } else if (arg == "--header-timeout") {
            if (!ParseNumber(value("--header-timeout").c_str(), 1, 120, &number)) {
                Fail("--header-timeout needs a number of seconds from 1 to 120");
            }
            config.headerTimeoutSeconds = static_cast<int>(number);
        } else if (arg == "--storage-per-player") {
            if (!ParseNumber(value("--storage-per-player").c_str(), 1, 1048576, &number)) {
                Fail("--storage-per-player needs a number of MiB from 1 to 1048576");
            }
            config.storagePerPlayerBytes = static_cast<uint64_t>(number) << 20;
        } else if (arg == "--min-free-disk") {
            if (!ParseNumber(value("--min-free-disk").c_str(), 0, 1048576, &number)) {
                Fail("--min-free-disk needs a number of MiB from 0 (no floor) to 1048576");
            }
            config.minFreeDiskBytes = static_cast<uint64_t>(number) << 20;
        } else if (arg == "--smtp") {
            if (!config.smtp) config.smtp.emplace();
            config.smtp->url = value("--smtp");
            if (!ValidUrl(config.smtp->url, {"smtp", "smtps"}, true)) {
                Fail("--smtp needs smtp://HOST[:PORT] or smtps://HOST[:PORT]");
            }
        } else if (arg == "--smtp-user") {
            if (!config.smtp) config.smtp.emplace();
            config.smtp->username = value("--smtp-user");
        } else if (arg == "--smtp-password-file") {
            if (!config.smtp) config.smtp.emplace();
            std::string file = value("--smtp-password-file");
            std::ifstream in(file);
            if (!in || !std::getline(in, config.smtp->password)) {
                std::fprintf(stderr, "varnhold-server: cannot read a password from %s\n", file.c_str());
                return 2;
            }
            if (!config.smtp->password.empty() && config.smtp->password.back() == '\r') {
                config.smtp->password.pop_back();
            }
        } else if (arg == "--admin-token-file") {
            std::string file = value("--admin-token-file");
            std::string why;
            if (!vh::backend::ReadAdminTokenFile(file, &config.adminToken, &why)) Fail(why);
        } else if (arg == "--no-samples") {
            noSamples = true;
        } else if (arg == "--smtp-plain") {
            if (!config.smtp) config.smtp.emplace();
            config.smtp->requireTls = false;
        } else if (arg == "--mail-from") {
            config.mailFrom = value("--mail-from");
            if (!ValidMailbox(config.mailFrom)) {
                Fail("--mail-from needs an address, such as noreply@example.org or "
                     "\"Varnhold <noreply@example.org>\"");
            }
        } else if (arg == "--threads") {
            if (!ParseNumber(value("--threads").c_str(), 1, 1024, &number)) {
                Fail("--threads needs a number from 1 to 1024");
            }
            config.workerThreads = static_cast<int>(number);
        } else {
            std::fprintf(stderr, "varnhold-server: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (config.smtp && config.smtp->url.empty()) {
        std::fprintf(stderr, "varnhold-server: the --smtp-* options need --smtp URL\n");
        return 2;
    }
    if (config.dataDir.empty()) {
        std::fprintf(stderr, "varnhold-server: --data-dir is required\n%s", kUsage);
        return 2;
    }
    if (config.maxBodyMemoryPerAddressBytes && *config.maxBodyMemoryPerAddressBytes > config.maxBodyMemoryBytes) {
        Fail("--body-memory-per-address needs at most --body-memory (" +
             std::to_string(config.maxBodyMemoryBytes >> 20) + " MiB)");
    }
    // Each connection takes a file descriptor: as many as the system lets this process have.
    vh::backend::RaiseOpenFileLimit();
    if (!noSamples) config.sampleLevelsDir = vh::AssetDir::File("levels/samples");
    if (gallery) config.pages = vh::backend::gallery::MakeGallery;
    // The signals are taken by sigwait below, never by a handler on some worker thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Diagnostic lines go to stderr and DIR/server.log (never secrets: the services log no
    // tokens, passwords or codes).
    auto logFile = std::make_shared<vh::backend::ServerLogFile>();
    vh::backend::SetServerLogSink([logFile](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        logFile->Write(line);
    });
    // A signal while the database is being read stops the start instead of waiting for it.
    std::atomic<bool> stopStarting{false};
    std::atomic<int> received{0};
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        received = signal;
        stopStarting = true;
    });
    config.stopStarting = &stopStarting;
    vh::backend::Backend backend(config);
    std::string error;
    if (!backend.Start(&error)) {
        vh::backend::SetServerLogSink(nullptr);
        if (stopStarting) {
            signalWaiter.join();
            std::printf("varnhold-server stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
            return 0;
        }
        std::fprintf(stderr, "varnhold-server: %s\n", vh::backend::EscapeLogText(error).c_str());
        signalWaiter.detach();
        return 1;
    }
    if (!logFile->Open(config.dataDir / "server.log")) {
        std::fprintf(stderr, "varnhold-server: cannot write %s; logging to stderr only\n",
                     (config.dataDir / "server.log").c_str());
    }
    const char* devSignIn = "";
    if (!backend.devIdentityIssuer().empty()) {
        devSignIn = vh::backend::auth::OnlyThisMachineReaches(config.host, config.publicBaseUrl)
                        ? ", development sign-in on (this machine only)"
                        : ", development sign-in on for everyone who reaches this server: "
                          "anyone can sign in as anyone";
    }
    vh::backend::ServerLog("varnhold-server ", VARNHOLD_VERSION, " started (pid ", getpid(), "): ",
                           config.dataDir.string(), " at ", backend.baseUrl(), ", project ", config.projectId,
                           config.adminToken.empty() ? "" : ", operator's token set", devSignIn);
    std::printf("varnhold-server listening on %s (project %s, database %s, bucket %s)\n",
                backend.baseUrl().c_str(), config.projectId.c_str(), backend.databaseNamespace().c_str(),
                backend.storageBucket().c_str());
    std::fflush(stdout);
    signalWaiter.join();
    const char* name = received == SIGINT ? "SIGINT" : "SIGTERM";
    std::printf("varnhold-server stopping (%s)\n", name);
    std::fflush(stdout);
    vh::backend::ServerLog("varnhold-server stopping (", name, ")");
    backend.Stop();
    vh::backend::ServerLog("varnhold-server stopped");
    vh::backend::SetServerLogSink(nullptr);
    return 0;
}
