// varnhold-server: the embedded backend as a program of its own, for LAN parties and
// self-hosting. Serves until SIGINT or SIGTERM, then stops cleanly.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <pthread.h>

#include "backend/backend.h"
#include "backend/server_log.h"

namespace {

const char* kUsage =
    "usage: varnhold-server --data-dir DIR [--host 127.0.0.1] [--port 9000] [--project ID]\n"
    "                       [--api-key KEY] [--public-url URL] [--rules FILE] [--threads N]\n"
    "                       [--smtp URL [--smtp-user NAME --smtp-password-file FILE]\n"
    "                        [--smtp-plain]] [--mail-from ADDRESS]\n"
    "\n"
    "Serves the accounts, realtime database and file store of Varnhold online levels over\n"
    "HTTP, with the paths of the Firebase local emulators:\n"
    "  /identitytoolkit.googleapis.com/v1/accounts:OP   accounts\n"
    "  /securetoken.googleapis.com/v1/token             token refresh\n"
    "  /PATH.json?ns=ID-default-rtdb                    realtime database\n"
    "  /v0/b/ID.appspot.com/o                           file store\n"
    "Everything is kept in DIR, created when missing. Stops on SIGINT or SIGTERM.\n"
    "\n"
    "  --data-dir DIR    data directory (required)\n"
    "  --host ADDR       address to listen on (default 127.0.0.1; 0.0.0.0 for a LAN)\n"
    "  --port N          port (default 9000; 0 picks a free one)\n"
    "  --project ID      project id (default varnhold-local)\n"
    "  --api-key KEY     the API key clients must pass (default: any)\n"
    "  --public-url URL  address players' browsers use to reach this server (mail links)\n"
    "  --rules FILE      database rules file (default: the built-in deploy/database.rules.json)\n"
    "  --threads N       request worker threads (default: from the core count)\n"
    "  --smtp URL        send mails through this relay: smtp://HOST:587 (STARTTLS required)\n"
    "                    or smtps://HOST:465; default: write them to DIR/outbox as .eml files\n"
    "  --smtp-user NAME  relay login name\n"
    "  --smtp-password-file FILE  relay password, the first line of FILE (kept off the\n"
    "                    command line, where other users could read it)\n"
    "  --smtp-plain      allow a smtp:// relay without TLS (a relay on the LAN)\n"
    "  --mail-from ADDRESS  sender of the mails (default: Varnhold <noreply@varnhold.invalid>)\n"
    "  --snapshot-every N  database changes logged before the log is folded into a snapshot\n"
    "                    (default 20000; more while the log is smaller than the last snapshot)\n"
    "  --help            this text\n";

bool ParsePort(const char* text, uint16_t* port) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 65535) return false;
    *port = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vh::backend::BackendConfig config;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "varnhold-server: %s needs a value\n%s", name, kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--data-dir") {
            config.dataDir = value("--data-dir");
        } else if (arg == "--host") {
            config.host = value("--host");
        } else if (arg == "--port") {
            if (!ParsePort(value("--port"), &config.port)) {
                std::fprintf(stderr, "varnhold-server: --port needs a number from 0 to 65535\n");
                return 2;
            }
        } else if (arg == "--project") {
            config.projectId = value("--project");
        } else if (arg == "--api-key") {
            config.apiKey = value("--api-key");
        } else if (arg == "--public-url") {
            config.publicBaseUrl = value("--public-url");
        } else if (arg == "--rules") {
            config.databaseRulesFile = value("--rules");
        } else if (arg == "--snapshot-every") {
            config.compactAfter = std::strtoull(value("--snapshot-every"), nullptr, 10);
            if (config.compactAfter == 0) config.compactAfter = 1;
        } else if (arg == "--smtp") {
            if (!config.smtp) config.smtp.emplace();
            config.smtp->url = value("--smtp");
        } else if (arg == "--smtp-user") {
            if (!config.smtp) config.smtp.emplace();
            config.smtp->username = value("--smtp-user");
        } else if (arg == "--smtp-password-file") {
            if (!config.smtp) config.smtp.emplace();
            const char* file = value("--smtp-password-file");
            std::ifstream in(file);
            if (!in || !std::getline(in, config.smtp->password)) {
                std::fprintf(stderr, "varnhold-server: cannot read a password from %s\n", file);
                return 2;
            }
            if (!config.smtp->password.empty() && config.smtp->password.back() == '\r') {
                config.smtp->password.pop_back();
            }
        } else if (arg == "--smtp-plain") {
            if (!config.smtp) config.smtp.emplace();
            config.smtp->requireTls = false;
        } else if (arg == "--mail-from") {
            config.mailFrom = value("--mail-from");
        } else if (arg == "--threads") {
            config.workerThreads = std::atoi(value("--threads"));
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
    // The signals are taken by sigwait below, never by a handler on some worker thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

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
        if (stopStarting) {
            signalWaiter.join();
            std::printf("varnhold-server stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
            return 0;
        }
        std::fprintf(stderr, "varnhold-server: %s\n", error.c_str());
        signalWaiter.detach();
        return 1;
    }
    // From here on diagnostic lines also go to DIR/server.log (never secrets: the services log
    // no tokens, passwords or codes).
    auto logFile = std::make_shared<std::ofstream>(config.dataDir / "server.log", std::ios::app);
    vh::backend::SetServerLogSink([logFile](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        if (*logFile) {
            *logFile << line << '\n';
            logFile->flush();
        }
    });
    std::printf("varnhold-server listening on %s (project %s, database %s, bucket %s)\n",
                backend.baseUrl().c_str(), config.projectId.c_str(), backend.databaseNamespace().c_str(),
                backend.storageBucket().c_str());
    std::fflush(stdout);
    signalWaiter.join();
    std::printf("varnhold-server stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
    backend.Stop();
    vh::backend::SetServerLogSink(nullptr);
    return 0;
}
