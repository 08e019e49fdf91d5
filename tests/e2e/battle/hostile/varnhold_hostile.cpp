// varnhold-hostile: the game with a test fixture in every battle: a gunner that fires at the
// player's tank (tests/battle/hostile_gunner.h), so an end-to-end script can lose its lives,
// see the continue offer and then the loss menu, before enemies of the game's own fire.
// Takes the game's options.
#include <cstdio>

#include "battle/game_controller.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "shell/app_services.h"
#include "shell/command_line.h"
#include "shell/scene_window.h"
#include "tests/battle/hostile_gunner.h"

int main(int argc, char** argv) {
    vh::CommandLine line = vh::CommandLine::Parse(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "varnhold-hostile: %s\n", line.error.c_str());
        return 2;
    }
    std::string error;
    if (!vh::AppServices::Start(line, &error)) {
        std::fprintf(stderr, "varnhold-hostile: %s\n", error.c_str());
        return 1;
    }
    int status = vh::RunSceneWindow(line, [](vh::Application& app) {
        app.AddFrameStartHook([] {
            vh::GameController* gc = vh::GameController::Instance;
            if (gc && !vh::test::HostileGunner::Instance &&
                gc->gameState == vh::GameController::GameState::Playing)
                gc->gameObject().AddComponent<vh::test::HostileGunner>();
        });
    });
    vh::AppServices::Stop();
    return status;
}
