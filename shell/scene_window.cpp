#include "shell/scene_window.h"

#include <memory>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/platform/desktop_loop.h"
#include "engine/platform/window.h"
#include "shell/command_line.h"
#include "shell/display_settings.h"
#include "shell/game_scenes.h"
#include "shell/script_session.h"
#include "shell/showcase_scene.h"
#include "shell/ui_demo_scene.h"
#include "shell/window_ui.h"

namespace vh {

int RunSceneWindow(const CommandLine& line) {
    // A script that cannot run fails before any window opens.
    std::unique_ptr<ScriptSession> script;
    if (!line.script.empty()) {
        script = std::make_unique<ScriptSession>();
        std::string error;
        if (!script->Load(line.script, &error)) {
            Log::Error("Script refused: ", error);
            return ScriptRunner::kExitBadScript;
        }
    }
    WindowOptions wo;
    wo.width = line.width;
    wo.height = line.height;
    // A fixed run is for pictures: no reason to wait for the display.
    wo.vsync = line.frames == 0;
    Window window(wo);
    if (!window.ok()) {
        Log::Error("cannot open the game window: ", window.error());
        return 1;
    }
    ManualClock manual;
    Application app(line.frames > 0 ? static_cast<Clock*>(&manual) : nullptr);
    ShowcaseView view = ShowcaseView::Split;
    if (!line.camera.empty())
        ShowcaseScene::ParseView(line.camera, &view);
    ShowcaseScene::Register(app, view);
    UIDemoScene::Register(app);
    GameScenes::Register(app);
    if (!app.HasScene(line.scene)) {
        Log::Error("no scene named '", line.scene, "'");
        return 2;
    }
    DisplaySettings::Attach(&window);
    app.LoadScene(line.scene);
    WindowUI ui(window, app, script.get());
    LoopOptions lo;
    lo.onEvent = [&ui](const SDL_Event& e) { ui.Handle(e); };
    lo.afterStep = [&ui, &script] {
        ui.Draw();
        if (script)
            script->AfterFrame();
    };
    lo.frames = line.frames;
    lo.screenshot = line.screenshot;
    if (line.frames > 0)
        lo.manualClock = &manual;
    int status = RunDesktopLoop(window, app, lo);
    DisplaySettings::Attach(nullptr);
    // The script's end comes before the application's, whatever the loop's outcome.
    int scriptStatus = script ? script->Finish() : 0;
    return status != 0 ? status : scriptStatus;
}

}  // namespace vh
