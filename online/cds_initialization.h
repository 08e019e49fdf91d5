#pragma once
// CDSInitialization: the start-up check of the backend. It asks the database whether it
// answers at all (a refusal for want of a sign-in counts as an answer) and reports through its
// three events. A check that finds no answer (or a server error) raises onInitializationFailed
// once and asks again, waiting longer each time (firstRetrySeconds, doubled up to
// maxRetrySeconds, real time), until the service answers: then onInitializationCompleted comes
// as after a first good check, and the start goes on as usual without a restart of the game.
// A backend of the game's own that failed to start is not asked again.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "online/cds_events.h"
#include "online/cds_service.h"

namespace vh::online {

class CDSInitialization : public Component, public CDSServiceUser {
  public:
    std::shared_ptr<CDSEvent> onInitializationStarted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onInitializationCompleted = std::make_shared<CDSEvent>();
    std::shared_ptr<CDSEvent> onInitializationFailed = std::make_shared<CDSEvent>();
    // Why the embedded backend could not start, "" while it starts or serves: a check that finds
    // a reason, before its request or once the request went unanswered, fails with it.
    std::function<std::string()> startFailure;
    bool checkOnStart = true;
    // False: one check only, as a failure is final.
    bool retryUntilAnswered = true;
    float firstRetrySeconds = 1;
    float maxRetrySeconds = 30;
    // Checks made by the running or last CheckBackend.
    int attempts = 0;

    Routine CheckBackend();

  protected:
    void Start() override;
};

}  // namespace vh::online
