#include "online/cds_initialization.h"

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
    std::string status;
    CDSService* s = svc();
    auto failure = [this] { return startFailure ? startFailure() : std::string(); };
    if (std::string why = failure(); !why.empty()) {
        status = "EmbeddedBackendFailed (" + why + ")";
    } else if (!s) {
        status = "NoService";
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
        if (std::string why = failure(); !status.empty() && !why.empty())
            status = "EmbeddedBackendFailed (" + why + ")";
    }
    if (status.empty()) {
        Log::Info("Firebase initialized");
        onInitializationCompleted->Raise();
    } else {
        Log::Error("Could not resolve all Firebase dependencies: ", status);
        onInitializationFailed->Raise();
    }
}

}  // namespace vh::online
