#pragma once
// InAppReviewController: asks the player for a review once in the life of the installation,
// after a few completed levels. The count lives under "review_sessions": 0 and up counts the
// completed levels that did not yet ask; -1 means the prompt was requested and never comes
// again, whatever the review service did with it.
//
// ReviewService is the store's review dialog behind a small interface: on a phone the store's
// own; on the desktop our "enjoying the game?" panel (shell/review_panel.h). Without one the
// flow ends at once.

#include <functional>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/single_instance.h"

namespace vh {

class ReviewService {
  public:
    virtual ~ReviewService() = default;
    // Asks for what the review flow needs; `done(ok)` follows on the main thread, false on an
    // error.
    virtual void RequestReviewFlow(std::function<void(bool ok)> done) = 0;
    // Shows the review flow; `done` follows when it ends, however it ended.
    virtual void LaunchReviewFlow(std::function<void()> done) = 0;
};

class InAppReviewController : public Component, public SingleInstance<InAppReviewController> {
  public:
    int sessionsBeforeAsk = 3;
    ReviewService* service = nullptr;  // set when the scene is composed; may be absent

    // False once the prompt was requested. Otherwise true when this completed level reaches
    // sessionsBeforeAsk (nothing stored), else counts it and returns false.
    bool canShowRequest();
    // Stores -1, then runs the review flow.
    void ShowReviewRequest();

  private:
    Routine ReviewFlow();
};

}  // namespace vh
