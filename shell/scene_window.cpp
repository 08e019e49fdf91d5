#include "shell/scene_window.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/desktop_loop.h"
#include "engine/platform/window.h"
#include "engine/ui/rect_transform.h"
#include "online/cds_service.h"
#include "shell/command_line.h"
#include "shell/display_settings.h"
#include "shell/game_scenes.h"
#include "shell/script_session.h"
#include "shell/showcase_scene.h"
#include "shell/ui_demo_scene.h"
#include "shell/window_ui.h"

namespace vh {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) {
    gStopSignal = signal;
}

// SIGTERM and SIGINT only set a flag the frame loop reads, so the run ends the way closing the
// window does: the screenshot saved, the script's end reported, the services stopped. The
// handler is reset on its first call, so a second signal ends a game that does not respond.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The names of the UI controls of the active scene, then of the persistent one, inactive ones
// too, each once, in the order they were made.
void PrintControls(Application& app) {
    std::set<std::string> seen;
    Scene* scenes[] = {app.activeScene(), &app.persistentScene()};
    for (Scene* scene : scenes) {
        if (!scene)
            continue;
        for (RectTransform* rt : scene->FindObjectsOfType<RectTransform>(true)) {
            const std::string& name = rt->gameObject().name();
            if (seen.insert(name).second)
                std::printf("%s\n", name.c_str());
        }
    }
    std::fflush(stdout);
}

}  // namespace

void RegisterScenes(Application& app, const CommandLine& line) {
    ShowcaseView view = ShowcaseView::Split;
    if (!line.camera.empty())
        ShowcaseScene::ParseView(line.camera, &view);
    ShowcaseScene::Register(app, view);
    UIDemoScene::Register(app);
    GameScenes::Register(app);
}

std::vector<std::string> SceneNames() {
    // Registering builds nothing, so a bare application serves as the list.
    Application app;
    RegisterScenes(app, CommandLine{});
    return app.SceneNames();
}

int RunSceneWindow(const CommandLine& line,
                   const std::function<void(Application&)>& onApplication) {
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
    const int frames = line.listControls ? 1 : line.frames;
    // The window is made after the scene is known, yet outlives the application, whose scenes
    // free their GL objects in its context.
    std::unique_ptr<Window> windowOwner;
    ManualClock manual;
    Application app(frames > 0 ? static_cast<Clock*>(&manual) : nullptr);
    RegisterScenes(app, line);
    // The online service was started before this application: its replies come in here.
    app.AddFrameStartHook([] {
        if (online::CDSService::Instance)
            online::CDSService::Instance->Pump();
    });
    if (!app.HasScene(line.scene)) {
        Log::Error("no scene named '", line.scene, "'");
        return 2;
    }
    if (onApplication)
        onApplication(app);
    CatchStopSignals();
    WindowOptions wo;
    wo.width = line.width;
    wo.height = line.height;
    // A fixed run is for pictures: no reason to wait for the display.
    wo.vsync = frames == 0;
    wo.hidden = line.listControls;
    windowOwner = std::make_unique<Window>(wo);
    Window& window = *windowOwner;
    if (!window.ok()) {
        Log::Error("cannot open the game window: ", window.error());
        return 1;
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
    lo.stopRequested = [] { return gStopSignal != 0; };
    lo.frames = frames;
    lo.screenshot = line.screenshot;
    if (frames > 0)
        lo.manualClock = &manual;
    int status = RunDesktopLoop(window, app, lo);
    DisplaySettings::Attach(nullptr);
    if (gStopSignal != 0)
        Log::Info("Stopped by ", gStopSignal == SIGTERM ? "SIGTERM" : "SIGINT");
    if (line.listControls)
        PrintControls(app);
    // The script's end comes before the application's, whatever the loop's outcome.
    int scriptStatus = script ? script->Finish() : 0;
    return status != 0 ? status : scriptStatus;
}

}  // namespace vh
