#include "ui/in_app_review_controller.h"

#include <memory>

#include "engine/io/settings_store.h"
#include "ui/game_prefs.h"

namespace vh {

bool InAppReviewController::canShowRequest() {
    int n = GamePrefs::GetReviewSessions();
    if (n < 0)
        return false;
    if (n + 1 >= sessionsBeforeAsk)
        return true;
    SettingsStore::SetInt(GamePrefs::reviewSessionsPrefKey, n + 1);
    return false;
}

void InAppReviewController::ShowReviewRequest() {
    SettingsStore::SetInt(GamePrefs::reviewSessionsPrefKey, -1);
    StartRoutine("review", ReviewFlow());
}

Routine InAppReviewController::ReviewFlow() {
    if (!service)
        co_return;
    // Shared with the callbacks, which may outlive this routine when the scene goes first.
    struct State {
        bool requested = false, ok = false, launched = false;
    };
    auto state = std::make_shared<State>();
    service->RequestReviewFlow([state](bool ok) {
        state->ok = ok;
        state->requested = true;
    });
    while (!state->requested)
        co_await NextFrame{};
    if (!state->ok)
        co_return;
    service->LaunchReviewFlow([state] { state->launched = true; });
    while (!state->launched)
        co_await NextFrame{};
}

}  // namespace vh
