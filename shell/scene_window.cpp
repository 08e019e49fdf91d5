#include "shell/scene_window.h"

#include <memory>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/platform/desktop_loop.h"
#include "engine/platform/window.h"
#include "shell/command_line.h"
#include "shell/showcase_scene.h"

namespace vh {

int RunSceneWindow(const CommandLine& line) {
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
    if (!app.HasScene(line.scene)) {
        Log::Error("no scene named '", line.scene, "'");
        return 2;
    }
    app.LoadScene(line.scene);
    LoopOptions lo;
    lo.frames = line.frames;
    lo.screenshot = line.screenshot;
    if (line.frames > 0)
        lo.manualClock = &manual;
    return RunDesktopLoop(window, app, lo);
}

}  // namespace vh
