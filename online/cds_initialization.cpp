#include "online/cds_initialization.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "online/cds_service.h"

namespace vh::online {

void CDSInitialization::Start() {
    if (checkOnStart)
        StartRoutine("check", CheckBackend());
}

Routine CDSInitialization::CheckBackend() {
    onInitializationStarted->Raise();
    attempts = 0;
    bool told = false;
    float wait = std::max(0.01f, firstRetrySeconds);
    auto failure = [this] { return startFailure ? startFailure() : std::string(); };
    for (;;) {
        ++attempts;
        std::string status;
        bool final = false;
        CDSService* s = svc();
        if (std::string why = failure(); !why.empty()) {
            status = "EmbeddedBackendFailed (" + why + ")";
            final = true;
        } else if (!s) {
            status = "NoService";
            final = true;
        } else {
            net::HttpRequest r;
            r.url = s->DatabaseUrl("", "", "shallow=true");
            net::HttpResponse reply = co_await s->Send(std::move(r));
            nlohmann::json j = nlohmann::json::parse(reply.body, nullptr, false);
            if (!reply.transportOk()) {
                status = "Unavailable (" + reply.error + ")";
            } else if ((reply.status == 200 || reply.status == 401 || reply.status == 403) &&
                       !j.is_discarded()) {
                status.clear();
            } else {
                status = "UnexpectedAnswer (" + std::to_string(reply.status) + ")";
            }
            // A backend starting beside the game that fails turns away the request that waited.
            if (std::string why = failure(); !status.empty() && !why.empty()) {
                status = "EmbeddedBackendFailed (" + why + ")";
                final = true;
            }
        }
        if (status.empty()) {
            Log::Info("Firebase initialized");
            onInitializationCompleted->Raise();
            co_return;
        }
        if (!told) {
            Log::Error("Could not resolve all Firebase dependencies: ", status);
            told = true;
            onInitializationFailed->Raise();
        } else {
            Log::Debug("The online service still does not answer: ", status);
        }
        if (final || !retryUntilAnswered)
            co_return;
        co_await WaitForSecondsRealtime{wait};
        wait = std::min(wait * 2, std::max(wait, maxRetrySeconds));
    }
}

}  // namespace vh::online
