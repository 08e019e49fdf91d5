#pragma once
// CDSInitialization: the start-up check of the backend. It asks the database whether it
// answers at all (a refusal for want of a sign-in counts as an answer) and reports through its
// three events; a failed check leaves the service uninitialised for the scene.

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

    Routine CheckBackend();

  protected:
    void Start() override;
};

}  // namespace vh::online
